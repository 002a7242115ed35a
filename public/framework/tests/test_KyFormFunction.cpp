// Functions over a whole form: Enter moving on, emptying the input controls,
// the read-only colour, the memory table, and the help window.
#include "KyFormFunction.h"
#include "KyGuiTestSupport.h"
#include "KyHelp.h"
#include "KyPassEdit.h"
#include "KySkinScheme.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <fstream>

namespace {

// A small trade form with one control of each kind.
struct Form {
  // Laying the controls out makes w their parent, so they are deleted together with w.
  QWidget w;
  TRzEdit* edtName = new TRzEdit;
  TRzComboBox* cbbCurr = new TRzComboBox;
  TKyPassEdit* edtPass = new TKyPassEdit;
  QDoubleSpinBox* edtAmount = new QDoubleSpinBox;
  // The date and time are set to fixed values so the clear test can tell them apart from today's
  // date and the current time.
  QDateEdit* edtDate = new QDateEdit(QDate(2001, 1, 1));
  QTimeEdit* edtTime = new QTimeEdit(QTime(1, 2, 3));
  QPlainTextEdit* memNote = new QPlainTextEdit(QStringLiteral("备注"));
  QCheckBox* chkFlag = new QCheckBox;
  QRadioButton* rbA = new QRadioButton;
  QRadioButton* rbB = new QRadioButton;
  QListWidget* lstCodes = new QListWidget;
  QTableWidget* grdRows = new QTableWidget(3, 2);
  QTableView* grdModel = new QTableView;
  QStandardItemModel* model = nullptr;

  Form() {
    auto* layout = new QVBoxLayout(&w);
    for (QWidget* c : std::initializer_list<QWidget*>{edtName, cbbCurr, edtPass, edtAmount, edtDate, edtTime, memNote,
                                                      chkFlag, rbA, rbB, lstCodes, grdRows, grdModel})
      layout->addWidget(c);
    // The name edit gets both a shown text and a separate value, so clearing must empty both.
    edtName->setText(QStringLiteral("张三"));
    edtName->SetValue(QStringLiteral("001"));
    cbbCurr->AddItemValue(QStringLiteral("人民币"), QStringLiteral("01"));
    cbbCurr->setCurrentIndex(0);
    edtPass->SetPassWord("secret");
    edtAmount->setValue(12.5);
    chkFlag->setChecked(true);
    rbB->setChecked(true);
    lstCodes->addItem(QStringLiteral("甲"));
    // The model has two columns and one row; the clear test expects the row to go and the columns
    // to stay.
    model = KyCreateMemoryDataSet({QStringLiteral("acno"), QStringLiteral("acname")}, &w);
    model->appendRow({new QStandardItem("1"), new QStandardItem("a")});
    grdModel->setModel(model);
  }
};

class FormFunctionTest : public ::testing::Test {
protected:
  // The QApplication must exist before any widget is built.
  void SetUp() override { kytest::App(); }
};

TEST_F(FormFunctionTest, ClearFormDataResetsEveryInputControl) {
  Form f;
  KyClearFormData(&f.w);
  EXPECT_EQ(f.edtName->text(), QString());
  EXPECT_EQ(f.edtName->Value(), QString());
  EXPECT_EQ(f.cbbCurr->currentIndex(), -1);
  EXPECT_EQ(f.cbbCurr->currentText(), QString());
  EXPECT_EQ(f.cbbCurr->Values(), QStringList{"01"}); // the list itself stays
  EXPECT_EQ(f.edtPass->PassWord(), "");
  EXPECT_EQ(f.edtPass->text(), QString());
  EXPECT_EQ(f.edtAmount->value(), 0.0);
  EXPECT_EQ(f.edtDate->date(), QDate::currentDate());
  // A second boundary can pass between the clear and this read, hence the 2-second tolerance.
  EXPECT_LE(std::abs(f.edtTime->time().secsTo(QTime::currentTime())), 2);
  EXPECT_TRUE(f.memNote->toPlainText().isEmpty());
  EXPECT_FALSE(f.chkFlag->isChecked());
  EXPECT_FALSE(f.rbA->isChecked());
  EXPECT_FALSE(f.rbB->isChecked());
  // Both radio buttons end up unchecked, yet they are still auto-exclusive.
  EXPECT_TRUE(f.rbB->autoExclusive());
  EXPECT_EQ(f.lstCodes->count(), 0);
  EXPECT_EQ(f.grdRows->rowCount(), 0);
  EXPECT_EQ(f.model->rowCount(), 0);
  EXPECT_EQ(f.model->columnCount(), 2);
}

TEST_F(FormFunctionTest, EnterMovesToTheNextControl) {
  Form f;
  f.w.show();
  f.w.activateWindow();
  // Focus checks only hold once the window is active, so the test stops here if it never becomes
  // active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.w));
  f.edtName->setFocus();
  ASSERT_TRUE(f.edtName->hasFocus());

  // A key other than Enter is left unchanged and focus does not move.
  int key = Qt::Key_A;
  KyEnterToTab(&f.w, key);
  EXPECT_EQ(key, Qt::Key_A);
  EXPECT_TRUE(f.edtName->hasFocus());

  key = Qt::Key_Return;
  // Return is consumed (set to 0) and focus moves to the next control in tab order, the combo box.
  KyEnterToTab(&f.w, key);
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(f.cbbCurr->hasFocus());

  // Disabled controls are passed over; Enter from the keyboard works too.
  f.edtPass->setEnabled(false);
  // With the filter installed, a real keypad Enter on the combo box skips the disabled password
  // edit and lands on the amount box.
  ky::InstallEnterToTab(&f.w);
  QTest::keyClick(f.cbbCurr, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(f.edtAmount->hasFocus());

  // The focus move is queued: focus stays put until events are processed.
  KySetNextTabFocus(f.edtName);
  EXPECT_TRUE(f.edtName->hasFocus());
  QApplication::processEvents();
  EXPECT_TRUE(f.cbbCurr->hasFocus());
}

TEST_F(FormFunctionTest, ReadOnlyControlsTakeTheColour) {
  Form f;
  f.edtName->setReadOnly(true);
  f.cbbCurr->SetReadOnly(true);
  // Only the read-only edit and the read-only combo take the colour. The writable memo keeps its
  // base colour, though ReadOnlyColor still names the colour for it, and gives an invalid colour
  // for the check box.
  KyInitFormControlReadOnly(&f.w, clInfoBk);
  const QColor info = ky::ToQColor(clInfoBk);
  EXPECT_EQ(f.edtName->palette().color(QPalette::Base), info);
  EXPECT_EQ(f.cbbCurr->palette().color(QPalette::Button), info);
  EXPECT_NE(f.memNote->palette().color(QPalette::Base), info);
  EXPECT_FALSE(f.memNote->isReadOnly());
  EXPECT_EQ(ky::ReadOnlyColor(f.memNote), info);
  EXPECT_FALSE(ky::ReadOnlyColor(f.chkFlag).isValid());
  KyInitImeName(&f.w); // nothing to do, nothing may break
}

TEST_F(FormFunctionTest, MemoryDataSetNeedsFields) {
  // An empty field list yields no model.
  EXPECT_EQ(KyCreateMemoryDataSet({}), nullptr);
  // The model is made without a parent, so the test owns it.
  std::unique_ptr<QStandardItemModel> m(KyCreateMemoryDataSet({QStringLiteral("fund_code")}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("fund_code"));
}

class HelpTest : public kytest::AppDirTest {
protected:
  // The help window and help file are reset before the base class restores gAppPath and removes
  // dir.
  void TearDown() override {
    if (QWidget* w = ky::HelpWindow()) w->close();
    QApplication::processEvents();
    ky::SetApplicationHelpFile("");
    AppDirTest::TearDown();
  }
  // Pages go under dir/Help/CorpConsole, the directory that the help file dir/Help/CorpConsole.chm
  // points to.
  void Page(const std::string& aName, const std::string& aBody) {
    std::filesystem::create_directories((dir / "Help" / "CorpConsole" / aName).parent_path());
    std::ofstream(dir / "Help" / "CorpConsole" / aName) << "<html><body>" << aBody << "</body></html>";
  }
  // The plain text of the help window's browser, or empty when no window is open.
  QString Shown() {
    auto* browser = ky::HelpWindow() ? ky::HelpWindow()->findChild<QTextBrowser*>() : nullptr;
    return browser ? browser->toPlainText() : QString();
  }
};

TEST_F(HelpTest, ShowHelpOpensTheTopicPage) {
  Page("SystemLogin.html", "登录帮助");
  Page("ControlCenter.htm", "控制中心");
  Page("index.html", "目录");
  // This file lies outside the help directory; the "../../outside" case below expects the index
  // page instead of it.
  std::ofstream(dir / "outside.html") << "secret";
  QGuiApplication::setApplicationDisplayName(QStringLiteral("现金管理平台"));

  // No help file has been set yet, so no window opens.
  KyShowHelp("SystemLogin"); // no help set yet
  EXPECT_EQ(ky::HelpWindow(), nullptr);

  ky::SetApplicationHelpFile((dir / "Help" / "CorpConsole.chm").string());
  // Surrounding spaces are trimmed and the .html page is found without an extension. The title is
  // the display name followed by a fixed suffix.
  KyShowHelp("  SystemLogin ");
  ASSERT_NE(ky::HelpWindow(), nullptr);
  EXPECT_EQ(ky::HelpWindow()->windowTitle(), QStringLiteral("现金管理平台联机帮助"));
  EXPECT_TRUE(ky::HelpWindow()->isMaximized());
  EXPECT_EQ(Shown(), QStringLiteral("登录帮助"));

  QPointer<QWidget> first = ky::HelpWindow();
  // A topic that carries its own extension is used as given, and the first window is closed or
  // hidden.
  KyShowHelp("ControlCenter.htm");
  QApplication::processEvents();
  EXPECT_TRUE(first.isNull() || !first->isVisible());
  EXPECT_EQ(Shown(), QStringLiteral("控制中心"));

  struct Case {
    const char* topic;
    const char* shown;
  } cases[] = {{"NoSuchTopic", "目录"}, {"../../outside", "目录"}};
  for (const Case& c : cases) {
    KyShowHelp(c.topic);
    EXPECT_EQ(Shown().toStdString(), c.shown) << c.topic;
  }
}

TEST_F(HelpTest, MissingHelpDirectoryShowsNothing) {
  ky::SetApplicationHelpFile((dir / "Help" / "BankConsole.chm").string());
  // The help directory is the help file's path without its extension, plus "/". Since that
  // directory was never created, no window opens.
  EXPECT_EQ(ky::HelpDirectory(ky::ApplicationHelpFile()), (dir / "Help" / "BankConsole").string() + "/");
  KyShowHelp("SystemLogin");
  EXPECT_EQ(ky::HelpWindow(), nullptr);
}

} // namespace
