// The rate dialog: an interest-rate schedule edited or shown — a fixed rate,
// a base rate with a float, or up to five amount tiers, each ending at an
// amount ("无限大" for the open end) with a rate of its own.
#pragma once

#include "KyExport.h"
#include "KyFormModalModuleBase.h"
#include "KyRateDecimal.h"

#include <string>

class QLabel;
class QPushButton;
class QTableWidget;
class TRzComboBox;
class TRzNumericEdit;

namespace ky {
class TierCellDelegate;
}

class KY_EXPORT TfrmRateEdit : public TfrmModalModuleBase {
  Q_OBJECT
public:
  explicit TfrmRateEdit(TActionKind aActionKind);

  // The schedule shown, and, after btnSaveClick in akEdit, the one entered.
  TRateInfo RateInfo;
  // The caller's help topic.
  std::string RateHelpKeyword;

  // akEdit: "利率设置", the rate type, rate, base type and float editable,
  // the record shown; akView: "利率属性", the record shown read-only.
  QString Init() override;

  // The record into the fields and the tier grid. False (the error shown)
  // when it cannot be.
  bool UnPackRecord();
  // What the selected rate type asks for: "0" the rate, "2" the base type
  // and the float, "1" and "3" (akEdit) the tier grid.
  void cbbRateTypeChange();
  // "利率数值有效区间为(%s 至 %s)！" for a rate outside the field's bounds.
  void edtRateRangeError();
  // Whether what was entered makes a schedule; the user is told what does
  // not, and the offending field or cell takes the focus.
  bool CheckData();
  // The fields and the tier grid into RateInfo. False (the error shown) when
  // they cannot be.
  bool PackRecord();
  void btnSaveClick();
  // What the user typed into a tier cell (aRow 0..4, aColumn kColStart,
  // kColEnd or kColRate), checked against the bounds and carried over to
  // the neighbouring tiers.
  void grdListAfterEdit(int aRow, int aColumn, const QString& aText);
  // Which cells may be edited while the grid is: row 1 its end, row 5 its
  // start, the rows between both; every rate. Set for all rows at once,
  // whichever row aRow was selected.
  void grdListAfterSelectRow(int aRow);

  static constexpr int kRows = 5;
  static constexpr int kColNo = 0, kColStart = 1, kColEnd = 2, kColRate = 3;

  QLabel* lblRateType = nullptr;
  TRzComboBox* cbbRateType = nullptr;
  QLabel* lblRate = nullptr;
  TRzNumericEdit* edtRate = nullptr;
  QLabel* lblBaseType = nullptr;
  TRzComboBox* cbbBaseType = nullptr;
  QLabel* lblPercent = nullptr;
  TRzNumericEdit* edtPercent = nullptr;
  QLabel* lblList = nullptr;
  QTableWidget* grdList = nullptr;
  // Never shown: it carries the amount format and the amount bounds.
  TRzNumericEdit* edtAmount = nullptr;
  QLabel* imgHint = nullptr;
  QLabel* lblHint = nullptr;
  QPushButton* btnSave = nullptr;

  // The text of a cell ("" for none).
  QString CellText(int aRow, int aColumn) const;

private:
  // Formats of the fields, and the exact bounds of the grid's cells.
  QString RateText(double aValue) const;
  QString RateText(const ky::ExactDecimal& aValue) const;
  QString AmountText(double aValue) const;
  QString AmountText(const ky::ExactDecimal& aValue) const;
  ky::CellNumber Amount(const QString& aText) const;
  ky::CellNumber Rate(const QString& aText) const;
  // A rate brought into the bounds: the minimum when not above it, the
  // maximum when above that, else itself.
  QString ClampedRate(const ky::CellNumber& aRate) const;
  bool AmountInside(const QString& aText) const;
  bool RateInside(const QString& aText) const;
  // Whether a start lies above the amount minimum and not above its maximum.
  bool StartCounts(const QString& aText) const;
  double EndAmountOf(int aRow) const;

  void SetCell(int aRow, int aColumn, const QString& aText);
  void ClearRow(int aRow);
  void ClearRowsFrom(int aRow);
  void ResetGrid();
  bool GridEditable() const;
  void FocusCell(int aRow, int aColumn);
  // A numeric field's text in its format, "%" after the rate and the float.
  void ShowPercent(TRzNumericEdit* aEdit, double aValue);
  void PercentEdited(TRzNumericEdit* aEdit);
  QString HintText() const;

  ky::TierCellDelegate* FDelegate = nullptr;
  ky::ExactDecimal FRateMin, FRateMax, FAmountMin, FAmountMax;
  int FRateDecimals = 3, FAmountDecimals = 2;
  bool FReady = false; // Init has run: list changes are the user's
};

// The dialog while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmRateEdit* frmRateEdit;

// Edits (akEdit) or shows (akView) the rate schedule aRateInfo; aHelpKeyword
// names the help topic. 0 when closed with OK, -1 otherwise; aRateInfo is
// written back only for akEdit.
KY_EXPORT int KyLoadRateEdit(TActionKind aActionKind, TRateInfo& aRateInfo, const std::string& aHelpKeyword);
