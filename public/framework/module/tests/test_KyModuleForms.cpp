// The form base classes on the offscreen screen: docked module forms in the
// pages of a host (placing, closing through the page, the page named without
// the index ambiguity), a failed Init closing its page, the Busy guard, the
// active page's toolbar, the colour-scheme message to every open form, the
// modal module form, and the progress window cancelled while a table loads.
#include "KyFormBase.h"
#include "KyFormDockModuleBase.h"
#include "KyFormError.h"
#include "KyFormFunction.h"
#include "KyFormGlobals.h"
#include "KyFormInformation.h"
#include "KyFormModalModuleBase.h"
#include "KyFormProcess.h"
#include "KyGuiTestSupport.h"
#include "KyHelp.h"
#include "KyMessage.h"
#include "KyModuleHost.h"
#include "KyModuleTestSupport.h"
#include "KySkinScheme.h"
#include "KyStrQuery.h"
#include "KyWindowMessages.h"
#include "RzPanel.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include <fstream>

namespace {

using kytest::OnNextModal;
using kytest::OnNextModalOf;
using kytest::Settle;

// A docked business form of the tests: one input, counting its actions.
class TestDockForm : public TfrmDockModuleBase {
public:
  using TfrmDockModuleBase::TfrmDockModuleBase;
  QString FailWith;                          // Init fails with this text
  std::function<void()> OnQuery;             // what the query action does
  int Adds = 0, Queries = 0;
  QLineEdit* edtName = nullptr;
  QLineEdit* edtCode = nullptr;
  QTabWidget* pgcDetail = nullptr;

  void Build() {
    auto* column = new QVBoxLayout(pnlData);
    edtName = new QLineEdit(QStringLiteral("旧数据"), pnlData);
    edtCode = new QLineEdit(QStringLiteral("001"), pnlData);
    edtCode->setReadOnly(true);
    pgcDetail = new QTabWidget(pnlData);
    pgcDetail->addTab(new QWidget, QStringLiteral("明细"));
    column->addWidget(edtName);
    column->addWidget(edtCode);
    column->addWidget(pgcDetail);
  }
  QString Init() override {
    QString error = TfrmDockModuleBase::Init();
    // The name is the form's one input the user changes; the code is shown.
    if (error.isEmpty()) ky::SetControlReadOnly(edtName, false);
    if (error.isEmpty() && !FailWith.isEmpty()) error = FailWith;
    if (!error.isEmpty()) StartInitFailure(error);
    return error;
  }
  void ExecAddClick(QObject* aSender) override {
    TfrmDockModuleBase::ExecAddClick(aSender);
    ++Adds;
  }
  void ExecQueryClick(QObject* aSender) override {
    TfrmDockModuleBase::ExecQueryClick(aSender);
    ++Queries;
    if (OnQuery) OnQuery();
  }
};

class FormBaseTest : public kytest::AppDirTest {
protected:
  void SetUp() override {
    AppDirTest::SetUp();
    window = std::make_unique<kytest::HostWindow>();
    host = window->Host;
  }
  void TearDown() override {
    window.reset();
    Settle();
    KyChangeSkinScheme(ssBlue);
    AppDirTest::TearDown();
  }

  // Opens a module as the console does: a page for it, then its form.
  TestDockForm* Open(const std::string& aCode, const std::string& aName, const QString& aFailWith = {}) {
    TModuleInfo info;
    info.ModuleCode = aCode;
    info.ModuleName = aName;
    ky::ModuleSheet* sheet = host->NewSheet(info);
    auto* form = new TestDockForm(*sheet->ModuleInfo(), akAppend);
    form->Build();
    form->FailWith = aFailWith;
    form->show();
    QApplication::processEvents();
    return form;
  }
  QTabWidget* Pages() { return host->PageControl(); }
  QStringList Captions() {
    QStringList c;
    for (int i = 0; i < Pages()->count(); ++i) c << Pages()->tabText(i);
    return c;
  }

  std::unique_ptr<kytest::HostWindow> window;
  ky::ModuleHost* host = nullptr;
};

// The page control sits three layouts deep in a main window: the close
// button of a form's toolbar closes exactly that form's page through the
// page host, not through the window.
TEST_F(FormBaseTest, DockedFormOpensAfterTheActivePageAndClosesThroughItsPage) {
  TestDockForm* a = Open("5860800", "基金申购");
  TestDockForm* b = Open("5860810", "基金赎回");
  Pages()->setCurrentIndex(0);
  TestDockForm* c = Open("5860820", "基金转换");
  EXPECT_EQ(Captions(), (QStringList{QStringLiteral("基金申购"), QStringLiteral("基金转换"), QStringLiteral("基金赎回")}));
  EXPECT_EQ(Pages()->currentIndex(), 1);
  EXPECT_EQ(c->FormType, ftDock);
  EXPECT_FALSE(c->isWindow());
  EXPECT_TRUE(c->isVisible());
  auto* sheet = qobject_cast<ky::ModuleSheet*>(c->ModuleInfo.DockSheet);
  ASSERT_NE(sheet, nullptr);
  ASSERT_NE(sheet->ModuleInfo(), nullptr);
  EXPECT_EQ(sheet->ModuleInfo()->FormHandle, c);
  EXPECT_EQ(gModuleDockControl, Pages());

  // Shown: inputs cleared and read-only in the info colour (no parameters),
  // but for the one the form's own Init made editable.
  EXPECT_TRUE(c->edtName->text().isEmpty());
  EXPECT_TRUE(c->edtCode->text().isEmpty());
  EXPECT_TRUE(c->edtCode->isReadOnly());
  EXPECT_EQ(c->edtCode->palette().color(QPalette::Base), ky::ToQColor(clInfoBk));
  EXPECT_FALSE(c->edtName->isReadOnly());
  const QColor editable = c->edtName->palette().color(QPalette::Base);
  EXPECT_NE(editable, ky::ToQColor(clInfoBk));
  // A change of colour scheme keeps both looks.
  KyChangeSkinScheme(ssGreen);
  EXPECT_EQ(c->edtCode->palette().color(QPalette::Base), ky::ToQColor(clInfoBk));
  EXPECT_EQ(c->edtName->palette().color(QPalette::Base), editable);
  KyChangeSkinScheme(ssBlue);
  EXPECT_EQ(c->palette().color(QPalette::Window), ky::SkinFormColor(ssBlue));
  EXPECT_FALSE(c->Busy());
  EXPECT_FALSE(c->DataChanged);

  QPointer<TestDockForm> closing = c;
  QPointer<ky::ModuleSheet> page = sheet;
  c->tbnClose->trigger();
  // Asked through a posted message: nothing goes under the running handler.
  EXPECT_EQ(Pages()->count(), 3);
  ASSERT_FALSE(closing.isNull());
  Settle();
  EXPECT_TRUE(closing.isNull());
  EXPECT_TRUE(page.isNull());
  EXPECT_EQ(Captions(), (QStringList{QStringLiteral("基金申购"), QStringLiteral("基金赎回")}));
  EXPECT_EQ(Pages()->currentIndex(), 0); // the page before the closed one
  (void)a;
  (void)b;
}

TEST_F(FormBaseTest, CloseMessageNamesItsPageEvenAtIndexZeroAndWhenStale) {
  TestDockForm* first = Open("5860800", "基金申购");
  Open("5860810", "基金赎回");
  ASSERT_EQ(Pages()->currentIndex(), 1);
  // The first page's own close: index 0 must not mean "the active page".
  first->tbnClose->trigger();
  Settle();
  EXPECT_EQ(Captions(), QStringList{QStringLiteral("基金赎回")});

  // A close for a page that has already gone closes nothing, nor does one
  // naming a widget that is no page.
  auto* gone = new QWidget;
  ky::CloseModuleEvent stale(gone);
  delete gone;
  QCoreApplication::sendEvent(host, &stale);
  QLabel stranger;
  ky::CloseModuleEvent strange(&stranger);
  QCoreApplication::sendEvent(host, &strange);
  Settle();
  EXPECT_EQ(Pages()->count(), 1);
  // Without the page (a package that knows only the index): that index.
  ky::CloseModuleEvent byIndex(0);
  QCoreApplication::sendEvent(host, &byIndex);
  Settle();
  EXPECT_EQ(Pages()->count(), 0);
}

TEST_F(FormBaseTest, FailedInitClosesItsPageAboutHalfASecondLaterAfterOneErrorDialog) {
  int dialogs = 0;
  QString message, detail;
  qint64 after = 0;
  QElapsedTimer clock;
  OnNextModal([&](QWidget* w) {
    after = clock.elapsed();
    ++dialogs;
    auto* dlg = qobject_cast<TfrmError*>(w);
    ASSERT_NE(dlg, nullptr);
    message = dlg->memMessage->toPlainText();
    detail = dlg->memDetail->toPlainText();
    dlg->accept();
  });
  clock.start();
  QPointer<TestDockForm> form = Open("5860800", "基金申购", QStringLiteral("查询基金列表出错！"));
  EXPECT_EQ(Pages()->count(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs == 1; }, 5000));
  Settle();
  EXPECT_EQ(dialogs, 1);
  EXPECT_GE(after, 450);
  EXPECT_EQ(message, QStringLiteral("初始化基金申购窗体出错！"));
  EXPECT_EQ(detail, QStringLiteral("查询基金列表出错！"));
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(Pages()->count(), 0);
  QTest::qWait(600);
  EXPECT_EQ(dialogs, 1);
}

TEST_F(FormBaseTest, BusyFormIgnoresItsToolbarAndItsPageCannotClose) {
  TestDockForm* form = Open("5860800", "基金申购");
  auto* sheet = qobject_cast<ky::ModuleSheet*>(form->ModuleInfo.DockSheet);
  bool checked = false;
  form->OnQuery = [&] {
    OnNextModal([&](QWidget* w) {
      EXPECT_TRUE(form->Busy());
      form->tbnAdd->trigger();
      form->tbnQuery->trigger();
      form->tbnClose->trigger();
      EXPECT_FALSE(host->ClosePage(sheet));
      Settle();
      EXPECT_EQ(form->Adds, 0);
      EXPECT_EQ(form->Queries, 1);
      EXPECT_EQ(Pages()->count(), 1);
      EXPECT_NE(sheet->ModuleInfo(), nullptr);
      checked = true;
      static_cast<QDialog*>(w)->accept();
    });
    KyMessageInformation("查询完成。");
  };
  form->tbnQuery->trigger();
  EXPECT_TRUE(checked);
  EXPECT_FALSE(form->Busy());
  Settle();
  EXPECT_EQ(Pages()->count(), 1); // the refused close is not carried out later
  form->tbnAdd->trigger();
  EXPECT_EQ(form->Adds, 1);
  EXPECT_TRUE(host->ClosePage(sheet));
  Settle();
  EXPECT_EQ(Pages()->count(), 0);
}

// While one page's action runs with the progress window up (which disables
// only its own form), the user can neither switch pages (tab click, wheel,
// Ctrl+Tab) nor close a page, and no other page's toolbar action starts.
TEST_F(FormBaseTest, BusyFormKeepsItsPageInFrontAndOtherPagesStill) {
  TestDockForm* a = Open("5860800", "基金申购");
  TestDockForm* b = Open("5860810", "基金赎回");
  Pages()->setCurrentIndex(1);
  ASSERT_EQ(Pages()->currentWidget(), b->ModuleInfo.DockSheet);
  bool checked = false;
  b->OnQuery = [&] {
    std::string error;
    ASSERT_EQ(KyMessageProcessInit(b, "正在查询，请稍候...", error), 0) << error;
    QTabBar* tabs = Pages()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QTest::keyClick(Pages(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Pages()->currentIndex(), 1);
    // The other page's toolbar, even if its shortcut reached it.
    a->tbnQuery->trigger();
    a->tbnAdd->trigger();
    EXPECT_EQ(a->Queries, 0);
    EXPECT_EQ(a->Adds, 0);
    // Neither page closes, by its close button or by a message.
    emit Pages()->tabCloseRequested(1);
    emit Pages()->tabCloseRequested(0);
    QCoreApplication::postEvent(host, new ky::CloseModuleEvent(a->ModuleInfo.DockSheet));
    Settle();
    EXPECT_EQ(Pages()->count(), 2);
    EXPECT_EQ(Pages()->currentIndex(), 1);
    EXPECT_EQ(KyMessageProcessFree(error), 0) << error;
    checked = true;
  };
  b->tbnQuery->trigger();
  EXPECT_TRUE(checked);
  // Afterwards everything works again.
  QTabBar* tabs = Pages()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
  EXPECT_EQ(Pages()->currentIndex(), 0);
  a->tbnQuery->trigger();
  EXPECT_EQ(a->Queries, 1);
}

TEST_F(FormBaseTest, ToolbarLayoutAndOnlyTheActivePageToolbarWorks) {
  TestDockForm* a = Open("5860800", "基金申购");
  struct Item {
    const char* Name;
    const char* Caption;
    const char* Hint;
    bool Visible;
  };
  const Item expected[] = {
      {"tbnAdd", "增加(&A)", "", true},           {"tbnEdit", "修改(&M)", "", true},
      {"tbnDelete", "注销(&D)", "", true},        {"tbnImport", "导入(&I)", "", false},
      {"tbsEdit", "", "", true},                  {"tbnSubmit", "提交(&S)", "", true},
      {"tbnUndo", "撤回(&U)", "经办退回", false}, {"tbnCheck", "复核(&C)", "复核通过", true},
      {"tbnUnCheck", "退回(&U)", "复核退回", true}, {"tbnAuditing", "审批(&B)", "审批通过", true},
      {"tbnUnAuditing", "退回(&U)", "审批退回", true}, {"tbnAbort", "作废(&L)", "", false},
      {"tbsSubmit", "", "", true},                {"tbnVoucher", "凭证(&Z)", "", false},
      {"tbnFlow", "流程(&F)", "", false},         {"tbsFlow", "", "", false},
      {"tbnQuery", "查询(&Q)", "", true},         {"tbsQuery", "", "", true},
      {"tbnPrint", "打印(&P)", "", true},         {"tbnExport", "导出(&E)", "", false},
      {"tbnDisplay", "显示(&V)", "", true},       {"tbsHelp", "", "", true},
      {"tbnHelp", "帮助(&H)", "", true},          {"tbnClose", "关闭(&X)", "", true},
  };
  const QList<QAction*> actions = a->tbControl->actions();
  ASSERT_EQ(actions.size(), qsizetype(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Name);
    QAction* act = actions[qsizetype(i)];
    EXPECT_EQ(act->objectName(), QString::fromLatin1(expected[i].Name));
    EXPECT_EQ(act->isSeparator(), expected[i].Caption[0] == 0);
    if (!act->isSeparator()) {
      EXPECT_EQ(act->text(), QString::fromUtf8(expected[i].Caption));
    }
    if (expected[i].Hint[0]) {
      EXPECT_EQ(act->toolTip(), QString::fromUtf8(expected[i].Hint));
    }
    EXPECT_EQ(act->isVisible(), expected[i].Visible);
  }
  EXPECT_EQ(a->tbControl->windowTitle(), QStringLiteral("工具栏"));

  TestDockForm* b = Open("5860810", "基金赎回");
  TestDockForm* c = Open("5860820", "基金转换");
  for (int active = 0; active < 3; ++active) {
    Pages()->setCurrentIndex(active);
    QWidget* current = Pages()->currentWidget();
    for (TestDockForm* f : {a, b, c})
      EXPECT_EQ(f->tbControl->isEnabled(), f->ModuleInfo.DockSheet == current) << active;
  }
}

TEST_F(FormBaseTest, SchemeMessageRecoloursEveryOpenForm) {
  TestDockForm* a = Open("5860800", "基金申购");
  TestDockForm* b = Open("5860810", "基金赎回");
  TfrmModalModuleBase modal;
  modal.show();
  TfrmError error;
  error.show();
  QApplication::processEvents();
  KyChangeSkinScheme(ssOrange);
  for (QWidget* f : std::initializer_list<QWidget*>{a, b, &modal, &error})
    EXPECT_EQ(f->palette().color(QPalette::Window), ky::SkinFormColor(ssOrange)) << f->metaObject()->className();
  EXPECT_EQ(a->pnlData->GradientColorStop(), ky::SkinGradientTo(ssOrange));
  EXPECT_EQ(a->pgcDetail->tabBar()->palette().color(QPalette::Button), ky::SkinFormColor(ssOrange));
  EXPECT_EQ(a->pgcDetail->palette().color(QPalette::Window), ky::SkinFormColor(ssOrange));
  EXPECT_EQ(modal.pnlControl->GradientColorStart(), ky::SkinGradientFrom(ssOrange));
  EXPECT_EQ(error.memDetail->palette().color(QPalette::Base), ky::SkinFormColor(ssOrange));
  // A closed form no longer takes it, and does not stop the others.
  a->tbnClose->trigger();
  Settle();
  KyChangeSkinScheme(ssLemon);
  EXPECT_EQ(b->palette().color(QPalette::Window), ky::SkinFormColor(ssLemon));
  EXPECT_EQ(gCurrSkinScheme, ssLemon);
}

TEST_F(FormBaseTest, ModalModuleFormWithoutPageHasHelpAndClosesWithCancel) {
  std::filesystem::create_directories(dir / "Help" / "CorpConsole");
  std::ofstream(dir / "Help" / "CorpConsole" / "FundDetail.html") << "<html><body>基金产品详情帮助</body></html>";
  ky::SetApplicationHelpFile((dir / "Help" / "CorpConsole.chm").string());

  TModuleInfo info;
  info.ModuleCode = "586080V";
  info.ModuleName = "基金产品详情";
  TfrmModalModuleBase form(info, akView);
  form.HelpKeyword = "FundDetail";
  EXPECT_EQ(form.FormType, ftNormal);
  EXPECT_TRUE(form.isWindow());
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowContextHelpButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form.pnlControl->height(), 44);
  EXPECT_EQ(form.btnClose->text(), QStringLiteral("关闭(&X)"));
  EXPECT_EQ(Pages()->count(), 0);

  QString help;
  OnNextModal([&](QWidget* w) {
    EXPECT_EQ(w, &form);
    QEvent whatsThis(QEvent::EnterWhatsThisMode);
    QCoreApplication::sendEvent(&form, &whatsThis);
    if (QWidget* window = ky::HelpWindow())
      if (auto* browser = window->findChild<QTextBrowser*>()) help = browser->toPlainText();
    if (ky::HelpWindow()) ky::HelpWindow()->close();
    form.btnClose->click();
  });
  EXPECT_EQ(form.exec(), int(QDialog::Rejected));
  EXPECT_EQ(help, QStringLiteral("基金产品详情帮助"));
  ky::SetApplicationHelpFile("");
}

// Presses Cancel of the progress window once the load has reported
// aAfter records, as a user's click would arrive between two records.
class CancellingProgress : public IKyProgress {
public:
  explicit CancellingProgress(int aAfter) : FAfter(aAfter) {}
  int Update(const std::string& aMessage, bool& aCancel, std::string& aErrMsg, int aStep) override {
    if (++Calls == FAfter) QTest::mouseClick(frmProcess->btnCancel, Qt::LeftButton);
    return FWindow.Update(aMessage, aCancel, aErrMsg, aStep);
  }
  int Calls = 0;

private:
  int FAfter;
  ky::ProcessWindowProgress FWindow;
};

TEST_F(FormBaseTest, ProgressWindowCancelledWhileATableLoads) {
  TestDockForm* form = Open("5860800", "基金申购");
  std::string text = "ACC_NO|ACC_NAME|";
  const int records = 400;
  for (int i = 0; i < records; ++i) text += "62220" + std::to_string(i) + "|户名" + std::to_string(i) + "|";

  TKyStrQuery table;
  table.LoadFromString("ACC_NO|ACC_NAME|1|甲|", 2, 1);
  std::string error;
  ASSERT_EQ(KyMessageProcessInit(form, "正在加载账户信息，请稍候...", error, false, true, records, 0, true), 0) << error;
  ASSERT_NE(frmProcess, nullptr);
  EXPECT_FALSE(form->isEnabled());
  EXPECT_TRUE(frmProcess->btnCancel->isEnabled());

  CancellingProgress progress(150);
  bool cancelled = false;
  EXPECT_EQ(table.LoadFromString(text, 2, records, &progress, true, cancelled), 0);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(progress.Calls, 150); // the loader stops at the record the click came in
  EXPECT_EQ(table.RecordCount(), 0);
  // The window stays up until its owner frees it; the bar shows how far it got.
  ASSERT_NE(frmProcess, nullptr);
  EXPECT_TRUE(frmProcess->isVisible());
  EXPECT_TRUE(frmProcess->CancelRequested);
  EXPECT_GT(frmProcess->pbProcess->value(), 0);
  EXPECT_LT(frmProcess->pbProcess->value(), records);
  EXPECT_EQ(KyMessageProcessFree(error), 0) << error;
  EXPECT_EQ(frmProcess, nullptr);
  EXPECT_TRUE(form->isEnabled());
}

} // namespace
