/*
 * A modal dialog that edits or shows a rate record: a rate type, a fixed rate, a base type with a
 * floating percent, and a schedule of amount tiers in a grid. KyLoadRateEdit copies the caller's
 * TRateInfo into the dialog. Init fills the fields through UnPackRecord, then cbbRateTypeChange
 * enables only the controls that the chosen type uses. Each tier cell edit goes through
 * TierCellDelegate to grdListAfterEdit, which rewrites the cell and its neighbours. OK runs
 * CheckData and PackRecord, and only an accepted edit copies RateInfo back. FReady stays false
 * while code fills the controls, so their signals do not mark the data as changed.
 */
#include "KyFormRateEdit.h"

#include "KyDialogParts.h"
#include "KyError.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyPubFunction.h"
#include "KyQtText.h"
#include "KyText.h"
#include "RzComboBox.h"
#include "RzNumericEdit.h"
#include "RzPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <optional>

TfrmRateEdit* frmRateEdit = nullptr;

namespace {

// Shown in the end cell of the open last tier; EndAmountOf reads it back as edtAmount's maximum.
const QString kInfinite = QStringLiteral("无限大");
// The decimal separator passed to ReduceCellNumber and GroupedText for every cell's text.
constexpr char kSeparator = '.';
// Used for both the rows and the header, so the grid's fixed height is the header plus kRows rows
// and never scrolls.
constexpr int kRowHeight = 22;

// The number of decimals a display format writes (",0.000%" -> 3).
int DecimalsOf(const QString& aFormat) {
  // Counts only the '0' or '#' characters right after the first dot, so ",0.00" gives 2 and a
  // format with no dot gives 0.
  const qsizetype dot = aFormat.indexOf(QLatin1Char('.'));
  int decimals = 0;
  if (dot >= 0)
    for (qsizetype i = dot + 1; i < aFormat.size() && (aFormat[i] == u'0' || aFormat[i] == u'#'); ++i) ++decimals;
  return decimals;
}

// Trims the text and converts it to std::string, for KyNumbericTextToFloat and for the %s
// arguments of ky::Format.
std::string Text(const QString& aText) { return aText.trimmed().toStdString(); }

} // namespace

namespace ky {

// The tier cells' editor: what the user typed goes to the form's after-edit
// rule, which decides what the cell (and its neighbours) show. The rule may
// tell the user about a value out of range, so it runs once the editor has
// closed, not while the grid is still committing it.
class TierCellDelegate : public QStyledItemDelegate {
public:
  // The grid is the delegate's parent and owns it; FForm is the form whose after-edit rule
  // receives each commit.
  TierCellDelegate(TfrmRateEdit* aForm, QTableWidget* aGrid) : QStyledItemDelegate(aGrid), FForm(aForm) {
    // An editor closed (Enter, the focus gone) has committed its text.
    connect(this, &QAbstractItemDelegate::closeEditor, this, [this](QWidget* aEditor) {
      // Clears the open editor once it closes, so Finish does not commit it a second time.
      if (aEditor == FEditor) FEditor = nullptr;
    });
  }

  QWidget* createEditor(QWidget* aParent, const QStyleOptionViewItem& aOption,
                        const QModelIndex& aIndex) const override {
    // For a text cell the base delegate returns a QLineEdit, which is then aligned and limited.
    QWidget* editor = QStyledItemDelegate::createEditor(aParent, aOption, aIndex);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // "9,999,999,999,999.99" and a little room.
      line->setMaxLength(24);
    }
    // Kept so that Finish can commit an editor that is still open when OK is pressed.
    FEditor = editor;
    return editor;
  }
  // The model is not written here: the edit is held as pending and the form's rule writes the
  // cells through SetCell. A later commit made before the timer fires replaces an earlier one.
  void setModelData(QWidget* aEditor, QAbstractItemModel*, const QModelIndex& aIndex) const override {
    auto* line = qobject_cast<QLineEdit*>(aEditor);
    if (!line) return;
    FPending = Edit{aIndex.row(), aIndex.column(), line->text()};
    // A zero timer runs after the editor has closed; with FForm as context, it is dropped if the
    // form is gone. If Finish has already applied the edit, nothing is left pending.
    QTimer::singleShot(0, FForm, [this] { ApplyPending(); });
  }

  // Finishes an edit still open or not yet applied (the user pressed OK
  // straight from a cell).
  void Finish() {
    if (FEditor) {
      // commitData makes the view call setModelData, which stores the pending edit; closeEditor
      // then clears FEditor through the handler above.
      emit commitData(FEditor);
      emit closeEditor(FEditor, QAbstractItemDelegate::NoHint);
    }
    // Applied at once, so that CheckData reads the final cells; the timer queued by setModelData
    // then finds nothing pending.
    ApplyPending();
  }
  void ApplyPending() const {
    if (!FPending) return;
    // Copied and cleared before the rule runs, so a message box inside grdListAfterEdit that lets
    // the queued timer fire cannot apply the same edit twice.
    const Edit edit = *FPending;
    FPending.reset();
    FForm->grdListAfterEdit(edit.Row, edit.Column, edit.Text);
  }

private:
  struct Edit {
    int Row = 0, Column = 0;
    QString Text;
  };
  TfrmRateEdit* FForm;
  // Mutable because createEditor and setModelData are const overrides; QPointer becomes null if
  // the editor is destroyed.
  mutable QPointer<QWidget> FEditor;
  mutable std::optional<Edit> FPending;
};

} // namespace ky

TfrmRateEdit::TfrmRateEdit(TActionKind aActionKind)
    : TfrmModalModuleBase([] {
        TModuleInfo info;
        info.ModuleName = "利率编辑";
        return info;
      }(), aActionKind) {
  setObjectName(QStringLiteral("frmRateEdit"));
  setWindowTitle(QStringLiteral("利率设置"));
  // 473×355 with the title bar and borders.
  SetFixedDialog(467, 326);

  auto* grid = new QGridLayout(pnlData);
  grid->setContentsMargins(14, 14, 14, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(8);
  // Makes a named label inside pnlData.
  auto label = [this](const char* aText, const char* aName) {
    auto* l = new QLabel(QString::fromUtf8(aText), pnlData);
    l->setObjectName(QString::fromLatin1(aName));
    return l;
  };
  // Makes a numeric edit whose display format and bounds later set the decimals and bounds of the
  // grid's cells.
  auto numeric = [this](const char* aName, const char* aFormat, double aMin, double aMax) {
    auto* e = new TRzNumericEdit(pnlData);
    e->setObjectName(QString::fromLatin1(aName));
    e->SetDisplayFormat(QString::fromLatin1(aFormat));
    e->SetMin(aMin);
    e->SetMax(aMax);
    e->setFixedSize(110, 22);
    return e;
  };
  lblRateType = label("利率类型:", "lblRateType");
  cbbRateType = new TRzComboBox(pnlData);
  cbbRateType->setObjectName(QStringLiteral("cbbRateType"));
  cbbRateType->SetItemKeyValue(QStringLiteral("262"));
  cbbRateType->setFixedSize(150, 22);
  lblRate = label("固定利率:", "lblRate");
  // With ",0.000%" and 0 to 99.999, this edit also sets the tier rate cells to 3 decimals and
  // those same bounds.
  edtRate = numeric("edtRate", ",0.000%", 0, 99.999);
  lblBaseType = label("基准类型:", "lblBaseType");
  cbbBaseType = new TRzComboBox(pnlData);
  cbbBaseType->setObjectName(QStringLiteral("cbbBaseType"));
  cbbBaseType->SetItemKeyValue(QStringLiteral("263"));
  cbbBaseType->setFixedSize(150, 22);
  lblPercent = label("浮动比例:", "lblPercent");
  edtPercent = numeric("edtPercent", ",0.00%", -99.99, 99.99);
  // Never shown: it formats the amounts and supplies the amount bounds and 2 decimals for the
  // start and end cells.
  edtAmount = numeric("edtAmount", ",0.00", 0, 9999999999999.99);
  edtAmount->setMaxLength(16);
  edtAmount->setVisible(false);
  lblList = label("分段利率:", "lblList");

  // Columns kColNo, kColStart, kColEnd and kColRate: number, start amount (>), end amount (<=) and
  // rate.
  grdList = new QTableWidget(kRows, 4, pnlData);
  grdList->setObjectName(QStringLiteral("grdList"));
  grdList->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("起始金额(>)"),
                                      QStringLiteral("截止金额(<=)"), QStringLiteral("利率(%)")});
  grdList->verticalHeader()->setVisible(false);
  grdList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grdList->verticalHeader()->setDefaultSectionSize(kRowHeight);
  QHeaderView* header = grdList->horizontalHeader();
  header->setSectionsMovable(false);
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setFixedHeight(kRowHeight);
  const int widths[] = {40, 120, 120, 83};
  for (int c = 0; c < 4; ++c) grdList->setColumnWidth(c, widths[c]);
  grdList->setSelectionMode(QAbstractItemView::SingleSelection);
  grdList->setSelectionBehavior(QAbstractItemView::SelectItems);
  grdList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grdList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The width is the four columns (40+120+120+83 = 363) plus both frames, so the fixed-size grid
  // shows everything without scroll bars.
  grdList->setFixedSize(40 + 120 + 120 + 83 + 2 * grdList->frameWidth(),
                        kRowHeight * (kRows + 1) + 2 * grdList->frameWidth());
  // Replaces the default delegate, so that cell edits reach grdListAfterEdit and do not go
  // straight into the items.
  FDelegate = new ky::TierCellDelegate(this, grdList);
  grdList->setItemDelegate(FDelegate);

  imgHint = ky::MakeIconLabel(pnlData, QStyle::SP_MessageBoxInformation);
  imgHint->setObjectName(QStringLiteral("imgHint"));
  lblHint = label("", "lblHint");
  lblHint->setStyleSheet(QStringLiteral("color: #0000FF;"));

  grid->addWidget(lblRateType, 0, 0);
  grid->addWidget(cbbRateType, 0, 1);
  grid->addWidget(lblRate, 0, 2, Qt::AlignRight);
  grid->addWidget(edtRate, 0, 3);
  grid->addWidget(lblBaseType, 1, 0);
  grid->addWidget(cbbBaseType, 1, 1);
  grid->addWidget(lblPercent, 1, 2, Qt::AlignRight);
  grid->addWidget(edtPercent, 1, 3);
  grid->addWidget(lblList, 2, 0, Qt::AlignTop);
  grid->addWidget(grdList, 2, 1, 1, 3, Qt::AlignLeft);
  auto* hint = new QHBoxLayout;
  hint->setSpacing(6);
  hint->addWidget(imgHint, 0, Qt::AlignTop);
  hint->addWidget(lblHint, 1);
  grid->addLayout(hint, 3, 1, 1, 3);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(4, 1);
  lblHint->setText(HintText());

  // "确定(&O)" left of the close button, which cancels as "取消(&C)".
  btnClose->setText(QStringLiteral("取消(&C)"));
  // btnSave goes in at btnClose's index, then spacing goes in at btnClose's new index, which puts
  // the spacing between the two buttons.
  auto* row = static_cast<QHBoxLayout*>(pnlControl->layout());
  btnSave = new QPushButton(QStringLiteral("确定(&O)"));
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setFixedSize(btnClose->size());
  btnSave->setIcon(imlControl16(12));
  btnSave->setAutoDefault(false);
  row->insertWidget(row->indexOf(btnClose), btnSave);
  row->insertSpacing(row->indexOf(btnClose), 6);

  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  // FReady is false while Init and UnPackRecord set the combo, so loading neither marks a change
  // nor re-runs the enabling twice.
  connect(cbbRateType, &QComboBox::currentIndexChanged, this, [this] {
    if (!FReady) return;
    DataChanged = true;
    cbbRateTypeChange();
  });
  connect(cbbBaseType, &QComboBox::currentIndexChanged, this, [this] {
    if (FReady) DataChanged = true;
  });
  for (TRzNumericEdit* e : {edtRate, edtPercent}) {
    // After the edit's own formatting: the range and the "%" of the format.
    connect(e, &QLineEdit::editingFinished, this, [this, e] { PercentEdited(e); });
    connect(e, &QLineEdit::textEdited, this, [this] { DataChanged = true; });
  }
  // Rebuilds the editable flags when the current cell moves, but only while the grid is editable.
  connect(grdList, &QTableWidget::currentCellChanged, this, [this](int aRow) {
    if (GridEditable()) grdListAfterSelectRow(aRow);
  });

  // ",0.000%" gives 3 and ",0.00" gives 2; the bounds are then held as exact decimals at those
  // places, so the cell rules compare exactly rather than in doubles.
  FRateDecimals = DecimalsOf(edtRate->DisplayFormat());
  FAmountDecimals = DecimalsOf(edtAmount->DisplayFormat());
  FRateMin = ky::DecimalOfBound(edtRate->Min(), FRateDecimals);
  FRateMax = ky::DecimalOfBound(edtRate->Max(), FRateDecimals);
  FAmountMin = ky::DecimalOfBound(edtAmount->Min(), FAmountDecimals);
  FAmountMax = ky::DecimalOfBound(edtAmount->Max(), FAmountDecimals);
}

QString TfrmRateEdit::HintText() const {
  // Written from the fields' own bounds, so that the hint never promises
  // what the fields refuse.
  auto percent = [](const TRzNumericEdit* e, double v) { return e->FormatValue(v) + QLatin1Char('%'); };
  return QStringLiteral("1.利率数值有效区间为(%1 至 %2)\n2.浮动比例数值有效区间为(%3 至 %4)")
      .arg(percent(edtRate, edtRate->Min()), percent(edtRate, edtRate->Max()),
           percent(edtPercent, edtPercent->Min()), percent(edtPercent, edtPercent->Max()));
}

// Action kinds other than edit and view get only the base Init; an error from it is reported
// through StartInitFailure and returned.
QString TfrmRateEdit::Init() {
  FReady = false;
  QString error = TfrmModalModuleBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  if (ActionKind == akEdit) {
    setWindowTitle(QStringLiteral("利率设置"));
    HelpKeyword = RateHelpKeyword;
    // The four controls are made writable before unpacking; cbbRateTypeChange runs after unpacking
    // so that the enabled controls match the loaded type.
    for (QWidget* w : {static_cast<QWidget*>(cbbRateType), static_cast<QWidget*>(edtRate),
                       static_cast<QWidget*>(cbbBaseType), static_cast<QWidget*>(edtPercent)})
      ky::SetControlReadOnly(w, false);
    UnPackRecord();
    cbbRateTypeChange();
    cbbRateType->setFocus();
  } else if (ActionKind == akView) {
    setWindowTitle(QStringLiteral("利率属性"));
    HelpKeyword = RateHelpKeyword;
    UnPackRecord();
    cbbRateTypeChange();
    btnClose->setFocus();
  }
  FReady = true;
  return {};
}

// Saves and restores FReady, also on an exception, so that it can run both inside Init and
// afterwards without firing change handling.
bool TfrmRateEdit::UnPackRecord() {
  const bool ready = FReady;
  FReady = false;
  try {
    std::string rateType = ky::Trim(RateInfo.RateType), baseType = ky::Trim(RateInfo.BaseType);
    if (ActionKind == akEdit) {
      // When editing, an empty type falls back to the combo's first item.
      if (rateType.empty() && cbbRateType->count() > 0) rateType = ky::S(cbbRateType->ItemValue(0));
      if (baseType.empty() && cbbBaseType->count() > 0) baseType = ky::S(cbbBaseType->ItemValue(0));
    }
    // A value that is not in the list leaves nothing selected, so CheckData then asks for a type.
    if (!cbbRateType->SetValue(ky::Q(rateType))) cbbRateType->setCurrentIndex(-1);
    if (!cbbBaseType->SetValue(ky::Q(baseType))) cbbBaseType->setCurrentIndex(-1);
    ShowPercent(edtRate, RateInfo.Rate);
    ShowPercent(edtPercent, RateInfo.Percent);
    ResetGrid();
    const auto& tiers = RateInfo.Tiers;
    // Tiers are shown only when the first one has a positive end. Each row's end is its amount, or
    // kInfinite when it is the last row or has reached edtAmount's maximum, and the next row's
    // start copies that end. Ends of 100 then the maximum give rows 0–100 and 100–无限大.
    if (tiers[0].EndAmount > 0) {
      SetCell(0, kColStart, AmountText(0.0));
      for (int i = 0; i < kRows; ++i) {
        const bool last = i == kRows - 1;
        const bool open = last || !(tiers[i].EndAmount < edtAmount->Max());
        SetCell(i, kColEnd, open ? kInfinite : AmountText(tiers[i].EndAmount));
        SetCell(i, kColRate, RateText(tiers[i].TierRate));
        // Stops at the open end or when the next tier has no positive end, so tiers[i + 1] is read
        // only when i is not the last row.
        if (open || !(tiers[i + 1].EndAmount > 0)) break;
        SetCell(i + 1, kColStart, CellText(i, kColEnd));
      }
    }
  } catch (const std::exception& e) {
    FReady = ready;
    KyMessageError("取记录数据出错！", e.what());
    return false;
  }
  FReady = ready;
  return true;
}

// Every optional control is disabled first. Code "0" enables the rate, "2" the base type and
// percent, and "1" or "3" the grid, only when editing with all kRows rows. Any other code leaves
// all of them disabled.
void TfrmRateEdit::cbbRateTypeChange() {
  edtRate->setEnabled(false);
  cbbBaseType->setEnabled(false);
  edtPercent->setEnabled(false);
  ky::SetControlReadOnly(grdList, true);
  const QString code = cbbRateType->Value();
  if (code == QLatin1String("0")) {
    edtRate->setEnabled(true);
  } else if (code == QLatin1String("2")) {
    cbbBaseType->setEnabled(true);
    edtPercent->setEnabled(true);
  } else if ((code == QLatin1String("1") || code == QLatin1String("3")) && ActionKind == akEdit &&
             grdList->rowCount() == kRows) {
    ky::SetControlReadOnly(grdList, false);
    // Row 1 starts at 0 and its start cannot be edited: without it a new
    // schedule could never have a complete first tier.
    if (CellText(0, kColStart).isEmpty()) SetCell(0, kColStart, AmountText(0.0));
    grdListAfterSelectRow(-1);
  }
}

// Flags are set on the items that exist: the number cell is never editable, row 0's start stays 0,
// and the last row's end stays the open end.
void TfrmRateEdit::grdListAfterSelectRow(int aRow) {
  if (ActionKind != akEdit || !GridEditable()) return;
  // Every row's cells are set at once, so that whatever cell the user
  // reaches follows the rule of its own row.
  (void)aRow;
  for (int r = 0; r < grdList->rowCount(); ++r) {
    auto editable = [&](int aColumn, bool aYes) {
      QTableWidgetItem* item = grdList->item(r, aColumn);
      if (!item) return;
      item->setFlags(aYes ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
    };
    editable(kColNo, false);
    editable(kColStart, r != 0);
    editable(kColEnd, r != kRows - 1);
    editable(kColRate, true);
  }
}

void TfrmRateEdit::edtRateRangeError() {
  if (ActionKind != akEdit) return;
  KyMessageInformation(ky::Format("利率数值有效区间为(%s 至 %s)！", Text(RateText(edtRate->Min())).c_str(),
                                  Text(RateText(edtRate->Max())).c_str()));
}

// Clamped and redisplayed; 120 typed into edtRate becomes 99.999% with a message, while edtPercent
// is clamped without one.
void TfrmRateEdit::PercentEdited(TRzNumericEdit* aEdit) {
  if (aEdit->isReadOnly()) return;
  const double value = aEdit->Value();
  const double kept = std::clamp(value, aEdit->Min(), aEdit->Max());
  // The field is right again before the user is told, so that the focus
  // leaving for the message finds nothing more to report.
  ShowPercent(aEdit, kept);
  if (kept != value && aEdit == edtRate) edtRateRangeError();
}

void TfrmRateEdit::ShowPercent(TRzNumericEdit* aEdit, double aValue) {
  aEdit->setText(aEdit->FormatValue(aValue) + QLatin1Char('%'));
}

// Checks in this order: a type is chosen; type "2" needs a base type; other types except "1" and
// "3" pass; every tier row has all three cells or none; starts rise strictly. With starts 0, 100
// and 50, the third row fails against the second.
bool TfrmRateEdit::CheckData() {
  if (ActionKind != akEdit) return true;
  // A cell still being edited is finished first.
  btnSave->setFocus();
  FDelegate->Finish();
  const QString code = cbbRateType->Value();
  if (cbbRateType->currentIndex() < 0 || code.isEmpty()) {
    KyMessageInformation("请先选择利率类型！");
    cbbRateType->setFocus();
    return false;
  }
  if (code == QLatin1String("2")) {
    if (cbbBaseType->currentIndex() < 0) {
      KyMessageInformation("请先选择基准类型！");
      cbbBaseType->setFocus();
      return false;
    }
    return true;
  }
  if (code != QLatin1String("1") && code != QLatin1String("3")) return true;
  for (int r = 0; r < kRows; ++r) {
    // empty holds the first empty column in the row, which gets the focus when the row is
    // incomplete.
    int empty = -1, filled = 0;
    for (int c : {kColStart, kColEnd, kColRate}) {
      if (CellText(r, c).isEmpty()) {
        if (empty < 0) empty = c;
      } else {
        ++filled;
      }
    }
    if (filled > 0 && filled < 3) {
      KyMessageInformation(ky::Format("第%s段的起始金额、截止金额、利率必须均不为空！", std::to_string(r + 1).c_str()));
      FocusCell(r, empty);
      return false;
    }
  }
  for (int r = 1; r < kRows; ++r) {
    const double start = KyNumbericTextToFloat(Text(CellText(r, kColStart)));
    // Checking stops at the first row whose start is not positive.
    if (!(start > 0)) break;
    if (!(start > KyNumbericTextToFloat(Text(CellText(r - 1, kColStart))))) {
      KyMessageInformation(ky::Format("起始金额第%d段必须大于第%d段！", r + 1, r));
      FocusCell(r, kColStart);
      return false;
    }
  }
  return true;
}

// A fresh TRateInfo replaces RateInfo only after every value has been read, so an exception leaves
// the record as it was. Starts are not stored: each tier starts at the previous end, as
// UnPackRecord rebuilds it. Rows 0–100 at 3% and 100–无限大 at 4% give tiers {100, 3} and {maximum,
// 4}.
bool TfrmRateEdit::PackRecord() {
  try {
    TRateInfo info;
    info.RateType = ky::S(cbbRateType->Value());
    info.BaseType = ky::S(cbbBaseType->Value());
    info.Rate = edtRate->Value();
    info.Percent = edtPercent->Value();
    const double bound = edtAmount->Max();
    for (int i = 0; i < kRows && i < grdList->rowCount(); ++i) {
      // The fifth tier is the open end of a schedule whose fourth ends below
      // the bound.
      const double end = i == kRows - 1 ? bound : EndAmountOf(i);
      // The first row without a positive end closes the schedule.
      if (!(end > 0)) break;
      info.Tiers[i].TierRate = KyNumbericTextToFloat(Text(CellText(i, kColRate)));
      if (end >= bound) {
        info.Tiers[i].EndAmount = bound;
        break;
      }
      info.Tiers[i].EndAmount = end;
    }
    RateInfo = info;
  } catch (const std::exception& e) {
    KyMessageError("设置当前记录数据出错！", e.what());
    return false;
  }
  return true;
}

void TfrmRateEdit::btnSaveClick() {
  // A view skips checking and packing; DataChanged is cleared so that accept() closes with nothing
  // pending.
  if (ActionKind == akEdit && (!CheckData() || !PackRecord())) return;
  DataChanged = false;
  accept();
}

// A rate edit is clamped to its bounds and is cleared if its row has neither start nor end. An end
// (not on the last row) or a start (not on row 0) is one boundary, shared by the upper row's end
// and the lower row's start. A boundary that StrictlyBetween accepts is written to both cells, and
// if the lower row has no valid end, that row becomes the open end and the rows below it are
// cleared. Typing 100 as row 0's end on an empty schedule gives 0–100 and 100–无限大.
void TfrmRateEdit::grdListAfterEdit(int aRow, int aColumn, const QString& aText) {
  if (ActionKind != akEdit || !GridEditable() || aRow < 0 || aRow >= kRows || aRow >= grdList->rowCount()) return;
  DataChanged = true;
  if (aColumn == kColRate) {
    const ky::CellNumber rate = Rate(aText);
    if (ky::RangeOf(rate, FRateMin, FRateMax) != 0)
      KyMessageInformation(ky::Format("利率有效数值区间为%s 至 %s！", Text(RateText(FRateMin)).c_str(),
                                      Text(RateText(FRateMax)).c_str()));
    const bool noTier = CellText(aRow, kColStart).isEmpty() && CellText(aRow, kColEnd).isEmpty();
    SetCell(aRow, kColRate, noTier ? QString() : ClampedRate(rate));
    return;
  }
  const bool end = aColumn == kColEnd && aRow < kRows - 1;
  const bool start = aColumn == kColStart && aRow > 0;
  if (!end && !start) return;
  const ky::CellNumber amount = Amount(aText);
  if (ky::RangeOf(amount, FAmountMin, FAmountMax) != 0)
    KyMessageInformation(ky::Format(end ? "截止金额有效数值区间为%s 至 %s！" : "起始金额有效数值区间为%s 至 %s！",
                                    Text(AmountText(FAmountMin)).c_str(), Text(AmountText(FAmountMax)).c_str()));
  // The row whose end and the row whose start this boundary is.
  const int upper = end ? aRow : aRow - 1;
  const int lower = upper + 1;
  // Any other amount removes the boundary: typing 0 as row 1's start makes row 0 0–无限大 and clears
  // row 1 and every row below it.
  if (ky::StrictlyBetween(amount, FAmountMin, FAmountMax)) {
    const QString text = AmountText(amount.Value);
    SetCell(upper, kColEnd, text);
    SetCell(lower, kColStart, text);
    if (AmountInside(CellText(lower, kColEnd))) return;
    // The lower row becomes the open end of the schedule.
    SetCell(lower, kColEnd, kInfinite);
    const QString rate = CellText(lower, kColRate);
    if (end) {
      // An end edit keeps a lower rate that is already inside the bounds; a start edit always
      // rewrites it in clamped form.
      if (!RateInside(rate)) SetCell(lower, kColRate, ClampedRate(Rate(rate)));
    } else {
      SetCell(lower, kColRate, ClampedRate(Rate(rate)));
    }
    ClearRowsFrom(lower + 1);
    return;
  }
  // No boundary: the upper row is the open end when it is a tier at all.
  SetCell(upper, kColEnd, upper == 0 || StartCounts(CellText(upper, kColStart)) ? kInfinite : QString());
  ClearRowsFrom(lower);
}

// ---------------------------------------------------------------------------
// Cells and formats

QString TfrmRateEdit::CellText(int aRow, int aColumn) const {
  const QTableWidgetItem* item = grdList->item(aRow, aColumn);
  return item ? item->text().trimmed() : QString();
}

// Rows outside the grid are ignored. A new item is selectable but not editable, and
// grdListAfterSelectRow grants editing later.
void TfrmRateEdit::SetCell(int aRow, int aColumn, const QString& aText) {
  if (aRow < 0 || aRow >= grdList->rowCount()) return;
  QTableWidgetItem* item = grdList->item(aRow, aColumn);
  if (!item) {
    item = new QTableWidgetItem;
    item->setTextAlignment(aColumn == kColNo ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    grdList->setItem(aRow, aColumn, item);
  }
  item->setText(aText);
}

void TfrmRateEdit::ClearRow(int aRow) {
  for (int c : {kColStart, kColEnd, kColRate}) SetCell(aRow, c, QString());
}

void TfrmRateEdit::ClearRowsFrom(int aRow) {
  for (int r = std::max(aRow, 0); r < grdList->rowCount(); ++r) ClearRow(r);
}

// Emptying the grid first drops old items, and ClearRow recreates every cell, so each one exists
// when the editable flags are set.
void TfrmRateEdit::ResetGrid() {
  grdList->setRowCount(0);
  grdList->setRowCount(kRows);
  for (int r = 0; r < kRows; ++r) {
    SetCell(r, kColNo, QString::number(r + 1));
    ClearRow(r);
  }
  if (GridEditable()) grdListAfterSelectRow(-1);
}

bool TfrmRateEdit::GridEditable() const { return !ky::IsControlReadOnly(grdList); }

void TfrmRateEdit::FocusCell(int aRow, int aColumn) {
  grdList->setCurrentCell(aRow, aColumn);
  grdList->setFocus();
}

// The double overloads format through the fields' display formats; the ExactDecimal ones use
// GroupedText, so the cell rules show exact values.
QString TfrmRateEdit::RateText(double aValue) const { return edtRate->FormatValue(aValue) + QLatin1Char('%'); }
QString TfrmRateEdit::RateText(const ky::ExactDecimal& aValue) const {
  return ky::Q(ky::GroupedText(aValue, kSeparator)) + QLatin1Char('%');
}
QString TfrmRateEdit::AmountText(double aValue) const { return edtAmount->FormatValue(aValue); }
QString TfrmRateEdit::AmountText(const ky::ExactDecimal& aValue) const {
  return ky::Q(ky::GroupedText(aValue, kSeparator));
}

ky::CellNumber TfrmRateEdit::Amount(const QString& aText) const {
  return ky::ReduceCellNumber(ky::S(aText), FAmountDecimals, kSeparator);
}
ky::CellNumber TfrmRateEdit::Rate(const QString& aText) const {
  return ky::ReduceCellNumber(ky::S(aText), FRateDecimals, kSeparator);
}

// A negative rate or one at or below the minimum shows the minimum; a too large rate or one above
// the maximum shows the maximum.
QString TfrmRateEdit::ClampedRate(const ky::CellNumber& aRate) const {
  if (aRate.What == ky::CellNumber::Negative || ky::CompareDecimal(aRate.Value, FRateMin) <= 0)
    return RateText(FRateMin);
  if (aRate.What == ky::CellNumber::TooLarge || ky::CompareDecimal(aRate.Value, FRateMax) > 0)
    return RateText(FRateMax);
  return RateText(aRate.Value);
}

bool TfrmRateEdit::AmountInside(const QString& aText) const {
  return ky::StrictlyBetween(Amount(aText), FAmountMin, FAmountMax);
}

// The minimum itself counts as outside, so an end edit rewrites a zero rate as the minimum's text.
bool TfrmRateEdit::RateInside(const QString& aText) const {
  const ky::CellNumber rate = Rate(aText);
  return rate.What == ky::CellNumber::Number && ky::CompareDecimal(rate.Value, FRateMin) > 0 &&
         ky::CompareDecimal(rate.Value, FRateMax) <= 0;
}

// A start of 0 does not count, so only row 0 can be the open end from a zero start.
bool TfrmRateEdit::StartCounts(const QString& aText) const {
  const ky::CellNumber start = Amount(aText);
  return start.What == ky::CellNumber::Number && ky::CompareDecimal(start.Value, FAmountMin) > 0 &&
         ky::CompareDecimal(start.Value, FAmountMax) <= 0;
}

double TfrmRateEdit::EndAmountOf(int aRow) const {
  const QString text = CellText(aRow, kColEnd);
  // The open end reads as edtAmount's maximum, which PackRecord treats as the schedule's bound.
  return text == kInfinite ? edtAmount->Max() : KyNumbericTextToFloat(Text(text));
}

// ---------------------------------------------------------------------------

int KyLoadRateEdit(TActionKind aActionKind, TRateInfo& aRateInfo, const std::string& aHelpKeyword) {
  // Each new dialog gets a copy of the caller's record and help keyword.
  auto make = [&] {
    auto dialog = std::make_unique<TfrmRateEdit>(aActionKind);
    dialog->RateInfo = aRateInfo;
    dialog->RateHelpKeyword = aHelpKeyword;
    return dialog;
  };
  auto closed = [&](TfrmRateEdit& aDialog) {
    // Anything but Accepted gives -1 and leaves the caller's record untouched.
    if (aDialog.result() != QDialog::Accepted) return -1;
    // Only an edit gives a schedule back; a view leaves the caller's as it was.
    if (aActionKind == akEdit) aRateInfo = aDialog.RateInfo;
    return 0;
  };
  std::string error;
  const int rc = ky::RunModal(frmRateEdit, "%s", error, make, closed);
  // A negative result shows an error only when error text was set.
  if (rc < 0 && !error.empty()) KyMessageError("加载利率编辑窗体出错！", error);
  return rc;
}
