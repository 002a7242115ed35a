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
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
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
  // The form's window. Once the constructor has run, the layout has made every control a child of
  // w, so they are destroyed with it.
  QWidget w;
  TRzEdit* edtName = new TRzEdit;
  TRzComboBox* cbbCurr = new TRzComboBox;
  TKyPassEdit* edtPass = new TKyPassEdit;
  QDoubleSpinBox* edtAmount = new QDoubleSpinBox;
  QDateEdit* edtDate = new QDateEdit(QDate(2001, 1, 1));
  QTimeEdit* edtTime = new QTimeEdit(QTime(1, 2, 3));
  QPlainTextEdit* memNote = new QPlainTextEdit(QStringLiteral("备注"));
  QCheckBox* chkFlag = new QCheckBox;
  QRadioButton* rbA = new QRadioButton;
  QRadioButton* rbB = new QRadioButton;
  QListWidget* lstCodes = new QListWidget;
  QTableWidget* grdRows = new QTableWidget(3, 2);
  QTableView* grdModel = new QTableView;
  QComboBox* cbbKind = new QComboBox;
  QPushButton* btnGo = new QPushButton(QStringLiteral("确定(&O)"));
  QLabel* lblName = new QLabel(QStringLiteral("户名:"));
  // Set in the constructor by KyCreateMemoryDataSet with w as its parent. It is null only until
  // the constructor body runs.
  QStandardItemModel* model = nullptr;

  // Gives every control a value that differs from its empty state, so that clearing it, or
  // refusing user input while it is read-only, can be seen in the tests.
  Form() {
    auto* layout = new QVBoxLayout(&w);
    // The order of this list is the order in which the widgets join w. The Enter test expects
    // focus to follow it: edtName, then cbbCurr, then edtPass, then edtAmount.
    for (QWidget* c : std::initializer_list<QWidget*>{edtName, cbbCurr, edtPass, edtAmount, edtDate, edtTime, memNote,
                                                      chkFlag, rbA, rbB, lstCodes, grdRows, grdModel, cbbKind, btnGo,
                                                      lblName})
      layout->addWidget(c);
    edtName->setText(QStringLiteral("张三"));
    // The value is kept apart from the shown text. The clear test checks that both the text and
    // the value are emptied.
    edtName->SetValue(QStringLiteral("001"));
    cbbCurr->AddItemValue(QStringLiteral("人民币"), QStringLiteral("01"));
    cbbCurr->AddItemValue(QStringLiteral("美元"), QStringLiteral("14"));
    // The first currency is selected so that clearing has an index to drop back to -1. The test
    // expects the two stored values "01" and "14" to stay after the clear.
    cbbCurr->setCurrentIndex(0);
    cbbKind->addItems({QStringLiteral("活期"), QStringLiteral("定期")});
    edtPass->SetPassWord("secret");
    edtAmount->setValue(12.5);
    chkFlag->setChecked(true);
    rbB->setChecked(true);
    lstCodes->addItems({QStringLiteral("甲"), QStringLiteral("乙")});
    // Row 0 is made current. The read-only test then clicks row 1 and presses Down, and expects
    // row 0 to still be current.
    lstCodes->setCurrentRow(0);
    // The model has two named columns and one row. After a clear, the row must be gone but both
    // columns must remain.
    model = KyCreateMemoryDataSet({QStringLiteral("acno"), QStringLiteral("acname")}, &w);
    model->appendRow({new QStandardItem("1"), new QStandardItem("a")});
    grdModel->setModel(model);
  }

  // The controls the user changes (the button and the label are none).
  std::vector<QWidget*> Inputs() const {
    // The read-only tests loop over these fourteen controls, including both grids, and expect each
    // to report read-only and the colour it was given.
    return {edtName, cbbCurr, edtPass, edtAmount, edtDate, edtTime, memNote,
            chkFlag, rbA,     rbB,     lstCodes,  grdRows, grdModel, cbbKind};
  }
  // Those that show the read-only colour: all but the grids.
  std::vector<QWidget*> Painted() const {
    // This is Inputs() without grdRows and grdModel. The order matters: the SetControlReadOnly
    // test saves colours in this order and compares them by index.
    return {edtName, cbbCurr, edtPass, edtAmount, edtDate, edtTime, memNote, chkFlag, rbA, rbB, lstCodes, cbbKind};
  }
  void Show() {
    w.show();
    w.activateWindow();
    // Keys and clicks only reach the focused control once the window is active. If the wait fails,
    // the assert records a fatal failure and returns from Show only, so the calling test keeps
    // running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  }
  // A click on the mark of a check box or radio button.
  static void ClickMark(QAbstractButton* aButton) {
    // The click point is 6 pixels from the left edge at half the button's height, where the
    // comment above places the mark.
    QTest::mouseClick(aButton, Qt::LeftButton, {}, QPoint(6, aButton->height() / 2));
  }
  void ClickRow(int aRow) {
    // Clicks the centre of the row's rectangle on the viewport, because the viewport is the widget
    // that receives the list's mouse events.
    QTest::mouseClick(lstCodes->viewport(), Qt::LeftButton, {}, lstCodes->visualItemRect(lstCodes->item(aRow)).center());
  }
  // Whether F2 on the first cell opens a cell editor.
  bool GridEdits() {
    // Focus and the current cell are set first so that F2 acts on cell (0,0).
    grdRows->setFocus();
    grdRows->setCurrentCell(0, 0);
    QTest::keyClick(grdRows, Qt::Key_F2);
    const QModelIndex cell = grdRows->model()->index(0, 0);
    QWidget* editor = grdRows->indexWidget(cell);
    // Closes an open editor so that later steps find the grid as it was. The result only reports
    // whether an editor appeared.
    if (editor) grdRows->QAbstractItemView::closePersistentEditor(cell);
    return editor != nullptr;
  }
};

// Base is the background role of text entry widgets. The tests read the read-only colour from it.
QColor BaseOf(const QWidget* w) { return w->palette().color(QPalette::Base); }

class FormFunctionTest : public ::testing::Test {
protected:
  void SetUp() override { kytest::App(); }
};

TEST_F(FormFunctionTest, ClearFormDataResetsEveryInputControl) {
  // Read-only stops the user, never the program.
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "editable");
    Form f;
    if (readOnly) KyInitFormControlReadOnly(&f.w, clInfoBk);
    KyClearFormData(&f.w);
    EXPECT_EQ(f.edtName->text(), QString());
    EXPECT_EQ(f.edtName->Value(), QString());
    EXPECT_EQ(f.cbbCurr->currentIndex(), -1);
    EXPECT_EQ(f.cbbCurr->currentText(), QString());
    EXPECT_EQ(f.cbbCurr->Values(), (QStringList{"01", "14"})); // the list itself stays
    EXPECT_EQ(f.edtPass->PassWord(), "");
    EXPECT_EQ(f.edtPass->text(), QString());
    EXPECT_EQ(f.edtAmount->value(), 0.0);
    // A date edit is cleared to today rather than left empty. The time must be within two seconds
    // of now, which allows the clock to move during the test.
    EXPECT_EQ(f.edtDate->date(), QDate::currentDate());
    EXPECT_LE(std::abs(f.edtTime->time().secsTo(QTime::currentTime())), 2);
    EXPECT_TRUE(f.memNote->toPlainText().isEmpty());
    EXPECT_FALSE(f.chkFlag->isChecked());
    EXPECT_FALSE(f.rbA->isChecked());
    EXPECT_FALSE(f.rbB->isChecked());
    // Both radio buttons end up unchecked, yet rbB still keeps autoExclusive, so the buttons still
    // behave as a group afterwards.
    EXPECT_TRUE(f.rbB->autoExclusive());
    EXPECT_EQ(f.lstCodes->count(), 0);
    EXPECT_EQ(f.grdRows->rowCount(), 0);
    // The model loses its row but keeps its two columns, as checked on the next line.
    EXPECT_EQ(f.model->rowCount(), 0);
    EXPECT_EQ(f.model->columnCount(), 2);
    EXPECT_EQ(f.cbbKind->currentIndex(), -1);
  }
}

TEST_F(FormFunctionTest, EnterMovesToTheNextControl) {
  Form f;
  f.w.show();
  f.w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.w));
  f.edtName->setFocus();
  ASSERT_TRUE(f.edtName->hasFocus());

  int key = Qt::Key_A;
  // The key is passed by reference. A key other than Enter is left unchanged and focus stays where
  // it was.
  KyEnterToTab(&f.w, key);
  EXPECT_EQ(key, Qt::Key_A);
  EXPECT_TRUE(f.edtName->hasFocus());

  key = Qt::Key_Return;
  // Return is set to 0 after it moves focus, so the key is not handled a second time.
  KyEnterToTab(&f.w, key);
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(f.cbbCurr->hasFocus());

  // Disabled controls are passed over; Enter from the keyboard works too.
  f.edtPass->setEnabled(false);
  // After this call, a real keypad Enter on cbbCurr moves to edtAmount, passing over the disabled
  // edtPass.
  ky::InstallEnterToTab(&f.w);
  QTest::keyClick(f.cbbCurr, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(f.edtAmount->hasFocus());

  // Focus moves later, not at once: right after the call edtName still has focus, and only after
  // processEvents does the next control have it.
  KySetNextTabFocus(f.edtName);
  EXPECT_TRUE(f.edtName->hasFocus());
  QApplication::processEvents();
  EXPECT_TRUE(f.cbbCurr->hasFocus());
}

TEST_F(FormFunctionTest, InitReadOnlyMakesEveryInputReadOnlyInTheColour) {
  Form f;
  // The grid's colour is saved first, to show later that the read-only call leaves the grid's Base
  // unchanged.
  const QColor normal = BaseOf(f.grdRows);
  KyInitFormControlReadOnly(&f.w, clInfoBk);
  const QColor info = ky::ToQColor(clInfoBk);
  for (QWidget* c : f.Inputs()) {
    SCOPED_TRACE(c->metaObject()->className());
    EXPECT_TRUE(ky::IsControlReadOnly(c));
    EXPECT_EQ(ky::ReadOnlyColor(c), info);
    EXPECT_TRUE(c->isEnabled()); // readable, not greyed
  }
  for (QWidget* c : f.Painted()) EXPECT_EQ(BaseOf(c), info) << c->metaObject()->className();
  EXPECT_EQ(f.cbbCurr->palette().color(QPalette::Button), info);
  EXPECT_EQ(f.cbbKind->palette().color(QPalette::Button), info);
  // The table is made read-only by turning off its edit triggers, not by repainting it.
  EXPECT_EQ(f.grdRows->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(BaseOf(f.grdRows), normal);
  // Neither buttons and labels nor the parts of a control are inputs.
  for (QWidget* c : std::initializer_list<QWidget*>{f.btnGo, f.lblName, f.edtAmount->findChild<QLineEdit*>(),
                                                    f.grdRows->horizontalHeader()}) {
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(ky::ReadOnlyColor(c).isValid()) << c->metaObject()->className();
    EXPECT_TRUE(c->isEnabled());
  }
  EXPECT_FALSE(ky::IsControlReadOnly(f.btnGo));
  // Called only to check that it runs on this form without failing.
  KyInitImeName(&f.w); // nothing to do, nothing may break
}

TEST_F(FormFunctionTest, ReadOnlyInputsRefuseTheUserButNotTheProgram) {
  Form f;
  f.Show();
  KyInitFormControlReadOnly(&f.w, clInfoBk);

  f.edtName->setFocus();
  QTest::keyClicks(f.edtName, QStringLiteral("abc"));
  EXPECT_EQ(f.edtName->text(), QStringLiteral("张三"));
  f.edtPass->setFocus();
  QTest::keyClicks(f.edtPass, QStringLiteral("x"));
  f.edtPass->setCursorPosition(0);
  QTest::keyClick(f.edtPass, Qt::Key_Delete);
  f.edtPass->end(false);
  QTest::keyClick(f.edtPass, Qt::Key_Backspace);
  // Both soft-keyboard paths are refused too. No keyboard is created, and the text still shows six
  // characters for the unchanged password.
  f.edtPass->SoftKeyInput(U'y');
  f.edtPass->ShowSoftKeyboard();
  EXPECT_EQ(f.edtPass->PassWord(), "secret");
  EXPECT_EQ(f.edtPass->text().size(), 6);
  EXPECT_EQ(f.edtPass->SoftKeyboard(), nullptr);
  QTest::keyClick(f.edtAmount, Qt::Key_Up);
  EXPECT_EQ(f.edtAmount->value(), 12.5);
  QTest::keyClick(f.edtDate, Qt::Key_Up);
  EXPECT_EQ(f.edtDate->date(), QDate(2001, 1, 1));
  f.memNote->setFocus();
  QTest::keyClicks(f.memNote, QStringLiteral("x"));
  EXPECT_EQ(f.memNote->toPlainText(), QStringLiteral("备注"));

  // The cast gives both combo pointers the same type so they fit in one initializer list.
  for (QComboBox* combo : {static_cast<QComboBox*>(f.cbbCurr), f.cbbKind}) {
    SCOPED_TRACE(combo->metaObject()->className());
    QTest::mouseClick(combo, Qt::LeftButton);
    EXPECT_TRUE(combo->hasFocus()); // still focusable
    // The click still gives the combo focus, but its popup list stays hidden, and Down leaves
    // index 0 in place.
    EXPECT_FALSE(combo->view()->isVisible());
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentIndex(), 0);
  }
  Form::ClickMark(f.chkFlag);
  EXPECT_TRUE(f.chkFlag->hasFocus());
  QTest::keyClick(f.chkFlag, Qt::Key_Space);
  EXPECT_TRUE(f.chkFlag->isChecked());
  // Clicking rbA takes no check away from rbB.
  Form::ClickMark(f.rbA);
  EXPECT_FALSE(f.rbA->isChecked());
  EXPECT_TRUE(f.rbB->isChecked());
  f.ClickRow(1);
  QTest::keyClick(f.lstCodes, Qt::Key_Down);
  EXPECT_EQ(f.lstCodes->currentRow(), 0);
  EXPECT_FALSE(f.GridEdits());

  // Tab still leaves a read-only control.
  f.edtName->setFocus();
  QTest::keyClick(f.edtName, Qt::Key_Tab);
  EXPECT_FALSE(f.edtName->hasFocus());

  // A form fills its read-only fields as before.
  f.edtName->setText(QStringLiteral("李四"));
  f.edtPass->SetPassWord("other");
  f.cbbCurr->SetValue(QStringLiteral("14"));
  f.cbbKind->setCurrentIndex(1);
  f.chkFlag->setChecked(false);
  f.lstCodes->setCurrentRow(1);
  f.edtAmount->setValue(3);
  EXPECT_EQ(f.edtName->text(), QStringLiteral("李四"));
  EXPECT_EQ(f.edtPass->PassWord(), "other");
  EXPECT_EQ(f.cbbCurr->currentIndex(), 1);
  EXPECT_EQ(f.cbbKind->currentIndex(), 1);
  EXPECT_FALSE(f.chkFlag->isChecked());
  EXPECT_EQ(f.lstCodes->currentRow(), 1);
  EXPECT_EQ(f.edtAmount->value(), 3.0);
}

TEST_F(FormFunctionTest, SetControlReadOnlyGivesAnInputBackWithItsNormalColour) {
  Form f;
  f.Show();
  std::vector<QColor> normal;
  // Normal colours are saved before any read-only call, in Painted() order, so the loop below can
  // pair them by index.
  for (QWidget* c : f.Painted()) normal.push_back(BaseOf(c));
  const QColor normalButton = f.cbbKind->palette().color(QPalette::Button);
  KyInitFormControlReadOnly(&f.w, clInfoBk);
  // Shown again with another read-only colour of the parameters.
  const TColor green = KyRGB(0xC0, 0xFF, 0xC0);
  // The second Init replaces the first colour, as the next check shows.
  KyInitFormControlReadOnly(&f.w, green);
  EXPECT_EQ(BaseOf(f.edtName), ky::ToQColor(green));

  for (QWidget* c : f.Inputs()) {
    ky::SetControlReadOnly(c, false);
    EXPECT_FALSE(ky::IsControlReadOnly(c)) << c->metaObject()->className();
  }
  // Painted() builds a new vector on each call, always in the same order, so the indexes still
  // match normal.
  for (size_t i = 0; i < f.Painted().size(); ++i)
    EXPECT_EQ(BaseOf(f.Painted()[i]), normal[i]) << f.Painted()[i]->metaObject()->className();
  EXPECT_EQ(f.cbbKind->palette().color(QPalette::Button), normalButton);

  f.edtName->setFocus();
  f.edtName->end(false);
  QTest::keyClicks(f.edtName, QStringLiteral("X"));
  EXPECT_EQ(f.edtName->text(), QStringLiteral("张三X"));
  f.edtPass->setFocus();
  QTest::keyClicks(f.edtPass, QStringLiteral("z"));
  EXPECT_EQ(f.edtPass->PassWord(), "secretz");
  // The password edit keeps input method events off even after it is made editable again.
  EXPECT_FALSE(f.edtPass->testAttribute(Qt::WA_InputMethodEnabled));
  f.edtAmount->setFocus();
  QTest::keyClick(f.edtAmount, Qt::Key_Up);
  // The spin box's step is 1.0 by default in Qt, so Up turns 12.5 into 13.5.
  EXPECT_EQ(f.edtAmount->value(), 13.5);
  f.memNote->setFocus();
  f.memNote->moveCursor(QTextCursor::End);
  QTest::keyClicks(f.memNote, QStringLiteral("x"));
  EXPECT_EQ(f.memNote->toPlainText(), QStringLiteral("备注x"));
  for (QComboBox* combo : {static_cast<QComboBox*>(f.cbbCurr), f.cbbKind}) {
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    // Each combo was left at index 0, so Down now moves it to 1.
    EXPECT_EQ(combo->currentIndex(), 1) << combo->metaObject()->className();
  }
  Form::ClickMark(f.chkFlag);
  EXPECT_FALSE(f.chkFlag->isChecked());
  Form::ClickMark(f.rbA);
  EXPECT_TRUE(f.rbA->isChecked());
  f.ClickRow(1);
  EXPECT_EQ(f.lstCodes->currentRow(), 1);
  EXPECT_TRUE(f.GridEdits());

  // Read-only again: the colour it was given last.
  ky::SetControlReadOnly(f.edtName, true);
  EXPECT_TRUE(f.edtName->isReadOnly());
  EXPECT_EQ(BaseOf(f.edtName), ky::ToQColor(green));
  // A control the form's Init never saw takes the default colour (no
  // parameters here), and is made editable again just as well.
  auto* extra = new QLineEdit(&f.w);
  const QColor extraNormal = BaseOf(extra);
  ky::SetControlReadOnly(extra, true);
  EXPECT_EQ(BaseOf(extra), ky::ToQColor(clInfoBk));
  ky::SetControlReadOnly(extra, false);
  EXPECT_EQ(BaseOf(extra), extraNormal);
  // Restored, a control follows the form's palette again.
  QPalette pal = f.w.palette();
  pal.setColor(QPalette::Base, Qt::cyan);
  f.w.setPalette(pal);
  // The restored control takes cyan from its parent, so restoring must not leave a fixed Base
  // colour set on it.
  EXPECT_EQ(BaseOf(extra), QColor(Qt::cyan));
}

TEST_F(FormFunctionTest, MemoryDataSetNeedsFields) {
  // An empty field list gives no model. With no parent, the model is owned by the caller, which is
  // why unique_ptr holds it.
  EXPECT_EQ(KyCreateMemoryDataSet({}), nullptr);
  std::unique_ptr<QStandardItemModel> m(KyCreateMemoryDataSet({QStringLiteral("fund_code")}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("fund_code"));
}

class HelpTest : public kytest::AppDirTest {
protected:
  void TearDown() override {
    // Closes the help window and processes events so the close takes effect. The help file is then
    // reset so the next test starts with none set.
    if (QWidget* w = ky::HelpWindow()) w->close();
    QApplication::processEvents();
    ky::SetApplicationHelpFile("");
    AppDirTest::TearDown();
  }
  void Page(const std::string& aName, const std::string& aBody) {
    // Creates the folder that will hold the page first, including any subfolders named in aName.
    std::filesystem::create_directories((dir / "Help" / "CorpConsole" / aName).parent_path());
    std::ofstream(dir / "Help" / "CorpConsole" / aName) << "<html><body>" << aBody << "</body></html>";
  }
  QString Shown() {
    // Returns the plain text of the first QTextBrowser in the help window, or an empty string when
    // there is no window or browser.
    auto* browser = ky::HelpWindow() ? ky::HelpWindow()->findChild<QTextBrowser*>() : nullptr;
    return browser ? browser->toPlainText() : QString();
  }
};

TEST_F(HelpTest, ShowHelpOpensTheTopicPage) {
  Page("SystemLogin.html", "登录帮助");
  Page("ControlCenter.htm", "控制中心");
  Page("index.html", "目录");
  // This file sits outside the help folder. The "../../outside" case below must not show it.
  std::ofstream(dir / "outside.html") << "secret";
  QGuiApplication::setApplicationDisplayName(QStringLiteral("现金管理平台"));

  KyShowHelp("SystemLogin"); // no help set yet
  EXPECT_EQ(ky::HelpWindow(), nullptr);

  ky::SetApplicationHelpFile((dir / "Help" / "CorpConsole.chm").string());
  // The surrounding spaces are trimmed, and a topic without an extension is found as
  // SystemLogin.html.
  KyShowHelp("  SystemLogin ");
  ASSERT_NE(ky::HelpWindow(), nullptr);
  EXPECT_EQ(ky::HelpWindow()->windowTitle(), QStringLiteral("现金管理平台联机帮助"));
  EXPECT_TRUE(ky::HelpWindow()->isMaximized());
  EXPECT_EQ(Shown(), QStringLiteral("登录帮助"));

  // QPointer becomes null if the first window is deleted, so the check accepts either deletion or
  // hiding.
  QPointer<QWidget> first = ky::HelpWindow();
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
  // The folder name is the help file path without ".chm", plus a trailing slash:
  // ".../Help/BankConsole.chm" becomes ".../Help/BankConsole/".
  EXPECT_EQ(ky::HelpDirectory(ky::ApplicationHelpFile()), (dir / "Help" / "BankConsole").string() + "/");
  // That folder was never created in this test, so no window may open.
  KyShowHelp("SystemLogin");
  EXPECT_EQ(ky::HelpWindow(), nullptr);
}

} // namespace
