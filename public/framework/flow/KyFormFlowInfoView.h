// TfrmFlowInfoView: the flow view of a trade, the records of its way through
// the work flow (who entered, checked, approved, returned or voided it, when,
// with which comment), asked of the bank with trade 200076 and printable as
// a simple report. Opened from the toolbar's "流程(&F)" button.
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"
#include "KyGlobalVariable.h"

#include <string>

class QLabel;
class QPushButton;
class TNextGrid;
class TRzEdit;
class TRzPanel;

class KY_EXPORT TfrmFlowInfoView : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmFlowInfoView(QWidget* aParent = nullptr);

  // The trade whose flow is shown (a copy of the caller's record).
  TTradeSerialInfo TradeSerialInfo;

  // The trade's serial number, date, time, trade code and status in the
  // boxes, then QueryData; its failure is the initialisation error.
  QString Init() override;
  // Asks the bank for the trade's flow records into the grid (the last one
  // current); a status in the answer replaces the one shown. 0, or -1 with
  // the message and its detail.
  int QueryData(std::string& aErrMsg, std::string& aErrDetail);
  // "打印(&P)": the records as a simple report in the preview.
  void btnPrintClick();

  // The texts the boxes show for a trade date (yyyyMMdd) and time (HHmmss):
  // the parts joined by the system's separators; any other text as it is.
  static QString DateText(const std::string& aDate);
  static QString TimeText(const std::string& aTime);

  TRzPanel* pnlTop = nullptr;
  QLabel* lblSerialNo = nullptr;
  QLabel* lblTradeDate = nullptr;
  QLabel* lblTradeTime = nullptr;
  QLabel* lblTradeCode = nullptr;
  QLabel* lblTradeStat = nullptr;
  TRzEdit* edtSerialNo = nullptr;
  TRzEdit* edtTradeDate = nullptr;
  TRzEdit* edtTradeTime = nullptr;
  TRzEdit* edtTradeCode = nullptr;
  TRzEdit* edtTradeStat = nullptr;
  TNextGrid* grdList = nullptr;
  QPushButton* btnPrint = nullptr;
  QPushButton* btnClose = nullptr;
  int colNo = 0; // the running number

protected:
  QString InitErrorMessage() const override;
};

// The view while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmFlowInfoView* frmFlowInfoView;

// Shows the flow records of the trade aSerialInfo. 0 once the view was
// shown (whatever its query did), -1 when it could not be loaded.
KY_EXPORT int LoadFlowInfoView(const TTradeSerialInfo& aSerialInfo);
KY_EXPORT int KyLoadFlowInfoView(const TTradeSerialInfo& aSerialInfo);
