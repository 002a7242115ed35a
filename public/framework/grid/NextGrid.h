// TNextGrid: the data grid of every tabular answer. A QTableView over a
// model of its own that keeps one small cell (text, number) per column and
// row, so that 100,000 rows of 20 columns load in one pass and draw only
// what is on the screen.
//
// Columns are described by TNxColumn, as the grid component pack's columns
// were: a class (text, number, date, ...) that decides how a field's text
// becomes a cell and how the cell is shown, the answer field it shows
// (FieldName), the public-code type whose texts replace the codes
// (FieldKeyValue), header and footer parts. Below the rows a footer row
// shows each column's footer caption or aggregate.
//
// Rows and columns are numbered from 0; a column's index is its place in
// the column collection (the order it was added), its Position the place
// the user sees it at.
#pragma once

#include "KyExport.h"
#include "KyTradeViews.h"

#include <QIcon>
#include <QStringList>
#include <QTableView>

#include <memory>
#include <string>
#include <vector>

class TNxGridModel;
class TNxFooter;

// The column classes of the grid component pack.
enum TNxColumnClass {
  ccText,      // text; with FieldKeyValue the code's text
  ccNumber,    // a number shown by FormatMask
  ccCalc,      // calculated number, shown as ccNumber
  ccCheckBox,  // a Boolean shown as a tick
  ccComboBox,  // text chosen from Items
  ccList,      // the index of an entry of Items, shown as its text
  ccDate,      // a date (and time) shown by FormatMask
  ccTime,      // a time of day shown by FormatMask
  ccMemo,      // long text
  ccIncrement, // an integer (row number)
  ccProgress,  // an integer percentage
  ccRate,      // an integer rating from 0 to Max
  ccImage,     // the index of an image of the grid's image list
  ccGuid,      // text
  ccHtml,      // HTML text; a click on it reports the link
};

// The footer's aggregate, numbered as the grid component pack numbers it
// (the form settings' FooterFormulaKind).
enum TNxFormulaKind { fkNone, fkAverage, fkCount, fkDistinct, fkMaximum, fkMinimum, fkSum, fkCustom };

// Alignments: 0 left, 1 right, 2 centre.
struct TNxColumnHeader {
  QString Caption;
  int Alignment = 0;
};

struct TNxColumnFooter {
  QString Caption;     // shown when there is no formula
  QString TextBefore;  // around the aggregate
  QString TextAfter;
  int Alignment = 0;
  QString FormatMask;  // the aggregate's number mask (general form when empty)
  TNxFormulaKind FormulaKind = fkNone;
};

struct TNxColumn {
  QString Name;           // the column's component name ("colAmount")
  TNxColumnClass Class = ccText;
  QString FieldName;      // the answer field shown (matched ignoring case)
  QString FieldKeyValue;  // public-code type: show the code's text
  bool AlwaysHide = false;    // never shown, whatever Visible says
  bool HideWhenEmpty = false; // zero numbers, dates and times show blank
  QString FormatMask;     // number: ky::FormatFloat; date/time: ky::FormatDateTime
                          // (empty: the short date / long time format)
  double Max = 5;         // the top of a rate column
  int Alignment = 0;      // cell alignment
  TNxColumnHeader Header;
  TNxColumnFooter Footer;
  int Position = -1;      // display place; -1 when adding: after the others
  int Width = 80;         // pixels
  bool Visible = true;
  QStringList Items;      // list and combo-box entries
};

class KY_EXPORT TNextGrid : public QTableView, public IKyDataGrid {
  Q_OBJECT
public:
  explicit TNextGrid(QWidget* aParent = nullptr);
  ~TNextGrid() override;

  // Columns. AddColumn answers the new column's index; SetColumn replaces a
  // column's description (its cells are kept) and applies position, width
  // and visibility.
  int AddColumn(const TNxColumn& aColumn);
  int ColumnCount() const;
  const TNxColumn& Column(int aCol) const;
  void SetColumn(int aCol, const TNxColumn& aColumn);
  int ColumnIndex(const QString& aName) const; // -1 when no column has that name
  void ClearColumns();

  // Rows.
  int RowCount() const;
  int AddRow(int aCount = 1); // the index of the first new row
  void DeleteRow(int aRow);
  void ClearRows();
  bool RowVisible(int aRow) const;
  void SetRowVisible(int aRow, bool aVisible);

  // Cells. CellText is what the user reads (numbers, dates and times by the
  // column's mask, check boxes "True"/"False", list columns their entry);
  // SetCellText reads such a text back by the column's class (numbers
  // through KyNumbericTextToFloat, dates of 8, 10 or 14 and times of 6 or 8
  // characters; code texts are taken as they are). CellValue is the number
  // behind a number, date, time, check-box or integer cell (0 for text).
  QString CellText(int aRow, int aCol) const;
  void SetCellText(int aRow, int aCol, const QString& aText);
  double CellValue(int aRow, int aCol) const;
  void SetCellValue(int aRow, int aCol, double aValue);
  // Sets the cell from an answer field's text as the query loader does
  // (FieldKeyValue applied).
  void SetCellFromField(int aRow, int aCol, std::string_view aFieldText);

  // Footer row.
  bool ShowFooter() const { return FShowFooter; }
  void SetShowFooter(bool aShow);
  // The column's aggregate over the visible rows (0 for fkNone and fkCustom).
  double FooterValue(int aCol) const;
  // What the footer shows: the caption without a formula, else text before,
  // the aggregate by the footer's mask, text after.
  QString FooterText(int aCol) const;

  // Images of image columns.
  void SetImages(const QList<QIcon>& aImages);

  // Bulk changes: between BeginUpdate and EndUpdate rows and cells change
  // without telling the view; EndUpdate redraws once. Nested calls count.
  void BeginUpdate();
  void EndUpdate();

  // IKyDataGrid: KyDataQueryToDataGrid with the grid option as clear-first.
  int LoadFromQuery(TKyStrQuery& aQuery, bool aGridOption, std::string& aErrMsg) override;

signals:
  // A click on an HTML cell: the href of its first link, or its plain text
  // when it holds none.
  void HtmlLinkClicked(int aRow, int aCol, const QString& aLink);

protected:
  void updateGeometries() override;
  void scrollContentsBy(int aDx, int aDy) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;

private:
  void ApplyLayout(int aCol);
  void CheckCell(int aRow, int aCol) const; // throws ky::Error outside the grid
  void OnClicked(const QModelIndex& aIndex);

  TNxGridModel* FModel = nullptr;
  TNxFooter* FFooter = nullptr;
  bool FShowFooter = false;
  bool FInGeometries = false;
};
