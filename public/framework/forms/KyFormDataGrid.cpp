// The data grid in the form settings (its columns) and the form data (its
// rows, one attribute per column).
#include "KyFormDataParts.h"
#include "NextGrid.h"

#include <QWidget>

namespace {

using ky::AttrBool;
using ky::AttrFloat;
using ky::AttrInt;
using ky::AttrText;
using ky::HasAttr;

// Subclasses of the grid match as well.
bool IsGrid(const QWidget* w) { return qobject_cast<const TNextGrid*>(w) != nullptr; }

// Applies the common settings, then goes column by column. Each column's element is looked up by
// the column name, ignoring case. A column without an element stays as it is, and only the
// attributes present are overridden. Column(i) is taken as a local copy, so the changes take
// effect only through SetColumn.
void ApplySettings(QWidget* w, TKyXMLNode n) {
  ky::ApplyCommonSettings(w, n, true);
  auto* grid = static_cast<TNextGrid*>(w);
  for (int i = 0; i < grid->ColumnCount(); ++i) {
    TNxColumn col = grid->Column(i);
    const TKyXMLNode c = ky::ChildElement(n, col.Name);
    if (!c) continue;
    if (HasAttr(c, "AlwaysHide")) col.AlwaysHide = AttrBool(c, "AlwaysHide");
    if (HasAttr(c, "FieldName")) col.FieldName = AttrText(c, "FieldName");
    if (HasAttr(c, "FieldKeyValue")) col.FieldKeyValue = AttrText(c, "FieldKeyValue");
    if (HasAttr(c, "HeaderCaption")) col.Header.Caption = AttrText(c, "HeaderCaption");
    if (HasAttr(c, "FooterCaption")) col.Footer.Caption = AttrText(c, "FooterCaption");
    if (HasAttr(c, "FooterTextBefore")) col.Footer.TextBefore = AttrText(c, "FooterTextBefore");
    if (HasAttr(c, "FooterTextAfter")) col.Footer.TextAfter = AttrText(c, "FooterTextAfter");
    if (HasAttr(c, "FooterAlignment")) col.Footer.Alignment = AttrInt(c, "FooterAlignment");
    if (HasAttr(c, "FooterFormatMask")) col.Footer.FormatMask = AttrText(c, "FooterFormatMask");
    if (HasAttr(c, "FooterFormulaKind")) {
      const int kind = AttrInt(c, "FooterFormulaKind");
      // A kind outside the enum range falls back to fkNone; for example, 99 becomes fkNone.
      col.Footer.FormulaKind = kind >= fkNone && kind <= fkCustom ? TNxFormulaKind(kind) : fkNone;
    }
    if (HasAttr(c, "Position")) col.Position = AttrInt(c, "Position");
    if (HasAttr(c, "Visible")) col.Visible = AttrBool(c, "Visible");
    // A negative width is clamped, so "-5" gives 0.
    if (HasAttr(c, "Width")) col.Width = std::max(AttrInt(c, "Width"), 0);
    // FormatMask is read only for number, calc, date and time columns, and Max only for rate
    // columns.
    const bool number = col.Class == ccNumber || col.Class == ccCalc;
    if (number || col.Class == ccDate || col.Class == ccTime) {
      if (HasAttr(c, "FormatMask")) col.FormatMask = AttrText(c, "FormatMask");
      if (HasAttr(c, "HideWhenEmpty")) col.HideWhenEmpty = AttrBool(c, "HideWhenEmpty");
    } else if (col.Class == ccRate) {
      if (HasAttr(c, "Max")) col.Max = AttrFloat(c, "Max");
      if (HasAttr(c, "HideWhenEmpty")) col.HideWhenEmpty = AttrBool(c, "HideWhenEmpty");
    }
    grid->SetColumn(i, col);
  }
}

// Writes one Row element per grid row, with one attribute per column named after that column.
// Columns whose names are not valid element names are skipped. The callback runs after each row,
// so a long grid keeps events pumped.
void Save(QWidget* w, TKyXMLNode n, const std::function<void()>& aRowDone) {
  auto* grid = static_cast<TNextGrid*>(w);
  n.append_attribute("Enabled") = ky::BoolText(w->isEnabled());
  for (int r = 0; r < grid->RowCount(); ++r) {
    TKyXMLNode row = n.append_child("Row");
    for (int c = 0; c < grid->ColumnCount(); ++c) {
      const QString name = grid->Column(c).Name;
      if (ky::IsComponentName(name))
        row.append_attribute(name.toUtf8().constData()) = grid->CellText(r, c).toUtf8().constData();
    }
    aRowDone();
  }
}

// Counts the Row elements first so that all rows are added in one call, then fills each cell by
// its column name. A missing attribute yields empty text. The first row is selected only when the
// file had any rows.
void Load(QWidget* w, TKyXMLNode n, const std::function<void()>& aRowDone) {
  auto* grid = static_cast<TNextGrid*>(w);
  grid->ClearRows();
  int rows = 0;
  for (TKyXMLNode r = n.child("Row"); r; r = r.next_sibling("Row")) ++rows;
  if (rows > 0) grid->AddRow(rows);
  int r = 0;
  for (TKyXMLNode row = n.child("Row"); row; row = row.next_sibling("Row"), ++r) {
    for (int c = 0; c < grid->ColumnCount(); ++c) {
      const QByteArray name = grid->Column(c).Name.toUtf8();
      grid->SetCellText(r, c, QString::fromUtf8(row.attribute(name.constData()).as_string()));
    }
    aRowDone();
  }
  if (rows > 0) grid->selectRow(0);
  w->setEnabled(AttrBool(n, "Enabled"));
}

// A constant table of the four grid functions, handed to the list unit at load time.
constexpr ky::TKyFormDataGridHandler kGridHandler{IsGrid, ApplySettings, Save, Load};

// The grid's part is known to the form walks as soon as the library is
// loaded: a constant table, nothing to free.
[[maybe_unused]] const bool kRegistered = (ky::SetFormDataGridHandler(&kGridHandler), true);

} // namespace
