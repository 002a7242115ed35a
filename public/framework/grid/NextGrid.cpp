/*
 * Holds a data grid as a QTableView over a private table model. The model keeps the column
 * descriptions, one cell per row and column in row-major order, and a visibility flag per row. A
 * cell keeps either text or a number according to its column's class. SetCellFromField and
 * SetCellText convert incoming text into that form, and the model's Text turns it back into what
 * the user reads with the column's mask. BeginUpdate/EndUpdate silence per-change signals and
 * finish with a single model reset that re-applies row and column hiding. A footer widget sits in
 * the viewport's bottom margin and repaints its per-column aggregates whenever the header or the
 * rows change.
 */
#include "NextGrid.h"

#include "KyDataGrid.h"
#include "KyError.h"
#include "KyFormatMask.h"
#include "KyModuleLookup.h"
#include "KyPubFunction.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// One cell: the text of text-like columns, the number behind the others.
struct TNxCell {
  // Only one of the two members is read for a given cell: Value when IsValueClass holds for its
  // column's class, Text otherwise.
  QString Text;
  double Value = 0;
};

bool IsNumberClass(TNxColumnClass aClass) { return aClass == ccNumber || aClass == ccCalc; }
bool IsIntegerClass(TNxColumnClass aClass) {
  return aClass == ccImage || aClass == ccIncrement || aClass == ccProgress || aClass == ccRate || aClass == ccList;
}
// Classes whose cell is its Value rather than its Text.
bool IsValueClass(TNxColumnClass aClass) {
  // Every class not listed here, including ccText and ccHtml, keeps its content in Text.
  return IsNumberClass(aClass) || IsIntegerClass(aClass) || aClass == ccCheckBox || aClass == ccDate ||
         aClass == ccTime;
}

// Strips every byte up to and including the space, control characters as well. Bytes above 127 are
// left alone, so multi-byte text is not cut.
std::string_view Trimmed(std::string_view aText) {
  while (!aText.empty() && static_cast<unsigned char>(aText.front()) <= ' ') aText.remove_prefix(1);
  while (!aText.empty() && static_cast<unsigned char>(aText.back()) <= ' ') aText.remove_suffix(1);
  return aText;
}

// A whole integer ("-12", "+3"); 0 when the text is not one.
double IntegerOf(std::string_view aText) {
  aText = Trimmed(aText);
  bool negative = false;
  if (!aText.empty() && (aText[0] == '-' || aText[0] == '+')) {
    negative = aText[0] == '-';
    aText.remove_prefix(1);
  }
  // More than ten digits is rejected before the loop runs, so v cannot overflow a long long.
  if (aText.empty() || aText.size() > 10) return 0;
  long long v = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  // Adding the negative flag admits one more on the negative side: "-2147483648" gives
  // −2147483648, while "2147483648" gives 0. Text such as "12.5" already gave 0 in the loop,
  // because '.' is not a digit.
  if (v > 2147483647LL + negative) return 0;
  return double(negative ? -v : v);
}

// "True"/"False" in any case, or a number (non-zero is true); false otherwise.
double BooleanOf(std::string_view aText) {
  aText = Trimmed(aText);
  std::string lower(aText);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower == "true") return 1;
  if (lower == "false" || lower.empty()) return 0;
  char* end = nullptr;
  // Examples: "TRUE" gives 1, "0.0" gives 0 and "2" gives 1. "1x" gives 0 because strtod stops
  // before the end of the string.
  const double v = std::strtod(lower.c_str(), &end);
  return end && *end == '\0' && v != 0 ? 1 : 0;
}

// Does no bounds check of its own. DateOf and TimeOf call it only after checking the text's
// length.
bool Digits(std::string_view aText, size_t aPos, size_t aCount, int& aValue) {
  aValue = 0;
  for (size_t i = aPos; i < aPos + aCount; ++i) {
    if (aText[i] < '0' || aText[i] > '9') return false;
    aValue = aValue * 10 + (aText[i] - '0');
  }
  return true;
}

// Any non-digit counts, a letter included, so "2024x12x14" is read as a date.
bool IsSeparator(char aChar) { return aChar < '0' || aChar > '9'; }

// yyyyMMdd, yyyy-MM-dd (any separators), yyyyMMddHHmmss or
// yyyy-MM-dd HH:mm:ss (any separators, as the bank writes a moment); the
// zero date otherwise.
double DateOf(std::string_view aText) {
  aText = Trimmed(aText);
  int y, m, d, h = 0, n = 0, s = 0;
  double date = 0, time = 0;
  // By length: "20241214" gives 2024-12-14. "20241213160520" gives 2024-12-13 with 16:05:20. A
  // length of 10 or 19 takes the separated forms instead.
  if (aText.size() == 8 || aText.size() == 14) {
    if (!Digits(aText, 0, 4, y) || !Digits(aText, 4, 2, m) || !Digits(aText, 6, 2, d)) return 0;
    if (aText.size() == 14 && (!Digits(aText, 8, 2, h) || !Digits(aText, 10, 2, n) || !Digits(aText, 12, 2, s)))
      return 0;
  } else if (aText.size() == 10 || aText.size() == 19) {
    if (!Digits(aText, 0, 4, y) || !IsSeparator(aText[4]) || !Digits(aText, 5, 2, m) || !IsSeparator(aText[7]) ||
        !Digits(aText, 8, 2, d))
      return 0;
    if (aText.size() == 19 && (!IsSeparator(aText[10]) || !Digits(aText, 11, 2, h) || !IsSeparator(aText[13]) ||
                               !Digits(aText, 14, 2, n) || !IsSeparator(aText[16]) || !Digits(aText, 17, 2, s)))
      return 0;
  } else {
    return 0;
  }
  // An impossible date or time, such as month 13 or hour 25, gives 0 rather than an exception.
  if (!ky::TryEncodeDate(y, m, d, date) || !ky::TryEncodeTime(h, n, s, 0, time)) return 0;
  return date + time;
}

// HHmmss, HH:mm:ss (separators at positions 3 and 6), or the time of a
// yyyyMMddHHmmss value; the zero time otherwise.
double TimeOf(std::string_view aText) {
  aText = Trimmed(aText);
  int h, n, s;
  // A 14-digit moment drops its 8-digit date part: "20241213160520" becomes "160520", which is
  // then read as 16:05:20.
  if (aText.size() == 14) aText.remove_prefix(8);
  if (aText.size() == 6) {
    if (!Digits(aText, 0, 2, h) || !Digits(aText, 2, 2, n) || !Digits(aText, 4, 2, s)) return 0;
  } else if (aText.size() == 8) {
    if (!Digits(aText, 0, 2, h) || !IsSeparator(aText[2]) || !Digits(aText, 3, 2, n) || !IsSeparator(aText[5]) ||
        !Digits(aText, 6, 2, s))
      return 0;
  } else {
    return 0;
  }
  double time = 0;
  return ky::TryEncodeTime(h, n, s, 0, time) ? time : 0;
}

Qt::Alignment AlignmentOf(int aAlignment) {
  // Alignment 1 is right, 2 is centred, and any other value is left, both for cells and for
  // headers.
  switch (aAlignment) {
  case 1: return Qt::AlignRight | Qt::AlignVCenter;
  case 2: return Qt::AlignHCenter | Qt::AlignVCenter;
  default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// The href of the first link of aHtml, or its plain text.
QString LinkOf(const QString& aHtml) {
  // The quote is optional and the capture stops at a quote, space or '>'. For <a href="#1">查看</a>
  // the result is "#1". HTML with no link gives its plain text instead.
  static const QRegularExpression href(QStringLiteral("<a\\s[^>]*href\\s*=\\s*[\"']?([^\"' >]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = href.match(aHtml);
  return m.hasMatch() ? m.captured(1) : QTextDocumentFragment::fromHtml(aHtml).toPlainText();
}

} // namespace

// ---------------------------------------------------------------------------

class TNxGridModel : public QAbstractTableModel {
public:
  std::vector<TNxColumn> Columns;
  // Kept parallel to Columns, so each column's mask is converted to UTF-8 once rather than for
  // every cell drawn.
  std::vector<std::string> Masks; // FormatMask as UTF-8, for the formatter
  // Always Rows × Columns.size() cells. At(r, c) reads index r × columns + c; with 11 columns, row
  // 2, column 3 is cell 25.
  std::vector<TNxCell> Cells;     // row-major
  // Kept apart from the view's hidden rows because a model reset clears those; EndUpdate and the
  // footer read this vector.
  std::vector<char> Visible;      // per row
  int Rows = 0;
  QList<QIcon> Images;
  // Counts nested BeginUpdate calls. While it is above 0, row and cell changes send no model
  // signals.
  int UpdateDepth = 0;

  TNxCell& At(int aRow, int aCol) { return Cells[size_t(aRow) * Columns.size() + size_t(aCol)]; }
  const TNxCell& At(int aRow, int aCol) const { return Cells[size_t(aRow) * Columns.size() + size_t(aCol)]; }

  // A flat table: any valid parent has no children.
  int rowCount(const QModelIndex& aParent) const override { return aParent.isValid() ? 0 : Rows; }
  int columnCount(const QModelIndex& aParent) const override { return aParent.isValid() ? 0 : int(Columns.size()); }

  // The text the user reads; aForDisplay keeps ticks and images out of it
  // and shows HTML as its plain text.
  QString Text(int aRow, int aCol, bool aForDisplay) const {
    const TNxColumn& col = Columns[size_t(aCol)];
    const TNxCell& cell = At(aRow, aCol);
    const std::string& mask = Masks[size_t(aCol)];
    switch (col.Class) {
    case ccNumber:
    case ccCalc:
      // With HideWhenEmpty a value of 0 shows as an empty cell; the gallery's fee column shows
      // blanks for its two fees of 0.
      if (col.HideWhenEmpty && cell.Value == 0) return {};
      return QString::fromStdString(ky::FormatFloat(mask, cell.Value));
    case ccDate:
    case ccTime:
      if (col.HideWhenEmpty && cell.Value == 0) return {};
      try {
        const ky::TFormatSettings fs = ky::GetFormatSettings();
        // An empty mask falls back to the short date or long time format of the current format
        // settings. A formatting error shows an empty cell.
        const std::string& m = !mask.empty() ? mask : (col.Class == ccDate ? fs.ShortDateFormat : fs.LongTimeFormat);
        return QString::fromStdString(ky::FormatDateTime(m, cell.Value));
      } catch (const ky::Error&) {
        return {};
      }
    case ccCheckBox:
      // For display the tick comes from CheckStateRole, so the text stays empty. Otherwise the
      // text is "True" or "False", which BooleanOf reads back.
      return aForDisplay ? QString() : (cell.Value != 0 ? QStringLiteral("True") : QStringLiteral("False"));
    case ccList: {
      const int i = int(cell.Value);
      // Value is an index into Items; an index outside the list shows as empty.
      return i >= 0 && i < col.Items.size() ? col.Items[i] : QString();
    }
    case ccImage:
      return aForDisplay ? QString() : QString::number(qlonglong(cell.Value));
    case ccRate:
      if (col.HideWhenEmpty && cell.Value == 0) return {};
      // HideWhenEmpty applies to rates; increments and progress show 0 as "0".
      [[fallthrough]];
    case ccIncrement:
    case ccProgress:
      return QString::number(qlonglong(cell.Value));
    case ccHtml:
      return aForDisplay ? QTextDocumentFragment::fromHtml(cell.Text).toPlainText() : cell.Text;
    default:
      return cell.Text;
    }
  }

  QVariant data(const QModelIndex& aIndex, int aRole) const override {
    if (!aIndex.isValid() || aIndex.row() >= Rows) return {};
    const TNxColumn& col = Columns[size_t(aIndex.column())];
    switch (aRole) {
    case Qt::DisplayRole:
      return Text(aIndex.row(), aIndex.column(), true);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(AlignmentOf(col.Alignment));
    case Qt::CheckStateRole:
      if (col.Class == ccCheckBox) return At(aIndex.row(), aIndex.column()).Value != 0 ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::DecorationRole:
      if (col.Class == ccImage) {
        const int i = int(At(aIndex.row(), aIndex.column()).Value);
        if (i >= 0 && i < Images.size()) return Images[i];
      }
      return {};
    // The underline is the only mark of a link column. TNxDelegate recognises links by it to pick
    // the link colour.
    case Qt::FontRole:
      if (col.Class == ccHtml) {
        QFont f;
        f.setUnderline(true);
        return f;
      }
      return {};
    default:
      return {};
    }
  }

  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole) const override {
    if (aOrientation != Qt::Horizontal || aSection < 0 || aSection >= int(Columns.size())) return {};
    if (aRole == Qt::DisplayRole) return Columns[size_t(aSection)].Header.Caption;
    if (aRole == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(Columns[size_t(aSection)].Header.Alignment));
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& aIndex) const override {
    // No editable or user-checkable flag is given, so the user cannot change a cell or tick a box
    // in place.
    return aIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  void CellsChanged(int aFirstRow, int aLastRow, int aFirstCol, int aLastCol) {
    // Inside a bulk change nothing is emitted; EndUpdate's reset repaints everything at once.
    if (UpdateDepth == 0) emit dataChanged(index(aFirstRow, aFirstCol), index(aLastRow, aLastCol));
  }

  // Lets the grid reset the view at the end of a bulk change.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  using QAbstractTableModel::beginInsertColumns;
  using QAbstractTableModel::beginInsertRows;
  using QAbstractTableModel::beginRemoveRows;
  using QAbstractTableModel::beginResetModel;
  using QAbstractTableModel::endInsertColumns;
  using QAbstractTableModel::endInsertRows;
  using QAbstractTableModel::endRemoveRows;
  using QAbstractTableModel::endResetModel;
};

// ---------------------------------------------------------------------------

// Links in the link colour, except on the selected row where they take the
// selection's text colour like the rest of the row.
class TNxDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem* aOption, const QModelIndex& aIndex) const override {
    QStyledItemDelegate::initStyleOption(aOption, aIndex);
    // Only link cells are underlined (FontRole), so only they get the palette's link colour, and
    // only on rows that are not selected.
    if (aOption->font.underline() && !(aOption->state & QStyle::State_Selected))
      aOption->palette.setColor(QPalette::Text, aOption->palette.color(QPalette::Link));
  }
};

// ---------------------------------------------------------------------------

// The footer row, drawn under the rows in the columns' places.
class TNxFooter : public QWidget {
public:
  explicit TNxFooter(TNextGrid* aGrid) : QWidget(aGrid), FGrid(aGrid) { setAutoFillBackground(true); }

protected:
  // Section positions come from the header's viewport coordinates, so footer cells follow
  // horizontal scrolling, moved sections and resized sections. Hidden sections and those entirely
  // off-screen are skipped.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.window());
    p.setPen(pal.mid().color());
    p.drawLine(0, 0, width(), 0);
    QHeaderView* header = FGrid->horizontalHeader();
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    for (int c = 0; c < FGrid->ColumnCount(); ++c) {
      if (header->isSectionHidden(c)) continue;
      const int x = header->sectionViewportPosition(c);
      const int w = header->sectionSize(c);
      if (x + w < 0 || x > width()) continue;
      const QRect cell(x, 1, w, height() - 1);
      p.setPen(pal.mid().color());
      p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
      p.setPen(pal.windowText().color());
      // The text is inset 4 pixels on the left and 5 on the right, inside the divider drawn at
      // each cell's right edge.
      p.drawText(cell.adjusted(4, 0, -5, 0), int(AlignmentOf(FGrid->Column(c).Footer.Alignment)),
                 FGrid->FooterText(c));
    }
  }

private:
  TNextGrid* FGrid;
};

// ---------------------------------------------------------------------------

TNextGrid::TNextGrid(QWidget* aParent) : QTableView(aParent), FModel(new TNxGridModel) {
  // Parented to the grid, so the model is deleted with it.
  FModel->setParent(this);
  setModel(FModel);
  setItemDelegate(new TNxDelegate(this));
  FFooter = new TNxFooter(this);
  FFooter->hide();
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setMouseTracking(true);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Every row has one fixed height taken from the font. updateGeometries sizes the footer from the
  // same value.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Each connection below keeps the footer's aggregates and positions current. The lambda does
  // nothing while the footer is hidden.
  auto repaintFooter = [this] {
    if (FShowFooter) FFooter->update();
  };
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, repaintFooter);
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, repaintFooter);
  connect(FModel, &QAbstractItemModel::dataChanged, this, repaintFooter);
  connect(FModel, &QAbstractItemModel::modelReset, this, repaintFooter);
  connect(FModel, &QAbstractItemModel::rowsInserted, this, repaintFooter);
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, repaintFooter);
  connect(this, &QAbstractItemView::clicked, this, &TNextGrid::OnClicked);
}

TNextGrid::~TNextGrid() = default;

int TNextGrid::AddColumn(const TNxColumn& aColumn) {
  const int col = int(FModel->Columns.size());
  // Widen every row by one cell.
  std::vector<TNxCell> cells;
  // Cells are row-major, so adding a column changes every row's stride. With 2 rows and 2 columns
  // the new vector holds 6 cells, and old cell (1, 1) moves to 1 × 3 + 1 = 4. The new column's
  // cells start empty with value 0.
  if (FModel->Rows > 0) {
    cells.resize(size_t(FModel->Rows) * size_t(col + 1));
    for (int r = 0; r < FModel->Rows; ++r)
      for (int c = 0; c < col; ++c) cells[size_t(r) * size_t(col + 1) + size_t(c)] = std::move(FModel->At(r, c));
  }
  FModel->beginInsertColumns({}, col, col);
  FModel->Columns.push_back(aColumn);
  FModel->Masks.push_back(aColumn.FormatMask.toStdString());
  if (FModel->Rows > 0) FModel->Cells = std::move(cells);
  FModel->endInsertColumns();
  // Runs after endInsertColumns, once the header has a section for the new column to size, hide or
  // move.
  ApplyLayout(col);
  return col;
}

int TNextGrid::ColumnCount() const { return int(FModel->Columns.size()); }

const TNxColumn& TNextGrid::Column(int aCol) const {
  if (aCol < 0 || aCol >= ColumnCount()) ky::Raise(ky::Format("表格列序号无效: %d", aCol));
  // What the user changed (order, widths) is part of the description.
  TNxColumn& col = FModel->Columns[size_t(aCol)];
  // The description takes back what the user changed in the header. Width keeps the stored value
  // when the section reports 0, as a hidden section does.
  col.Position = horizontalHeader()->visualIndex(aCol);
  col.Width = columnWidth(aCol) > 0 ? columnWidth(aCol) : col.Width;
  return col;
}

void TNextGrid::SetColumn(int aCol, const TNxColumn& aColumn) {
  if (aCol < 0 || aCol >= ColumnCount()) ky::Raise(ky::Format("表格列序号无效: %d", aCol));
  // A column that changes between text and value classes keeps what the
  // user read in it.
  const bool convert = IsValueClass(FModel->Columns[size_t(aCol)].Class) != IsValueClass(aColumn.Class);
  std::vector<QString> texts;
  if (convert)
    for (int r = 0; r < FModel->Rows; ++r) texts.push_back(FModel->Text(r, aCol, false));
  FModel->Columns[size_t(aCol)] = aColumn;
  FModel->Masks[size_t(aCol)] = aColumn.FormatMask.toStdString();
  for (int r = 0; convert && r < FModel->Rows; ++r) {
    // Cleared so neither the old Value nor the old Text lingers alongside the newly converted
    // content.
    FModel->At(r, aCol) = TNxCell{};
    SetCellText(r, aCol, texts[size_t(r)]);
  }
  ApplyLayout(aCol);
  emit FModel->headerDataChanged(Qt::Horizontal, aCol, aCol);
  if (FModel->Rows > 0) FModel->CellsChanged(0, FModel->Rows - 1, aCol, aCol);
  if (FShowFooter) FFooter->update();
}

int TNextGrid::ColumnIndex(const QString& aName) const {
  // Exact, case-sensitive match on Name; the first match wins, and -1 is returned when none
  // matches.
  for (size_t c = 0; c < FModel->Columns.size(); ++c)
    if (FModel->Columns[c].Name == aName) return int(c);
  return -1;
}

// Drops all rows too, since cells cannot exist without columns.
void TNextGrid::ClearColumns() {
  FModel->beginResetModel();
  FModel->Columns.clear();
  FModel->Masks.clear();
  FModel->Cells.clear();
  FModel->Visible.clear();
  FModel->Rows = 0;
  FModel->endResetModel();
}

void TNextGrid::ApplyLayout(int aCol) {
  TNxColumn& col = FModel->Columns[size_t(aCol)];
  // A negative width is shown as 0, and a column is hidden when AlwaysHide is set or Visible is
  // cleared.
  setColumnWidth(aCol, std::max(0, col.Width));
  setColumnHidden(aCol, col.AlwaysHide || !col.Visible);
  if (col.Position >= 0) {
    // A Position beyond the last column moves the section to the end. Any negative Position leaves
    // the section where it is.
    const int to = std::min(col.Position, ColumnCount() - 1);
    const int from = horizontalHeader()->visualIndex(aCol);
    if (from != to) horizontalHeader()->moveSection(from, to);
  }
}

// ---------------------------------------------------------------------------

int TNextGrid::RowCount() const { return FModel->Rows; }

// Returns the index of the first new row. A count of 0 or less adds nothing and returns the
// current row count. New rows are visible and their cells empty.
int TNextGrid::AddRow(int aCount) {
  const int first = FModel->Rows;
  if (aCount <= 0) return first;
  if (FModel->UpdateDepth == 0) FModel->beginInsertRows({}, first, first + aCount - 1);
  FModel->Rows += aCount;
  FModel->Cells.resize(size_t(FModel->Rows) * FModel->Columns.size());
  FModel->Visible.resize(size_t(FModel->Rows), 1);
  if (FModel->UpdateDepth == 0) FModel->endInsertRows();
  return first;
}

void TNextGrid::DeleteRow(int aRow) {
  if (aRow < 0 || aRow >= FModel->Rows) ky::Raise(ky::Format("表格行序号无效: %d", aRow));
  const size_t cols = FModel->Columns.size();
  if (FModel->UpdateDepth == 0) FModel->beginRemoveRows({}, aRow, aRow);
  // Removes the row's whole slice of cells, keeping the row-major layout intact for the rows that
  // follow.
  FModel->Cells.erase(FModel->Cells.begin() + std::ptrdiff_t(size_t(aRow) * cols),
                      FModel->Cells.begin() + std::ptrdiff_t(size_t(aRow + 1) * cols));
  FModel->Visible.erase(FModel->Visible.begin() + aRow);
  --FModel->Rows;
  if (FModel->UpdateDepth == 0) FModel->endRemoveRows();
}

void TNextGrid::ClearRows() {
  if (FModel->UpdateDepth == 0) FModel->beginResetModel();
  FModel->Cells.clear();
  // Frees the cell memory as well; the columns stay.
  FModel->Cells.shrink_to_fit();
  FModel->Visible.clear();
  FModel->Rows = 0;
  if (FModel->UpdateDepth == 0) FModel->endResetModel();
}

bool TNextGrid::RowVisible(int aRow) const {
  // Any row outside the grid counts as not visible.
  return aRow >= 0 && aRow < FModel->Rows && FModel->Visible[size_t(aRow)];
}

void TNextGrid::SetRowVisible(int aRow, bool aVisible) {
  if (aRow < 0 || aRow >= FModel->Rows) ky::Raise(ky::Format("表格行序号无效: %d", aRow));
  // Both the stored flag and the view's hidden row are set. The flag is what EndUpdate and the
  // footer aggregates read.
  FModel->Visible[size_t(aRow)] = aVisible;
  setRowHidden(aRow, !aVisible);
  if (FShowFooter) FFooter->update();
}

// ---------------------------------------------------------------------------

void TNextGrid::CheckCell(int aRow, int aCol) const {
  if (aRow < 0 || aRow >= FModel->Rows || aCol < 0 || aCol >= ColumnCount())
    ky::Raise(ky::Format("表格单元格无效: 行%d 列%d", aRow, aCol));
}

QString TNextGrid::CellText(int aRow, int aCol) const {
  // Out-of-range cells give empty text instead of raising. The text is the non-display form:
  // "True"/"False" for ticks, the index for images and raw HTML for links.
  if (aRow < 0 || aRow >= FModel->Rows || aCol < 0 || aCol >= ColumnCount()) return {};
  return FModel->Text(aRow, aCol, false);
}

void TNextGrid::SetCellText(int aRow, int aCol, const QString& aText) {
  CheckCell(aRow, aCol);
  const TNxColumn& col = FModel->Columns[size_t(aCol)];
  TNxCell& cell = FModel->At(aRow, aCol);
  // An item's text gives its index; other text is read as an integer. With Items {"A", "B"}, "B"
  // gives 1 and "5" gives 5.
  if (col.Class == ccList) {
    const int i = col.Items.indexOf(aText);
    cell.Value = i >= 0 ? i : IntegerOf(aText.toStdString());
  } else if (col.Class == ccText) {
    cell.Text = aText; // code texts are taken as they are shown
  } else {
    // Every other class parses the text as field text, for example "2024-12-14" in a ccDate
    // column. That call emits the change itself, hence the early return.
    SetCellFromField(aRow, aCol, aText.toStdString());
    return;
  }
  FModel->CellsChanged(aRow, aRow, aCol, aCol);
}

double TNextGrid::CellValue(int aRow, int aCol) const {
  if (aRow < 0 || aRow >= FModel->Rows || aCol < 0 || aCol >= ColumnCount()) return 0;
  const TNxColumn& col = FModel->Columns[size_t(aCol)];
  const TNxCell& cell = FModel->At(aRow, aCol);
  // Text classes always read as 0 here; the footer parses their text instead.
  return IsValueClass(col.Class) ? cell.Value : 0;
}

void TNextGrid::SetCellValue(int aRow, int aCol, double aValue) {
  CheckCell(aRow, aCol);
  // Stored whatever the class; a text-class column never shows it.
  FModel->At(aRow, aCol).Value = aValue;
  FModel->CellsChanged(aRow, aRow, aCol, aCol);
}

void TNextGrid::SetCellFromField(int aRow, int aCol, std::string_view aFieldText) {
  CheckCell(aRow, aCol);
  const TNxColumn& col = FModel->Columns[size_t(aCol)];
  TNxCell& cell = FModel->At(aRow, aCol);
  switch (col.Class) {
  case ccImage:
  case ccIncrement:
  case ccProgress:
  case ccRate:
  case ccList:
    cell.Value = IntegerOf(aFieldText);
    break;
  case ccNumber:
  case ccCalc:
    cell.Value = KyNumbericTextToFloat(aFieldText);
    break;
  case ccCheckBox:
    cell.Value = BooleanOf(aFieldText);
    break;
  case ccDate:
    cell.Value = DateOf(aFieldText);
    break;
  case ccTime:
    cell.Value = TimeOf(aFieldText);
    break;
  case ccText:
    // Unlike the loader's cached path, this looks the code up on every call.
    if (!col.FieldKeyValue.trimmed().isEmpty()) {
      cell.Text = QString::fromStdString(
          KyGetPubCodeText(col.FieldKeyValue.trimmed().toStdString(), std::string(aFieldText)));
      break;
    }
    [[fallthrough]];
  default:
    cell.Text = QString::fromUtf8(aFieldText.data(), qsizetype(aFieldText.size()));
    break;
  }
  FModel->CellsChanged(aRow, aRow, aCol, aCol);
}

// ---------------------------------------------------------------------------

void TNextGrid::SetShowFooter(bool aShow) {
  FShowFooter = aShow;
  FFooter->setVisible(aShow);
  // Re-runs the layout so the viewport margin for the footer is added or removed at once.
  updateGeometries();
}

double TNextGrid::FooterValue(int aCol) const {
  if (aCol < 0 || aCol >= ColumnCount()) return 0;
  const TNxColumn& col = FModel->Columns[size_t(aCol)];
  const TNxFormulaKind kind = col.Footer.FormulaKind;
  if (kind == fkNone || kind == fkCustom) return 0;
  double sum = 0, lo = 0, hi = 0;
  int count = 0;
  std::set<QString> distinct;
  for (int r = 0; r < FModel->Rows; ++r) {
    // Rows hidden by SetRowVisible are left out of every aggregate.
    if (!FModel->Visible[size_t(r)]) continue;
    if (kind == fkDistinct) {
      distinct.insert(FModel->Text(r, aCol, false));
      continue;
    }
    const TNxCell& cell = FModel->At(r, aCol);
    // Text columns take part as parsed numbers. For the gallery's four amounts the sum is
    // 1234567.8 + 25000 + 980.05 − 300 = 1259247.85.
    const double v = IsValueClass(col.Class) ? cell.Value : KyNumbericTextToFloat(cell.Text.toStdString());
    // The first visible row seeds both the minimum and the maximum. With no visible rows both stay
    // 0, and the average is 0 rather than a division by zero.
    lo = count == 0 ? v : std::min(lo, v);
    hi = count == 0 ? v : std::max(hi, v);
    sum += v;
    ++count;
  }
  switch (kind) {
  case fkAverage: return count ? sum / count : 0;
  case fkCount: return count;
  case fkDistinct: return double(distinct.size());
  case fkMaximum: return hi;
  case fkMinimum: return lo;
  case fkSum: return sum;
  default: return 0;
  }
}

QString TNextGrid::FooterText(int aCol) const {
  if (aCol < 0 || aCol >= ColumnCount()) return {};
  const TNxColumnFooter& footer = FModel->Columns[size_t(aCol)].Footer;
  // Only columns with a formula show a computed value, placed between TextBefore and TextAfter and
  // formatted with the footer's own mask. Columns without one show Caption.
  if (footer.FormulaKind == fkNone || footer.FormulaKind == fkCustom) return footer.Caption;
  return footer.TextBefore + QString::fromStdString(ky::FormatFloat(footer.FormatMask.toStdString(), FooterValue(aCol))) +
         footer.TextAfter;
}

void TNextGrid::SetImages(const QList<QIcon>& aImages) {
  // ccImage cells show the icon at their Value index; an index outside this list draws no icon.
  FModel->Images = aImages;
  viewport()->update();
}

void TNextGrid::BeginUpdate() { ++FModel->UpdateDepth; }

void TNextGrid::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored. Only the outermost one resets the
  // model.
  if (FModel->UpdateDepth == 0 || --FModel->UpdateDepth > 0) return;
  FModel->Reset();
  // A reset shows every row again: hide those that stay hidden.
  for (int r = 0; r < FModel->Rows; ++r)
    if (!FModel->Visible[size_t(r)]) setRowHidden(r, true);
  for (int c = 0; c < ColumnCount(); ++c) {
    const TNxColumn& col = FModel->Columns[size_t(c)];
    setColumnHidden(c, col.AlwaysHide || !col.Visible);
  }
}

int TNextGrid::LoadFromQuery(TKyStrQuery& aQuery, bool aGridOption, std::string& aErrMsg) {
  // aGridOption is passed on as clear-first, and no progress window is shown.
  return KyDataQueryToDataGrid(&aQuery, this, aGridOption, false, aErrMsg);
}

// ---------------------------------------------------------------------------

void TNextGrid::updateGeometries() {
  // Guards against re-entry while the viewport margins are being changed below.
  if (FInGeometries) return;
  FInGeometries = true;
  QTableView::updateGeometries(); // lays the headers out and sets the top/left margins
  // The footer is one row height plus 2, which covers its top line.
  const int footerHeight = FShowFooter ? verticalHeader()->defaultSectionSize() + 2 : 0;
  const QMargins m = viewportMargins();
  if (m.bottom() != footerHeight) setViewportMargins(m.left(), m.top(), m.right(), footerHeight);
  if (FShowFooter) {
    // The base sized the scroll range for a viewport without the footer.
    const int content = verticalHeader()->length();
    const int height = viewport()->height();
    verticalScrollBar()->setPageStep(height);
    // Content of 400 pixels in a viewport of 150 pixels gives a range of 0 to 250, with a page
    // step of 150.
    verticalScrollBar()->setRange(0, std::max(0, content - height));
    const QRect vg = viewport()->geometry();
    // Placed in the bottom margin, directly under the viewport and just as wide, then raised above
    // the viewport.
    FFooter->setGeometry(vg.left(), vg.bottom() + 1, vg.width(), footerHeight);
    FFooter->raise();
    FFooter->update();
  }
  FInGeometries = false;
}

void TNextGrid::scrollContentsBy(int aDx, int aDy) {
  QTableView::scrollContentsBy(aDx, aDy);
  // Only horizontal scrolling moves the footer's cells; vertical scrolling leaves them in place.
  if (aDx != 0 && FShowFooter) FFooter->update();
}

void TNextGrid::mouseMoveEvent(QMouseEvent* aEvent) {
  const QModelIndex index = indexAt(aEvent->position().toPoint());
  // The hand cursor appears over any cell of a ccHtml column, whether or not it holds a link.
  const bool link = index.isValid() && FModel->Columns[size_t(index.column())].Class == ccHtml;
  viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QTableView::mouseMoveEvent(aEvent);
}

void TNextGrid::OnClicked(const QModelIndex& aIndex) {
  if (!aIndex.isValid() || FModel->Columns[size_t(aIndex.column())].Class != ccHtml) return;
  // Emits the href of the cell's first link, or its plain text when it has no link.
  emit HtmlLinkClicked(aIndex.row(), aIndex.column(), LinkOf(FModel->At(aIndex.row(), aIndex.column()).Text));
}
