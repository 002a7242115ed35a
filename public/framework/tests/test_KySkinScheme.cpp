// Colour schemes: the table's colours as Qt colours, the scheme message to
// the forms that want it, and a shared dialog recolouring itself.
#include "KyFormError.h"
#include "KyGuiTestSupport.h"
#include "KySkinScheme.h"
#include "KyWindowMessages.h"

#include <QPlainTextEdit>

#include <vector>

namespace {

// Records the WParam of each scheme-change event it receives and consumes the event; every other
// event goes on to QWidget.
class Recorder : public QWidget {
public:
  std::vector<std::intptr_t> Schemes;

protected:
  bool event(QEvent* e) override {
    if (e->type() == WM_CHANGESKINSCHEME) {
      Schemes.push_back(static_cast<ky::WindowMessageEvent*>(e)->WParam);
      return true;
    }
    return QWidget::event(e);
  }
};

class SkinTest : public ::testing::Test {
protected:
  void SetUp() override { kytest::App(); }
  // The current scheme is global, so it is put back to blue for the tests that follow.
  void TearDown() override { KyChangeSkinScheme(ssBlue); }
};

TEST_F(SkinTest, TableColoursAsQtColours) {
  EXPECT_EQ(ky::SkinGradientFrom(ssBlue), QColor(227, 239, 255));
  EXPECT_EQ(ky::SkinGradientTo(ssBlue), QColor(153, 187, 234));
  EXPECT_EQ(ky::SkinFormColor(ssBlue), QColor(187, 214, 249));
  EXPECT_EQ(ky::SkinGradientTo(ssOrange), QColor(232, 190, 23));
  EXPECT_EQ(ky::SkinFormColor(ssLemon), QColor(224, 238, 125));
  // Silver's gradient end follows the application palette's button colour instead of a fixed
  // value.
  EXPECT_EQ(ky::SkinGradientTo(ssSilver), QApplication::palette().color(QPalette::Button));
}

TEST_F(SkinTest, SchemeMessageReachesOnlyFormsThatAskForIt) {
  Recorder aware, deaf;
  // Only the widget with this property set may receive the scheme event.
  aware.setProperty(ky::kSkinAwareProperty, true);
  aware.show();
  deaf.show();
  KyChangeSkinScheme(ssGreen);
  EXPECT_EQ(aware.Schemes, std::vector<std::intptr_t>{ssGreen});
  EXPECT_TRUE(deaf.Schemes.empty());
  EXPECT_EQ(gCurrSkinScheme, ssGreen);
  EXPECT_EQ(ky::CurrentSkinThemeName(), QStringLiteral("Office2003Green"));
  EXPECT_EQ(int(WM_CHANGESKINSCHEME), QEvent::User + 2031);

  // An out-of-range scheme sends nothing and leaves the current scheme as it was.
  KyChangeSkinScheme(TSkinScheme(6)); // no such scheme
  EXPECT_EQ(aware.Schemes.size(), 1u);
  EXPECT_EQ(gCurrSkinScheme, ssGreen);
}

TEST_F(SkinTest, ErrorDialogTakesTheFormColourAgainOnChange) {
  TfrmError dlg;
  dlg.show();
  // The dialog starts with blue, the scheme the fixture's TearDown restores.
  EXPECT_EQ(dlg.palette().color(QPalette::Window), ky::SkinFormColor(ssBlue));
  KyChangeSkinScheme(ssOrange);
  EXPECT_EQ(dlg.palette().color(QPalette::Window), ky::SkinFormColor(ssOrange));
  EXPECT_EQ(dlg.memDetail->palette().color(QPalette::Base), ky::SkinFormColor(ssOrange));
}

} // namespace
