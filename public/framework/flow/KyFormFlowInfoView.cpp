/*
 * Shows a trade's flow records in a fixed-size dialog: five read-only boxes above a grid of
 * records, with Print and Close buttons below. The constructor only builds the widgets and grid
 * columns. When the form is first shown, Init fills the boxes from TradeSerialInfo and then runs
 * QueryData, which sends a request carrying kFlowTradeCode and loads the answer into grdList. Any
 * failure is passed to StartInitFailure, so the base form reports it and closes the view.
 * LoadFlowInfoView builds the view, copies the caller's record into it before it is shown, and
 * runs it modally through ky::RunModal.
 */
#include "KyFormFlowInfoView.h"

#include "KyDialogParts.h"
#include "KyEnvelope.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyModuleLookup.h"
#include "KyPrintReport.h"
#include "KyPubFunction.h"
#include "KyQtText.h"
#include "KyStrQuery.h"
#include "KyText.h"
#include "KyXMLDoc.h"
#include "NextGrid.h"
#include "RzEdit.h"
#include "RzPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmFlowInfoView* frmFlowInfoView = nullptr;

namespace {

// Written into the request head's tr_code field by QueryData to select the flow-record query.
constexpr char kFlowTradeCode[] = "200076";

// An empty aCodeType leaves FieldKeyValue empty, so the cell shows the field's raw value; a
// non-empty one is stored as the column's key value.
TNxColumn Column(const char* aName, const char* aCaption, const char* aField, int aWidth,
                 const char* aCodeType = "") {
  TNxColumn column;
  column.Name = QString::fromLatin1(aName);
  column.Header.Caption = QString::fromUtf8(aCaption);
  column.FieldName = QString::fromLatin1(aField);
  column.FieldKeyValue = QString::fromLatin1(aCodeType);
  column.Width = aWidth;
  return column;
}

// A code column behind a name column: never shown.
TNxColumn CodeColumn(const char* aName, const char* aField) {
  // The caption is empty and the width is 60. Both are set only because the column is always
  // hidden.
  TNxColumn column = Column(aName, "", aField, 60);
  column.AlwaysHide = true;
  column.Visible = false;
  return column;
}

// aPair selects a label/box column pair. For example, aPair 2 puts the label in grid column 4 and
// the box in column 5. The constructor's stretch on column 6 keeps every pair packed to the left.
// The label is written through aLabelOut so that btnPrintClick can later read its text as a report
// variable name.
TRzEdit* AddBox(QGridLayout* aGrid, int aRow, int aPair, const char* aLabel, const char* aName, int aWidth,
                QLabel*& aLabelOut, QWidget* aParent) {
  aLabelOut = new QLabel(QString::fromUtf8(aLabel), aParent);
  aLabelOut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* box = new TRzEdit(aParent);
  box->setObjectName(QString::fromLatin1(aName));
  box->setFixedSize(aWidth, 21);
  aLabelOut->setBuddy(box);
  aGrid->addWidget(aLabelOut, aRow, aPair * 2);
  aGrid->addWidget(box, aRow, aPair * 2 + 1, Qt::AlignLeft);
  return box;
}

} // namespace

TfrmFlowInfoView::TfrmFlowInfoView(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmFlowInfoView"));
  setWindowTitle(QStringLiteral("流程流转记录"));
  // Fixes the size at 829 by 512 and sets the help keyword that F1 and the title-bar help button
  // open.
  SetFixedDialog(829, 512, "FlowInfoView");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  pnlTop = ky::MakeGradientPanel(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setFixedHeight(72);
  auto* boxes = new QGridLayout(pnlTop);
  boxes->setContentsMargins(12, 10, 12, 10);
  boxes->setHorizontalSpacing(6);
  boxes->setVerticalSpacing(8);
  edtSerialNo = AddBox(boxes, 0, 0, "流 水 号:", "edtSerialNo", 315, lblSerialNo, pnlTop);
  edtTradeDate = AddBox(boxes, 0, 1, "交易日期:", "edtTradeDate", 120, lblTradeDate, pnlTop);
  edtTradeTime = AddBox(boxes, 0, 2, "交易时间:", "edtTradeTime", 100, lblTradeTime, pnlTop);
  edtTradeCode = AddBox(boxes, 1, 0, "交 易 码:", "edtTradeCode", 315, lblTradeCode, pnlTop);
  edtTradeStat = AddBox(boxes, 1, 1, "交易状态:", "edtTradeStat", 120, lblTradeStat, pnlTop);
  // Column 6 is the first one after the three label/box pairs. Stretching it absorbs the spare
  // width.
  boxes->setColumnStretch(6, 1);
  outer->addWidget(pnlTop);

  auto* pnlData = new TRzPanel(this);
  pnlData->setObjectName(QStringLiteral("pnlData"));
  auto* dataBox = new QVBoxLayout(pnlData);
  dataBox->setContentsMargins(2, 2, 2, 2);
  grdList = new TNextGrid(pnlData);
  grdList->setObjectName(QStringLiteral("grdList"));
  grdList->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grdList->setShowGrid(true);
  // Wide enough for its footer, "记录数: " and the count.
  TNxColumn no = Column("colNo", "序号", "", 76);
  // ccIncrement together with Footer.FormulaKind fkCount makes the footer read the caption
  // followed by the row count, for example "记录数: 3".
  no.Class = ccIncrement;
  no.Alignment = 2;
  no.Header.Alignment = 2;
  no.Footer.TextBefore = QStringLiteral("记录数: ");
  no.Footer.FormulaKind = fkCount;
  colNo = grdList->AddColumn(no);
  // Wide enough for a date and a time with seconds.
  TNxColumn time = Column("colOpTime", "操作时间", "OP_TIME", 130);
  time.Class = ccDate;
  time.FormatMask = QStringLiteral("yyyy/mm/dd hh:nn:ss");
  time.HideWhenEmpty = true;
  grdList->AddColumn(time);
  grdList->AddColumn(Column("colUserName", "操作人", "USER_NAME", 100));
  // "243" and "234" are passed through unchanged as FieldKeyValue. The hidden code columns below
  // repeat the same fields without it, so the raw codes stay readable.
  grdList->AddColumn(Column("colOpLevel", "操作级别", "OP_LEVEL", 80, "243"));
  grdList->AddColumn(Column("colOpType", "操作类型", "OP_TYPE", 70, "234"));
  grdList->AddColumn(Column("colMessage", "处理意见", "MESSAGE", 150));
  grdList->AddColumn(Column("colStat", "状态", "RESERVED2", 200));
  grdList->AddColumn(CodeColumn("colUserNo", "USER_NO"));
  grdList->AddColumn(CodeColumn("colOpLevelCode", "OP_LEVEL"));
  grdList->AddColumn(CodeColumn("colOpTypeCode", "OP_TYPE"));
  grdList->SetShowFooter(true);
  dataBox->addWidget(grdList);
  outer->addWidget(pnlData, 1);

  const ky::ButtonBar bar = ky::MakeButtonBar(this, "pnlControl", 44, QMargins(10, 0, 10, 0));
  btnPrint = ky::AddButton(bar.Buttons, QStringLiteral("打印(&P)"), "btnPrint");
  btnClose = ky::AddButton(bar.Buttons, QStringLiteral("关闭(&X)"), "btnClose");
  // With autoDefault off, neither button becomes the dialog's default when it takes focus, so
  // Enter does not trigger Print or Close.
  btnPrint->setAutoDefault(false);
  btnClose->setAutoDefault(false);
  outer->addWidget(bar.Panel);

  // Escape is the close button's: the base dialog's reject.
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfrmFlowInfoView::DateText(const std::string& aDate) {
  // Any length other than 8 is shown as it is. Otherwise the text is split 4/2/2; with '-' as the
  // separator, "12345678" becomes "1234-56-78".
  if (aDate.size() != 8) return ky::Q(aDate);
  const char sep = ky::GetFormatSettings().DateSeparator;
  return ky::Q(aDate.substr(0, 4) + sep + aDate.substr(4, 2) + sep + aDate.substr(6, 2));
}

QString TfrmFlowInfoView::TimeText(const std::string& aTime) {
  // Any length other than 6 is shown as it is. Otherwise the text is split 2/2/2; with ':' as the
  // separator, "093005" becomes "09:30:05".
  if (aTime.size() != 6) return ky::Q(aTime);
  const char sep = ky::GetFormatSettings().TimeSeparator;
  return ky::Q(aTime.substr(0, 2) + sep + aTime.substr(2, 2) + sep + aTime.substr(4, 2));
}

QString TfrmFlowInfoView::Init() {
  // A failure in the base Init skips the boxes and the query. The error is still reported through
  // StartInitFailure, which shows it after 500 ms and then rejects the dialog.
  QString error = TfrmBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  try {
    edtSerialNo->setText(ky::Q(TradeSerialInfo.SerialNo));
    edtTradeDate->setText(DateText(TradeSerialInfo.TradeDate));
    edtTradeTime->setText(TimeText(TradeSerialInfo.TradeTime));
    edtTradeCode->setText(ky::Q(TradeSerialInfo.TradeCodeText));
    edtTradeStat->setText(ky::Q(KyGetTradeStatName(TradeSerialInfo.TradeStat)));
    std::string message, detail;
    // The message and its detail are joined with CR LF to form one error text. The box values set
    // above stay on screen until the view closes.
    if (QueryData(message, detail) != 0) error = ky::Q(message + "\r\n" + detail);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!error.isEmpty()) StartInitFailure(error);
  else btnClose->setFocus();
  return error;
}

QString TfrmFlowInfoView::InitErrorMessage() const { return QStringLiteral("初始化流程流转记录窗体出错！"); }

int TfrmFlowInfoView::QueryData(std::string& aErrMsg, std::string& aErrDetail) {
  // Exceptions and the default message are handled by ServiceCall. The lambda returns 0 on
  // success, or -1 after filling aErrMsg and aErrDetail.
  return ky::ServiceCall(aErrMsg, aErrDetail, "查询流程流转记录信息出错！", [&] {
    std::unique_ptr<TKyXMLDoc> doc;
    std::unique_ptr<TKyStrQuery> records;
    if (KyInitXMLHead(doc, aErrDetail) != 0) {
      aErrMsg = "初始化报文头出错！";
      return -1;
    }
    // The request carries the trade's serial number and trade date, since the serial number alone
    // may not identify the trade.
    doc->UpdateChildNodeText("head", "tr_code", kFlowTradeCode);
    doc->AppendChildNode("body", "serial_no", TradeSerialInfo.SerialNo);
    doc->AppendChildNode("body", "tr_acdt", TradeSerialInfo.TradeDate);
    if (KySubmitTrade(doc, records, aErrMsg, aErrDetail, grdList, true, nullptr, nullptr) != 0) return -1;
    // After the records are loaded, rows are renumbered 1..N in display order. Three records give
    // 1, 2 and 3.
    for (int r = 0; r < grdList->RowCount(); ++r) grdList->SetCellValue(r, colNo, r + 1);
    if (doc->ChildNodeIsExists("body", "stat")) {
      // The answer's stat, trimmed, replaces the status taken from the caller's record. A missing
      // or blank stat leaves that status in place.
      const std::string stat = ky::Trim(doc->GetChildNodeText("body", "stat"));
      if (!stat.empty()) edtTradeStat->setText(ky::Q(KyGetTradeStatName(stat)));
    }
    // The latest step is the one the user looks for.
    if (const int rows = grdList->RowCount(); rows > 0) {
      // colNo + 1 is the operation-time column, since it was added right after colNo. Selecting a
      // visible cell keeps the current index off the running-number column.
      const QModelIndex last = grdList->model()->index(rows - 1, colNo + 1);
      grdList->selectionModel()->setCurrentIndex(
          last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      grdList->scrollTo(last);
    }
    return 0;
  });
}

void TfrmFlowInfoView::btnPrintClick() {
  if (grdList->RowCount() == 0) {
    KyMessageInformation("没有记录需要打印！");
    return;
  }
  TModuleInfo report;
  // For example, trade code 586080 gives the module code "FLOW586080".
  report.ModuleCode = "FLOW" + TradeSerialInfo.TradeCode;
  report.ModuleName = "流程流转记录表";
  TRepVariableList variables;
  // Each label's text becomes a variable name and its box's text the value. The five pairs follow
  // the on-screen order.
  for (const auto& [label, box] : {std::pair{lblSerialNo, edtSerialNo}, {lblTradeDate, edtTradeDate},
                                   {lblTradeTime, edtTradeTime}, {lblTradeCode, edtTradeCode},
                                   {lblTradeStat, edtTradeStat}})
    variables.push_back({ky::S(label->text()), ky::S(box->text())});
  KyPrintSimpleReport(report, variables, grdList, rpmPreview, ftNormal);
}

int LoadFlowInfoView(const TTradeSerialInfo& aSerialInfo) {
  // The record is copied into the view inside make, before RunModal shows it, so Init sees it on
  // first show.
  auto make = [&] {
    auto view = std::make_unique<TfrmFlowInfoView>();
    view->TradeSerialInfo = aSerialInfo;
    return view;
  };
  // Shown: 0, whatever the query did (a failed one closed the view itself).
  auto shown = [](TfrmFlowInfoView&) { return 0; };
  std::string error;
  const int rc = ky::RunModal(frmFlowInfoView, "%s", error, make, shown);
  // Only a negative result with a non-empty error text is reported here. A query failure inside a
  // shown view is reported by the view itself.
  if (rc < 0 && !error.empty()) KyMessageError("加载流程流转记录窗体出错！", error);
  return rc;
}

int KyLoadFlowInfoView(const TTradeSerialInfo& aSerialInfo) {
  // The caller's record is copied: the view outlives nothing of the caller's.
  const TTradeSerialInfo info = aSerialInfo;
  return LoadFlowInfoView(info);
}
