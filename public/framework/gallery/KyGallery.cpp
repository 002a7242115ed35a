// Shows the shared dialogs, the progress window and the reference forms one
// after the other, or, with "--shots <dir>", grabs each of them into a PNG
// file in <dir>/<colour scheme>/ for each of the six schemes and ends. The
// docked form queries a bank of its own (KyBankSim in this process).
#include "KyFormComment.h"
#include "KyFormError.h"
#include "KyFormFunction.h"
#include "KyFormModalModuleBase.h"
#include "KyFormProcess.h"
#include "KyFormQuestion.h"
#include "KyFormReferenceQuery.h"
#include "KyGalleryBank.h"
#include "KyGalleryModal.h"
#include "KyHelp.h"
#include "KyMessage.h"
#include "KyModuleHost.h"
#include "KyPassEdit.h"
#include "KySkinScheme.h"
#include "KySoftKeyboard.h"
#include "KySysPath.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>

namespace {

// Multi-line question text shared by the screenshot run and the interactive "询问" button.
const char* kTrade = "基金申购提交成功！\r\n\r\n流水号：20261213000123，交易状态：待复核";

// The forms' own widgets on one small form: a restricted edit, a combo box
// with codes, the password edit with its soft keyboard, and the buttons of
// the form functions.
QWidget* WidgetsForm() {
  auto* form = new QWidget;
  // Closing the form deletes it. The screenshot run relies on this when it calls close.
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->setWindowTitle(QStringLiteral("表单控件"));
  auto* layout = new QFormLayout(form);
  auto* edtName = new TRzEdit;
  edtName->setObjectName(QStringLiteral("edtName"));
  edtName->SetLimitType(ltNotInLimit);
  edtName->SetLimitText(QStringLiteral("&\"<>[]|/"));
  edtName->setPlaceholderText(QStringLiteral("不接受 &\"<>[]|/"));
  layout->addRow(QStringLiteral("户名:"), edtName);
  auto* cbbCurr = new TRzComboBox;
  cbbCurr->SetItemShowAll(true);
  cbbCurr->SetItemAllText(QStringLiteral("全部"));
  cbbCurr->SetItemShowCode(true);
  cbbCurr->FillCodeItems({{"01", "人民币"}, {"13", "港币"}, {"14", "美元"}});
  auto* lblValue = new QLabel;
  // After every selection change the label shows what Value returns for the selected item.
  QObject::connect(cbbCurr, &QComboBox::currentIndexChanged, lblValue,
                   [cbbCurr, lblValue] { lblValue->setText(QStringLiteral("代码: ") + cbbCurr->Value()); });
  layout->addRow(QStringLiteral("币种:"), cbbCurr);
  layout->addRow(QString(), lblValue);
  auto* edtPass = new TKyPassEdit;
  edtPass->setObjectName(QStringLiteral("edtPass"));
  // The password edit is limited to this character set and forced onto the soft keyboard.
  edtPass->SetLimitText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 `~!@#$%^&*()_+|-=\\{}[]:\";'<>?,./"));
  edtPass->SetMustUseSoftKeyboard(true);
  layout->addRow(QStringLiteral("用户密码:"), edtPass);
  auto* buttons = new QHBoxLayout;
  // The lambda captures the buttons layout by reference, so it is used only while this function
  // builds the form.
  auto add = [&](const QString& aCaption, std::function<void()> aAction) {
    auto* button = new QPushButton(aCaption);
    QObject::connect(button, &QPushButton::clicked, aAction);
    buttons->addWidget(button);
  };
  add(QStringLiteral("清空"), [form] { KyClearFormData(form); });
  // Makes every control of the form read-only, using the clInfoBk colour.
  add(QStringLiteral("只读"), [form] { KyInitFormControlReadOnly(form, clInfoBk); });
  // Undoes the read-only state for the three inputs only.
  add(QStringLiteral("编辑"), [edtName, cbbCurr, edtPass] {
    for (QWidget* input : std::initializer_list<QWidget*>{edtName, cbbCurr, edtPass})
      ky::SetControlReadOnly(input, false);
  });
  add(QStringLiteral("帮助"), [] {
    // The help file path is set just before the help is shown, so this button works without any
    // earlier help setup.
    ky::SetApplicationHelpFile(KyGetHelpPath() + "CorpConsole.chm");
    KyShowHelp("SystemLogin");
  });
  layout->addRow(buttons);
  ky::InstallEnterToTab(form);
  return form;
}

// A console-like main window: the module page control inside its layouts,
// with the page host attached, and two pages of the reference form.
QMainWindow* ModuleHostWindow() {
  auto* window = new QMainWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("业务窗口"));
  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  auto* pages = new QTabWidget;
  pages->setObjectName(QStringLiteral("pcBusiness"));
  column->addWidget(pages);
  window->setCentralWidget(central);
  // The page host is attached to the tab widget before any page is loaded, because
  // LoadReferenceQuery finds its host through ModuleHost::Current.
  new ky::ModuleHost(pages);
  window->resize(860, 520);
  window->show();
  // Two pages share the module code and differ only in ModuleKey.
  for (const char* key : {"1", "2"}) {
    TModuleInfo info;
    info.ModuleCode = "2000140";
    info.ModuleName = "账户查询";
    info.ModuleKey = key;
    LoadReferenceQuery(info);
  }
  return window;
}

// A modal module form: the product detail's frame with its close button.
class DemoModalForm : public TfrmModalModuleBase {
public:
  // The four read-only edits are built once in the constructor. Init fills them in the same order.
  DemoModalForm() {
    setWindowTitle(QStringLiteral("基金产品详情"));
    resize(478, 300);
    auto* fields = new QFormLayout(pnlData);
    fields->setContentsMargins(16, 16, 16, 16);
    for (const char* label : {"基金代码:", "基金名称:", "基金净值:", "基金管理人:"}) {
      auto* edit = new QLineEdit(pnlData);
      edit->setReadOnly(true);
      fields->addRow(QString::fromUtf8(label), edit);
      FEdits.push_back(edit);
    }
  }
  // The inherited Init runs first, and its error is returned before any field is filled.
  QString Init() override {
    const QString error = TfrmModalModuleBase::Init();
    if (!error.isEmpty()) return error;
    const char* values[] = {"900101", "晨星稳健增长混合", "1.2350", "晨星基金管理有限公司"};
    // values has exactly four entries, matching the four edits the constructor adds.
    for (size_t i = 0; i < FEdits.size(); ++i) FEdits[i]->setText(QString::fromUtf8(values[i]));
    return {};
  }

private:
  std::vector<QLineEdit*> FEdits;
};

// Grabs the next modal dialog into aFile once it is up, then closes it.
void ShotWhenShown(const QString& aFile) {
  // The callback must be registered before the blocking call that opens the dialog, which is why
  // every ShotWhenShown call comes just before its message call.
  ky::OnNextModalShown([aFile](QWidget* w) {
    // Pending events are processed so the dialog is laid out and painted before it is grabbed.
    QApplication::processEvents();
    w->grab().save(aFile);
    std::printf("%s\n", qPrintable(aFile));
    // The queued reject is delivered from the event loop and closes the dialog, so the blocking
    // message call returns and the run moves on.
    QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
  });
}

int ShotsInScheme(const QString& aDir) {
  QDir().mkpath(aDir);
  ShotWhenShown(aDir + "/information.png");
  KyMessageInformation("交易数据已保存。<b>x</b> <img src=\"file:///etc/passwd\">");
  ShotWhenShown(aDir + "/question.png");
  KyMessageQuestion(kTrade, 0);
  ShotWhenShown(aDir + "/questionex.png");
  KyMessageQuestionEx("界面数据已修改，是否提交？", 256);
  ShotWhenShown(aDir + "/error_expanded.png");
  KyMessageError("发送交易请求出错！", "连接服务器超时，错误原因：Connection timed out\r\n请检查网络设置。");
  std::string error;
  // The progress window is not modal, so it is driven and grabbed here directly rather than
  // through ShotWhenShown.
  KyMessageProcessInit(nullptr, "正在加载日志记录，请稍候...", error, false, true, 100, 0, true);
  bool cancel = false;
  KyMessageProcessUpdate("正在加载日志记录(37/100)，请稍候...", cancel, error, 37);
  QApplication::processEvents();
  // frmProcess exists only between KyMessageProcessInit and KyMessageProcessFree, so the grab has
  // to come before the free.
  frmProcess->grab().save(aDir + "/process.png");
  std::printf("%s\n", qPrintable(aDir + "/process.png"));
  KyMessageProcessFree(error);

  QWidget* form = WidgetsForm();
  form->show();
  auto* pass = form->findChild<TKyPassEdit*>(QStringLiteral("edtPass"));
  // A password is set so the shot shows a filled edit.
  pass->SetPassWord("Abc123");
  QApplication::processEvents();
  form->grab().save(aDir + "/widgets.png");
  std::printf("%s\n", qPrintable(aDir + "/widgets.png"));
  // The soft keyboard is its own window, so it is grabbed separately from the form.
  pass->ShowSoftKeyboard();
  QApplication::processEvents();
  pass->SoftKeyboard()->grab().save(aDir + "/softkeyboard.png");
  std::printf("%s\n", qPrintable(aDir + "/softkeyboard.png"));
  // Closing also deletes the form because of WA_DeleteOnClose.
  form->close();

  QMainWindow* host = ModuleHostWindow();
  QApplication::processEvents();
  // The second page shows what a query brings.
  if (auto* pages = host->findChild<QTabWidget*>(QStringLiteral("pcBusiness")))
    if (auto* form = pages->currentWidget()->findChild<TfrmReferenceQuery*>()) form->tbnQuery->trigger();
  // Events are processed after the triggered query, so the grid is painted with the result before
  // the grab.
  QApplication::processEvents();
  host->grab().save(aDir + "/docked_form.png");
  std::printf("%s\n", qPrintable(aDir + "/docked_form.png"));
  // WA_DeleteOnClose deletes the window along with its host and pages.
  host->close();

  ShotWhenShown(aDir + "/modal_module.png");
  // The temporary form lives until exec returns, which happens when ShotWhenShown's queued reject
  // closes it.
  DemoModalForm().exec();

  ShotWhenShown(aDir + "/comment.png");
  std::string comment = "同意办理。";
  // The comment text is filled in beforehand, so the dialog is grabbed with text in it.
  KyLoadComment(akVerify, comment);
  return 0;
}

// Every window once per colour scheme, each scheme in a folder of its own.
int Shots(const QString& aDir) {
  // Schemes are visited in table order. The run stops at the first nonzero result and leaves the
  // last scheme active.
  for (int scheme = 0; scheme < kSkinSchemeCount; ++scheme) {
    KyChangeSkinScheme(TSkinScheme(scheme));
    // The folder is named after the scheme's entry in SkinSchemeNames, so each scheme's shots land
    // in their own folder.
    if (const int rc = ShotsInScheme(aDir + "/" + QString::fromUtf8(SkinSchemeNames[scheme])); rc != 0) return rc;
  }
  return 0;
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  std::unique_ptr<ky::GalleryBank> bank;
  // When the bank cannot start or log in, only a line goes to stderr and the gallery still runs,
  // with bank left null on a start failure.
  try {
    bank = std::make_unique<ky::GalleryBank>();
    std::string error;
    if (bank->LogIn("0001", error) != 0) std::fprintf(stderr, "KyGallery: login: %s\n", error.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "KyGallery: no bank: %s\n", e.what());
  }
  const QStringList args = app.arguments();
  // indexOf gives -1 when the flag is absent. For example, with arguments {"KyGallery", "--shots",
  // "out"}, shots is 1 and 2 < 3, so the run saves into "out".
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  // The screenshot run returns before any event loop starts, and the bank is destroyed on the way
  // out of main.
  if (shots > 0 && shots + 1 < args.size()) return Shots(args[shots + 1]);

  QWidget window;
  window.setWindowTitle(QStringLiteral("对话框样例"));
  auto* column = new QVBoxLayout(&window);
  auto add = [&](const QString& aCaption, std::function<void()> aAction) {
    auto* button = new QPushButton(aCaption);
    QObject::connect(button, &QPushButton::clicked, aAction);
    column->addWidget(button);
  };
  auto* result = new QLabel;
  add(QStringLiteral("提示"), [] { KyMessageInformation("交易数据已保存。"); });
  add(QStringLiteral("询问"), [result] { result->setNum(KyMessageQuestion(kTrade, 0)); });
  add(QStringLiteral("询问（默认否）"), [result] { result->setNum(KyMessageQuestion("确定要退出系统吗？", 256)); });
  add(QStringLiteral("询问（三键）"), [result] { result->setNum(KyMessageQuestionEx("界面数据已修改，是否提交？", 512)); });
  add(QStringLiteral("错误"), [] { KyMessageError("发送交易请求出错！", "连接服务器超时。"); });
  add(QStringLiteral("错误（无详细）"), [] { KyMessageError("发送交易请求出错！", " "); });
  add(QStringLiteral("进度"), [&window] {
    std::string error;
    bool cancel = false;
    KyMessageProcessInit(&window, "正在加载，请稍候...", error, false, true, 200, 0, true);
    // Each step waits 15 ms and advances by 1, so the 200 steps match the 200 given to
    // KyMessageProcessInit. The loop stops early once the update sets cancel.
    for (int i = 0; i < 200 && !cancel; ++i) {
      QThread::msleep(15);
      KyMessageProcessUpdate(QString("正在加载第%1条记录...").arg(i + 1).toStdString(), cancel, error, 1);
    }
    KyMessageProcessFree(error);
  });
  add(QStringLiteral("表单控件"), [] { WidgetsForm()->show(); });
  add(QStringLiteral("停靠模块窗体（参考）"), [] { ModuleHostWindow(); });
  add(QStringLiteral("模态模块窗体"), [] { DemoModalForm().exec(); });
  add(QStringLiteral("处理意见"), [result] {
    std::string comment;
    const int rc = KyLoadComment(akAbort, comment);
    result->setText(QString::number(rc) + QStringLiteral(" ") + QString::fromStdString(comment));
  });
  auto* schemes = new QComboBox;
  for (const char* name : SkinSchemeNames) schemes->addItem(QString::fromUtf8(name));
  // The index is set before the signal is connected, so startup does not send a scheme change.
  schemes->setCurrentIndex(gCurrSkinScheme);
  // The combo index is used as the scheme number, which holds because the items were added in
  // SkinSchemeNames order.
  QObject::connect(schemes, &QComboBox::currentIndexChanged, [](int i) { KyChangeSkinScheme(TSkinScheme(i)); });
  column->addWidget(schemes);
  column->addWidget(result);
  window.show();
  return app.exec();
}
