/*
 * Builds the account query form, a docked module page with a conditions panel over a result grid.
 * The constructor creates the widgets once into pnlData. Init runs the inherited Init, hides the
 * entry and work-flow buttons, makes the two condition inputs editable, and fills the account
 * combo box from trade 200014. A query sends the same trade with the trimmed conditions and fills
 * the grid from StrQuery. Every input edit sets DataChanged through FormChange, and a successful
 * query clears it. LoadReferenceQuery opens the form in a new page of the current module host.
 */
#include "KyFormReferenceQuery.h"

#include "KyEnvelope.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyModuleHost.h"
#include "KyQtText.h"
#include "KyStrQuery.h"
#include "KyXMLDoc.h"
#include "RzComboBox.h"
#include "RzEdit.h"
#include "RzPanel.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The answer's fields the grid shows, with their captions.
struct Column {
  // Name of the answer field that ShowResult reads for this column.
  const char* Field;
  const char* Caption;
  int Width;
};
// The array's order is the grid's column order, and its size is the column count used in
// BuildControls and ShowResult.
constexpr Column kColumns[] = {
    {"acno", "账号", 150},        {"acname", "户名", 220},   {"cur_code", "币种", 60},
    {"corp_cn_name", "所属企业", 200}, {"acno_stat", "状态", 60}, {"bank_no", "开户行", 80},
};

// The characters the account name refuses (they would break the request).
const QString kRefusedChars = QStringLiteral("&\"<>[]|/");

} // namespace

TfrmReferenceQuery::TfrmReferenceQuery(const TModuleInfo& aModuleInfo, TActionKind aActionKind)
    : TfrmDockModuleBase(aModuleInfo, aActionKind) {
  setObjectName(QStringLiteral("frmReferenceQuery"));
  setWindowTitle(QStringLiteral("账户查询"));
  BuildControls();
}

void TfrmReferenceQuery::BuildControls() {
  // pnlData comes from the base form, so every widget below sits inside the base's data area.
  auto* column = new QVBoxLayout(pnlData);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(6);

  pnlCondition = new TRzPanel(pnlData);
  pnlCondition->setObjectName(QStringLiteral("pnlCondition"));
  auto* conditions = new QGridLayout(pnlCondition);
  conditions->setContentsMargins(4, 4, 4, 4);
  conditions->setHorizontalSpacing(8);
  lblAccNo = new QLabel(QStringLiteral("账    号:"), pnlCondition);
  lblAccNo->setObjectName(QStringLiteral("lblAccNo"));
  cbbAccNo = new TRzComboBox(pnlCondition);
  cbbAccNo->setObjectName(QStringLiteral("cbbAccNo"));
  cbbAccNo->setEditable(true);
  cbbAccNo->SetLimitType(ltInLimit);
  cbbAccNo->SetLimitText(QStringLiteral("0123456789"));
  cbbAccNo->setMinimumWidth(200);
  lblAccName = new QLabel(QStringLiteral("户    名:"), pnlCondition);
  lblAccName->setObjectName(QStringLiteral("lblAccName"));
  edtAccName = new TRzEdit(pnlCondition);
  edtAccName->setObjectName(QStringLiteral("edtAccName"));
  edtAccName->SetLimitType(ltNotInLimit);
  // The name edit takes the not-in-limit type with the refused set, so these characters are kept
  // out of the request body.
  edtAccName->SetLimitText(kRefusedChars);
  edtAccName->setMaxLength(60);
  conditions->addWidget(lblAccNo, 0, 0);
  conditions->addWidget(cbbAccNo, 0, 1);
  conditions->addWidget(lblAccName, 0, 2);
  conditions->addWidget(edtAccName, 0, 3);
  conditions->setColumnStretch(3, 1);
  column->addWidget(pnlCondition);

  // The grid starts with no rows; only ShowResult sets the row count.
  grdList = new QTableWidget(0, int(std::size(kColumns)), pnlData);
  grdList->setObjectName(QStringLiteral("grdList"));
  grdList->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdList->setSelectionMode(QAbstractItemView::SingleSelection);
  grdList->verticalHeader()->setDefaultSectionSize(22);
  for (int c = 0; c < int(std::size(kColumns)); ++c) {
    grdList->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(kColumns[c].Caption)));
    grdList->setColumnWidth(c, kColumns[c].Width);
  }
  grdList->horizontalHeader()->setStretchLastSection(true);
  column->addWidget(grdList, 1);
  lblCount = new QLabel(pnlData);
  lblCount->setObjectName(QStringLiteral("lblCount"));
  column->addWidget(lblCount);

  // One change handler for every input.
  connect(cbbAccNo, &QComboBox::currentTextChanged, this, [this] { FormChange(); });
  // textEdited fires only for user typing, so text set by code does not mark the form as changed
  // through this edit.
  connect(edtAccName, &QLineEdit::textEdited, this, [this] { FormChange(); });
}

QString TfrmReferenceQuery::Init() {
  // The inherited Init runs first. Its error goes to StartInitFailure, and the same text is
  // returned.
  QString error = TfrmDockModuleBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  HelpKeyword = "AccountQuery";
  FormSetKey = "KyFormReferenceQuery";
  // A query form: the entry and work-flow buttons go.
  for (QAction* button : {tbnAdd, tbnEdit, tbnDelete, tbsEdit, tbnSubmit, tbnCheck, tbnUnCheck, tbnAuditing,
                          tbnUnAuditing, tbsSubmit, tbnPrint, tbnDisplay})
    button->setVisible(false);
  // The conditions are what the user changes here.
  ky::SetControlReadOnly(cbbAccNo, false);
  ky::SetControlReadOnly(edtAccName, false);
  // Accounts load only after the inputs are made editable. A load error takes the same failure
  // path as the inherited Init.
  error = LoadAccounts();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  lblCount->setText(QStringLiteral("共 0 条记录"));
  cbbAccNo->setFocus();
  return {};
}

QString TfrmReferenceQuery::LoadAccounts() {
  std::string message, detail;
  // Each request rebuilds the head in XMLDoc, so nothing from an earlier request stays in it.
  if (KyInitXMLHead(XMLDoc, message) != 0) return ky::Q(message);
  // This is the trade the query uses too, here with an empty body, so it answers with every
  // account the corporation can see.
  XMLDoc->UpdateChildNodeText("head", "tr_code", "200014");
  if (KySubmitTrade(XMLDoc, StrQuery, message, detail, nullptr, false, nullptr, nullptr) != 0)
    return ky::Q(detail.empty() ? message : message + "\n" + detail);
  cbbAccNo->ClearItems();
  // The empty first item, selected at the end, lets a query run with no account condition.
  cbbAccNo->AddItemValue(QString(), QString());
  // StrQuery records are 1-based. An account number that appears in several records is added only
  // once, because findText finds it after the first.
  for (int r = 1; r <= StrQuery->RecordCount(); ++r) {
    const QString acno = ky::Q(StrQuery->GetFieldValue("acno", r));
    if (cbbAccNo->findText(acno) < 0) cbbAccNo->AddItemValue(acno, acno);
  }
  cbbAccNo->setCurrentIndex(0);
  return {};
}

void TfrmReferenceQuery::ExecQueryClick(QObject* aSender) {
  // The inherited body runs first, as in every Exec* override.
  TfrmDockModuleBase::ExecQueryClick(aSender);
  std::string message, detail;
  if (KyInitXMLHead(XMLDoc, message) != 0) {
    KyMessageError("查询账户信息出错！", message);
    return;
  }
  XMLDoc->UpdateChildNodeText("head", "tr_code", "200014");
  // Both conditions are trimmed and always appended, even when empty.
  XMLDoc->AppendChildNode("body", "acno", ky::S(cbbAccNo->currentText().trimmed()));
  XMLDoc->AppendChildNode("body", "acname", ky::S(edtAccName->text().trimmed()));
  std::string error;
  // The progress window is opened before the submit and freed right after it, whether the trade
  // succeeds or fails.
  KyMessageProcessInit(this, "正在查询账户信息，请稍候...", error);
  ky::ProcessWindowProgress progress;
  const int rc = KySubmitTrade(XMLDoc, StrQuery, message, detail, nullptr, false, nullptr, &progress);
  KyMessageProcessFree(error);
  if (rc != 0) {
    KyMessageError(message, detail);
    return;
  }
  ShowResult();
  // DataChanged is cleared only after a successful query. A failure returns before this line and
  // leaves the flag as it was.
  DataChanged = false;
}

void TfrmReferenceQuery::ShowResult() {
  // Setting the row count to zero first discards the items of the previous answer before the new
  // rows are created.
  grdList->setRowCount(0);
  const int rows = StrQuery->RecordCount();
  grdList->setRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < int(std::size(kColumns)); ++c)
      grdList->setItem(r, c, new QTableWidgetItem(ky::Q(StrQuery->GetFieldValue(kColumns[c].Field, r + 1))));
  // The first row is selected only when the answer has rows.
  if (rows > 0) grdList->selectRow(0);
  lblCount->setText(QStringLiteral("共 %1 条记录").arg(rows));
}

void TfrmReferenceQuery::FormChange() { DataChanged = true; }

int LoadReferenceQuery(const TModuleInfo& aModuleInfo) {
  ky::ModuleHost* host = ky::ModuleHost::Current();
  // With no current host there is no page to dock into: one error dialog, -1, and no form is
  // created.
  if (!host) {
    KyMessageError("加载账户查询窗体出错！", "没有可停靠的页面");
    return -1;
  }
  ky::ModuleSheet* sheet = host->NewSheet(aModuleInfo);
  // The form takes the ModuleInfo kept by the new sheet, not the caller's argument, and opens in
  // query mode.
  auto* form = new TfrmReferenceQuery(*sheet->ModuleInfo(), akQuery);
  form->show();
  return 0;
}
