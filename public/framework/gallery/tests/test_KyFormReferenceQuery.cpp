// The reference docked form against KyBankSim: its look-up runs once per
// form (what the user typed survives switching pages and restoring the
// window, and no second look-up reaches the bank), and its query fills the
// grid from the bank's answer.
#include "KyFormReferenceQuery.h"
#include "KyGalleryBank.h"
#include "KyGuiTestSupport.h"
#include "KyModuleHost.h"
#include "KyModuleTestSupport.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QAction>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include <map>
#include <mutex>

namespace {

using kytest::Settle;

// Chinese text as the user enters it: committed by the input method.
void TypeChinese(QWidget* aEdit, const QString& aText) {
  aEdit->setFocus();
  QInputMethodEvent commit;
  commit.setCommitString(aText);
  QCoreApplication::sendEvent(aEdit, &commit);
}

class ReferenceQueryTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    bank = std::make_unique<ky::GalleryBank>([](const std::string& aRequest) {
      // The trade code of every request the bank receives.
      const auto from = aRequest.find("<tr_code>"), to = aRequest.find("</tr_code>");
      if (from == std::string::npos || to == std::string::npos) return;
      std::lock_guard lock(mutex);
      ++requests[aRequest.substr(from + 9, to - from - 9)];
    });
    std::string error;
    ASSERT_EQ(bank->LogIn("0001", error), 0) << error;
  }
  static void TearDownTestSuite() { bank.reset(); }

  void SetUp() override { window = std::make_unique<kytest::HostWindow>(); }
  void TearDown() override {
    window.reset();
    Settle();
  }

  static int Requests(const std::string& aTrCode) {
    std::lock_guard lock(mutex);
    return requests[aTrCode];
  }

  TfrmReferenceQuery* Open(const std::string& aKey) {
    TModuleInfo info;
    info.ModuleCode = "2000140";
    info.ModuleName = "账户查询";
    info.ModuleKey = aKey;
    EXPECT_EQ(LoadReferenceQuery(info), 0);
    QApplication::processEvents();
    auto* sheet = window->Pages->currentWidget();
    return sheet ? sheet->findChild<TfrmReferenceQuery*>() : nullptr;
  }

  static inline std::unique_ptr<ky::GalleryBank> bank;
  static inline std::mutex mutex;
  static inline std::map<std::string, int> requests;
  std::unique_ptr<kytest::HostWindow> window;
};

TEST_F(ReferenceQueryTest, InputSurvivesPageSwitchesAndRestoreWithoutASecondLookUp) {
  const int before = Requests("200014");
  TfrmReferenceQuery* form = Open("1");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Requests("200014"), before + 1);
  EXPECT_GT(form->cbbAccNo->count(), 1); // the corporation's accounts, after the blank entry
  EXPECT_FALSE(form->edtAccName->isReadOnly());

  TypeChinese(form->edtAccName, QStringLiteral("一般户"));
  EXPECT_EQ(form->edtAccName->text(), QStringLiteral("一般户"));
  EXPECT_TRUE(form->DataChanged);

  TfrmReferenceQuery* other = Open("2");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Requests("200014"), before + 2);
  // Back and forth between the pages, then the window minimised, restored,
  // hidden and shown again.
  for (int i = 0; i < 2; ++i) {
    window->Pages->setCurrentWidget(form->ModuleInfo.DockSheet);
    QApplication::processEvents();
    window->Pages->setCurrentWidget(other->ModuleInfo.DockSheet);
    QApplication::processEvents();
  }
  window->Pages->setCurrentWidget(form->ModuleInfo.DockSheet);
  window->Window.showMinimized();
  QApplication::processEvents();
  window->Window.showNormal();
  window->Window.hide();
  window->Window.show();
  QApplication::processEvents();

  EXPECT_EQ(form->edtAccName->text(), QStringLiteral("一般户"));
  EXPECT_TRUE(form->DataChanged);
  EXPECT_FALSE(form->Busy());
  EXPECT_EQ(Requests("200014"), before + 2);
}

TEST_F(ReferenceQueryTest, QueryShowsTheBanksAnswerAndClearsDataChanged) {
  TfrmReferenceQuery* form = Open("1");
  ASSERT_NE(form, nullptr);
  TypeChinese(form->edtAccName, QStringLiteral("一般户"));
  const int before = Requests("200014");
  form->tbnQuery->trigger();
  EXPECT_EQ(Requests("200014"), before + 1);
  ASSERT_GT(form->grdList->rowCount(), 0);
  for (int r = 0; r < form->grdList->rowCount(); ++r)
    EXPECT_TRUE(form->grdList->item(r, 1)->text().contains(QStringLiteral("一般户"))) << r;
  EXPECT_EQ(form->lblCount->text(), QStringLiteral("共 %1 条记录").arg(form->grdList->rowCount()));
  EXPECT_FALSE(form->DataChanged);
  EXPECT_FALSE(form->Busy());
  // The toolbar of a query form: no entry or work-flow buttons.
  EXPECT_FALSE(form->tbnSubmit->isVisible());
  EXPECT_TRUE(form->tbnQuery->isVisible());
}

} // namespace
