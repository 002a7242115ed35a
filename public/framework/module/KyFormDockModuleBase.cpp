/*
 * Builds the toolbar of a docked module form and routes each of its actions to a virtual Exec
 * handler that derived forms override. Every handler runs through a guard that refuses while this
 * form or the module host is busy, marks the form busy during the call and turns exceptions into
 * an error message. The work-flow actions submit the current trade through SubmitFlowAction, which
 * sets ActionFailed. On success FlowClick reads the serial number and status from the head of
 * XMLDoc, reports them, and triggers the close action once the busy mark is gone. ReSendFormData
 * saves, compresses and uploads the form's screen data, removing its temporary files.
 */
#include "KyFormDockModuleBase.h"

#include "KyArchive.h"
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KyFormFlowInfoView.h"
#include "KyFormComment.h"
#include "KyFormGlobals.h"
#include "KyFormSet.h"
#include "KyHelp.h"
#include "KyMessage.h"
#include "KyModuleHost.h"
#include "KyModuleLookup.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyWindowMessages.h"
#include "KyXMLDoc.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>
#include <functional>

TfrmDockModuleBase::TfrmDockModuleBase(const TModuleInfo& aModuleInfo, TActionKind aActionKind)
    : TfrmModuleBase(aModuleInfo, aActionKind) {
  setWindowTitle(QStringLiteral("停靠模块基类窗体"));
  // The toolbar sits in its own widget, inserted at the top of the form's layout and stretched
  // across it.
  tbDockControl = new QWidget(this);
  tbDockControl->setObjectName(QStringLiteral("tbDockControl"));
  auto* dock = new QHBoxLayout(tbDockControl);
  dock->setContentsMargins(0, 0, 0, 0);
  tbControl = new QToolBar(QStringLiteral("工具栏"), tbDockControl);
  tbControl->setObjectName(QStringLiteral("tbControl"));
  tbControl->setMovable(false);
  tbControl->setFloatable(false);
  tbControl->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tbControl->setIconSize(QSize(16, 16));
  dock->addWidget(tbControl, 1);
  FormLayout()->insertWidget(0, tbDockControl);

  // The integer is the image index in imlControl16 and the bool the initial visibility; the undo
  // and both return buttons share Alt+U.
  tbnAdd = AddButton("tbnAdd", QStringLiteral("增加(&A)"), {}, 0, true, Qt::Key_A);
  tbnEdit = AddButton("tbnEdit", QStringLiteral("修改(&M)"), {}, 1, true, Qt::Key_M);
  tbnDelete = AddButton("tbnDelete", QStringLiteral("注销(&D)"), {}, 2, true, Qt::Key_D);
  tbnImport = AddButton("tbnImport", QStringLiteral("导入(&I)"), {}, 23, false, Qt::Key_I);
  tbsEdit = AddSeparator("tbsEdit", true);
  tbnSubmit = AddButton("tbnSubmit", QStringLiteral("提交(&S)"), {}, 12, true, Qt::Key_S);
  tbnUndo = AddButton("tbnUndo", QStringLiteral("撤回(&U)"), QStringLiteral("经办退回"), 16, false, Qt::Key_U);
  tbnCheck = AddButton("tbnCheck", QStringLiteral("复核(&C)"), QStringLiteral("复核通过"), 15, true, Qt::Key_C);
  tbnUnCheck = AddButton("tbnUnCheck", QStringLiteral("退回(&U)"), QStringLiteral("复核退回"), 16, true, Qt::Key_U);
  tbnAuditing = AddButton("tbnAuditing", QStringLiteral("审批(&B)"), QStringLiteral("审批通过"), 17, true, Qt::Key_B);
  tbnUnAuditing =
      AddButton("tbnUnAuditing", QStringLiteral("退回(&U)"), QStringLiteral("审批退回"), 18, true, Qt::Key_U);
  tbnAbort = AddButton("tbnAbort", QStringLiteral("作废(&L)"), {}, 2, false, Qt::Key_L);
  tbsSubmit = AddSeparator("tbsSubmit", true);
  tbnVoucher = AddButton("tbnVoucher", QStringLiteral("凭证(&Z)"), {}, 39, false, Qt::Key_Z);
  tbnFlow = AddButton("tbnFlow", QStringLiteral("流程(&F)"), {}, 38, false, Qt::Key_F);
  tbsFlow = AddSeparator("tbsFlow", false);
  tbnQuery = AddButton("tbnQuery", QStringLiteral("查询(&Q)"), {}, 6, true, Qt::Key_Q);
  tbsQuery = AddSeparator("tbsQuery", true);
  tbnPrint = AddButton("tbnPrint", QStringLiteral("打印(&P)"), {}, 7, true, Qt::Key_P);
  tbnExport = AddButton("tbnExport", QStringLiteral("导出(&E)"), {}, 24, false, Qt::Key_E);
  tbnDisplay = AddButton("tbnDisplay", QStringLiteral("显示(&V)"), {}, 8, true, Qt::Key_V);
  tbsHelp = AddSeparator("tbsHelp", true);
  tbnHelp = AddButton("tbnHelp", QStringLiteral("帮助(&H)"), {}, 9, true, Qt::Key_H);
  tbnClose = AddButton("tbnClose", QStringLiteral("关闭(&X)"), {}, 10, true, Qt::Key_X);

  using F = TfrmDockModuleBase;
  // Connects an action to a handler through Guarded; the member pointer dispatches virtually, so a
  // derived form's override runs.
  auto guarded = [this](QAction* aButton, void (F::*aExec)(QObject*)) {
    connect(aButton, &QAction::triggered, this, [this, aButton, aExec] { Guarded(aExec, aButton); });
  };
  guarded(tbnAdd, &F::ExecAddClick);
  guarded(tbnEdit, &F::ExecEditClick);
  guarded(tbnDelete, &F::ExecDeleteClick);
  guarded(tbnImport, &F::ExecImportClick);
  guarded(tbnSubmit, &F::ExecSubmitClick);
  guarded(tbnVoucher, &F::ExecVoucherClick);
  guarded(tbnFlow, &F::ExecFlowClick);
  guarded(tbnQuery, &F::ExecQueryClick);
  guarded(tbnPrint, &F::ExecPrintClick);
  guarded(tbnExport, &F::ExecExportClick);
  guarded(tbnDisplay, &F::ExecDisplayClick);
  guarded(tbnHelp, &F::ExecHelpClick);
  // Undo, the two returns and the void each report with their own message format, and only the
  // void clears DataChanged.
  connect(tbnUndo, &QAction::triggered, this,
          [this] { ReportedFlowClick(&F::ExecUndoClick, tbnUndo, "%s撤回成功！\r\n\r\n流水号：%s，交易状态：%s", false); });
  connect(tbnUnCheck, &QAction::triggered, this, [this] {
    ReportedFlowClick(&F::ExecUnCheckClick, tbnUnCheck, "%s退回成功！\r\n\r\n流水号：%s，交易状态：%s", false);
  });
  connect(tbnUnAuditing, &QAction::triggered, this, [this] {
    ReportedFlowClick(&F::ExecUnAuditingClick, tbnUnAuditing, "%s退回成功！\r\n\r\n流水号：%s，交易状态：%s", false);
  });
  connect(tbnAbort, &QAction::triggered, this, [this] {
    ReportedFlowClick(&F::ExecAbortClick, tbnAbort, "%s作废成功！\r\n\r\n流水号：%s，交易状态：%s", true);
  });
  // Check and approval choose between a voucher question and a plain report by the returned
  // status.
  connect(tbnCheck, &QAction::triggered, this, [this] { ApprovedFlowClick(&F::ExecCheckClick, tbnCheck); });
  connect(tbnAuditing, &QAction::triggered, this, [this] { ApprovedFlowClick(&F::ExecAuditingClick, tbnAuditing); });
  connect(tbnClose, &QAction::triggered, this, [this] { tbnCloseClick(); });
}

TfrmDockModuleBase::TfrmDockModuleBase() : TfrmDockModuleBase(TModuleInfo{}, akView) {}

// Creates one toolbar action. The tooltip is aHint, or the caption without '&' when no hint is
// given, so "帮助(&H)" gives "帮助(H)"; the shortcut is Alt plus aMnemonic.
QAction* TfrmDockModuleBase::AddButton(const char* aName, const QString& aCaption, const QString& aHint, int aImage,
                                       bool aVisible, Qt::Key aMnemonic) {
  auto* action = new QAction(imlControl16(aImage), aCaption, this);
  action->setObjectName(QString::fromLatin1(aName));
  action->setIconText(aCaption);
  action->setToolTip(aHint.isEmpty() ? QString(aCaption).remove(QLatin1Char('&')) : aHint);
  action->setShortcut(QKeySequence(Qt::ALT | aMnemonic));
  // Several docked forms carry the same keys: each form answers its own.
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  action->setVisible(aVisible);
  tbControl->addAction(action);
  return action;
}

// Separators are actions too, so a form can show or hide a toolbar group through them.
QAction* TfrmDockModuleBase::AddSeparator(const char* aName, bool aVisible) {
  QAction* separator = tbControl->addSeparator();
  separator->setObjectName(QString::fromLatin1(aName));
  separator->setVisible(aVisible);
  return separator;
}

// Busy() is this form's own state; ModuleHost::IsBusy is the host's.
bool TfrmDockModuleBase::MayAct() const { return !Busy() && !ky::ModuleHost::IsBusy(); }

// BusyScope keeps the form busy until the handler returns, so MayAct ignores a second click or
// shortcut that arrives meanwhile.
void TfrmDockModuleBase::Guarded(void (TfrmDockModuleBase::*aExec)(QObject*), QObject* aSender) {
  if (!MayAct()) return;
  BusyScope busy(this);
  try {
    (this->*aExec)(aSender);
  } catch (const std::exception& e) {
    // A handler's exception stops here, as the application object would
    // report it: the event loop must not unwind.
    KyMessageError(e.what(), "");
  }
}

// Returns with no report and no close when the handler sets ActionFailed or throws.
void TfrmDockModuleBase::FlowClick(void (TfrmDockModuleBase::*aExec)(QObject*), QObject* aSender,
                                   const std::function<void(const std::string&, const std::string&)>& aReport) {
  if (!MayAct()) return;
  {
    BusyScope busy(this);
    try {
      (this->*aExec)(aSender);
      if (ActionFailed) return;
      aReport(XMLDoc->GetChildNodeText("head", "serial_no"), XMLDoc->GetChildNodeText("head", "jnl_stat"));
    } catch (const std::exception& e) {
      KyMessageError(e.what(), "");
      return;
    }
  }
  // Busy is clear again: the close is not refused.
  tbnClose->trigger();
}

void TfrmDockModuleBase::ReportedFlowClick(void (TfrmDockModuleBase::*aExec)(QObject*), QObject* aSender,
                                           const char* aFormat, bool aClearsData) {
  // The report runs synchronously inside FlowClick, so the references it captures are still alive.
  // It fills aFormat with the module name, the serial number and the status name.
  FlowClick(aExec, aSender, [&](const std::string& aSerial, const std::string& aStatCode) {
    const std::string stat = KyGetTradeStatName(aStatCode);
    KyMessageInformation(ky::Format(aFormat, ModuleInfo.ModuleName.c_str(), aSerial.c_str(), stat.c_str()));
    if (aClearsData) DataChanged = false;
  });
}

void TfrmDockModuleBase::ApprovedFlowClick(void (TfrmDockModuleBase::*aExec)(QObject*), QObject* aSender) {
  FlowClick(aExec, aSender, [&](const std::string& aSerial, const std::string& aStatCode) {
    const std::string stat = KyGetTradeStatName(aStatCode);
    const char* name = ModuleInfo.ModuleName.c_str();
    if (aStatCode == "9") ReSendFormData(false);
    // Status "9" with a voucher required asks whether to print, and a yes calls ExecVoucherClick
    // directly inside the busy scope. Every other case, including "9" without a voucher, gets the
    // plain success message.
    if (aStatCode == "9" && KyIsNeedPrintVoucher(ModuleInfo.ModuleCode)) {
      if (KyMessageQuestion(ky::Format("%s提交成功，是否打印凭证？\r\n\r\n流水号：%s，交易状态：%s", name, aSerial.c_str(),
                                       stat.c_str())) == mrYes)
        ExecVoucherClick(nullptr);
    } else {
      KyMessageInformation(ky::Format("%s成功！\r\n\r\n流水号：%s，交易状态：%s", name, aSerial.c_str(), stat.c_str()));
    }
  });
}

// Unlike the other actions, close runs with only the MayAct check: no BusyScope and no exception
// catch.
void TfrmDockModuleBase::tbnCloseClick() {
  if (MayAct()) ExecCloseClick(tbnClose);
}

void TfrmDockModuleBase::ChangeDockControl(bool aEnabled) { tbControl->setEnabled(aEnabled); }

void TfrmDockModuleBase::ReSendFormData(bool aUpload) {
  // Only an explicit upload request does anything.
  if (!aUpload) return;
  // The file is named as the submission named it: the request number of
  // the form's own trade, or the trade's form-data file for a check or an
  // approval (what its entry uploaded).
  std::string name = (ActionKind == akVerify || ActionKind == akAuditing)
                         ? TradeSerialInfo.FormDataFile
                         : ky::Trim(XMLDoc->GetChildNodeText("head", "req_no"));
  // The name must be a plain file name before it is used in the temp and remote paths.
  if (!ky::IsPlainFileName(name)) {
    KyMessageError("生成界面数据文件出错！", ky::Format("文件名：%s", name.c_str()));
    return;
  }
  std::string error;
  if (KySaveFormDataToXML(this, name, error) != 0) {
    KyMessageError("生成界面数据文件出错！", error);
    return;
  }
  // Adds ".xml" unless the name already ends with it in any letter case: "R001" becomes
  // "R001.xml", while "a.XML" stays as it is.
  const std::string xmlName = ky::SameTextAZ(name.size() >= 4 ? name.substr(name.size() - 4) : "", ".xml")
                                  ? name
                                  : name + ".xml";
  const std::string xmlFile = KyGetTempPath() + xmlName;
  const std::string gzFile = xmlFile + ".gz";
  std::error_code ec;
  bool compressed = false;
  try {
    compressed = KyCompressFile(xmlFile, gzFile);
    // A false result without an exception leaves no detail text.
    if (!compressed) error.clear();
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The XML file is removed whether or not compression worked; the error_code overload keeps a
  // failed removal from throwing.
  std::filesystem::remove(xmlFile, ec);
  if (!compressed) {
    std::filesystem::remove(gzFile, ec);
    KyMessageError("压缩界面数据文件出错！", error);
    return;
  }
  int rc = -1;
  try {
    // Uploads under the remote path with the same name plus ".gz"; the local archive is removed
    // afterwards whatever the result.
    rc = KySendFile(KyGetRemotePath() + xmlName + ".gz", gzFile, error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  std::filesystem::remove(gzFile, ec);
  if (rc != 0) KyMessageError("上传界面数据文件出错！", error);
}

// The entry and view handlers do nothing here; the toolbar reaches them through Guarded.
void TfrmDockModuleBase::ExecAddClick(QObject*) {}
void TfrmDockModuleBase::ExecEditClick(QObject*) {}
void TfrmDockModuleBase::ExecDeleteClick(QObject*) {}
void TfrmDockModuleBase::ExecImportClick(QObject*) {}
void TfrmDockModuleBase::ExecSubmitClick(QObject*) {}
void TfrmDockModuleBase::ExecVoucherClick(QObject*) {}
void TfrmDockModuleBase::ExecQueryClick(QObject*) {}
void TfrmDockModuleBase::ExecPrintClick(QObject*) {}
void TfrmDockModuleBase::ExecExportClick(QObject*) {}
void TfrmDockModuleBase::ExecDisplayClick(QObject*) {}

// Each work-flow handler submits its own action kind, and FlowClick reads ActionFailed afterwards.
void TfrmDockModuleBase::ExecUndoClick(QObject*) { SubmitFlowAction(akUndo); }
void TfrmDockModuleBase::ExecCheckClick(QObject*) { SubmitFlowAction(akVerify); }
void TfrmDockModuleBase::ExecUnCheckClick(QObject*) { SubmitFlowAction(akUnVerify); }
void TfrmDockModuleBase::ExecAuditingClick(QObject*) { SubmitFlowAction(akAuditing); }
void TfrmDockModuleBase::ExecUnAuditingClick(QObject*) { SubmitFlowAction(akUnAuditing); }
void TfrmDockModuleBase::ExecAbortClick(QObject*) { SubmitFlowAction(akAbort); }

void TfrmDockModuleBase::ExecFlowClick(QObject*) { KyLoadFlowInfoView(TradeSerialInfo); }

void TfrmDockModuleBase::ExecHelpClick(QObject*) { KyShowHelp(HelpKeyword); }

// Only a docked form looks for a host through its sheet. The close request is posted, so the page
// goes only after the current handler returns.
void TfrmDockModuleBase::ExecCloseClick(QObject*) {
  ky::ModuleHost* host = FormType == ftDock ? ky::ModuleHost::Of(ModuleInfo.DockSheet) : nullptr;
  if (!host) {
    close();
    return;
  }
  QCoreApplication::postEvent(host, new ky::CloseModuleEvent(ModuleInfo.DockSheet));
}

void TfrmDockModuleBase::SubmitFlowAction(TActionKind aKind) {
  // Cleared first so that a previous failure does not stop this action's report.
  ActionFailed = false;
  std::string comment;
  // A negative result from the comment step ends the action before anything is submitted.
  if (KyLoadComment(aKind, comment) < 0) {
    ActionFailed = true;
    return;
  }
  std::string message, detail;
  if (KySubmitTrade(XMLDoc, TradeSerialInfo, aKind, comment, message, detail) < 0) {
    KyMessageError(message, detail);
    ActionFailed = true;
  }
  // The to-do status is refreshed after every submission attempt, failed or not.
  KyUpdateTodoTaskStatus(TradeSerialInfo);
}

// Goes through the close action, so the close is refused while the form or the host is busy.
void TfrmDockModuleBase::CloseAfterInitError() { tbnClose->trigger(); }

bool TfrmDockModuleBase::event(QEvent* aEvent) {
  // The dock-control message is handled and consumed here; every other event goes to the base
  // form.
  if (aEvent->type() == WM_DOCKCONTROLCHANGE) {
    ChangeDockControl(static_cast<ky::DockControlChangeEvent*>(aEvent)->Active);
    return true;
  }
  return TfrmModuleBase::event(aEvent);
}
