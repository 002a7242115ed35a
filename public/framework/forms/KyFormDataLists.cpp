// The form walks' part for the code lists (list boxes, check lists, the
// code selector) and the data grid.
#include "KyCodeLoaders.h"
#include "KyCodeSelect.h"
#include "KyEncryption.h"
#include "KyFormDataParts.h"
#include "RzCheckList.h"
#include "RzComboBox.h"
#include "RzListBox.h"

#include <QWidget>

namespace ky {

namespace {

// Stays null until the grid unit registers its table. Until then, Grid() finds no grid, and a grid
// falls through to the other branches.
const TKyFormDataGridHandler* gGridHandler = nullptr;
const TKyFormDataGridHandler* Grid(const QWidget* w) {
  return gGridHandler && gGridHandler->IsGrid(w) ? gGridHandler : nullptr;
}

// A code selector saves at most this many entries.
constexpr int kMaxCodeSelectItems = 1000;

void Set(TKyXMLNode aNode, const char* aName, const QString& aValue) {
  aNode.append_attribute(aName) = aValue.toUtf8().constData();
}

} // namespace

void SetFormDataGridHandler(const TKyFormDataGridHandler* aHandler) { gGridHandler = aHandler; }

// Matches list boxes and their subclasses, check lists among them.
bool IsListControl(const QWidget* aWidget) { return qobject_cast<const TRzListBox*>(aWidget) != nullptr; }

// Does nothing for a control that is not a grid.
void ApplyGridSettings(QWidget* aWidget, TKyXMLNode aNode) {
  if (const auto* grid = Grid(aWidget)) grid->ApplySettings(aWidget, aNode);
}

// Fills the control from the public code list named by its trimmed ItemKeyValue. An empty key
// leaves the control untouched. Check lists are told apart inside the list box branch because they
// are list boxes too.
void FillPubCodeList(QWidget* w) {
  if (auto* c = qobject_cast<TRzComboBox*>(w)) {
    const std::string type = c->ItemKeyValue().trimmed().toStdString();
    if (!type.empty())
      KyFillPubCodeToComboBox(type, *c, c->ItemShowAll(), c->ItemAllText().toStdString(), c->ItemShowCode());
  } else if (auto* l = qobject_cast<TRzListBox*>(w)) {
    const std::string type = l->ItemKeyValue().trimmed().toStdString();
    if (type.empty()) return;
    if (auto* checks = qobject_cast<TRzCheckList*>(w))
      KyFillPubCodeToCheckList(type, *checks, l->ItemShowAll(), l->ItemAllText().toStdString(), l->ItemShowCode());
    else
      KyFillPubCodeToListBox(type, *l, l->ItemShowAll(), l->ItemAllText().toStdString(), l->ItemShowCode());
  } else if (auto* s = qobject_cast<TKyCodeSelect*>(w)) {
    const std::string type = s->ItemKeyValue().trimmed().toStdString();
    if (!type.empty()) KyFillPubCodeToCodeSelect(type, *s);
  }
}

// Tests the grid first, then the code selector, then list boxes. Returning false leaves the
// element empty, and the caller then removes it.
bool SaveListControl(QWidget* w, TKyXMLNode n, const std::function<void()>& aRowDone) {
  if (const auto* grid = Grid(w)) {
    grid->Save(w, n, aRowDone);
  } else if (auto* s = qobject_cast<TKyCodeSelect*>(w)) {
    Set(n, "Text", s->Text());
    Set(n, "Enabled", BoolText(w->isEnabled()));
    const QStringList codes = s->Codes(), names = s->Names();
    // Writes at most the cap; for example, 1500 entries give the first 1000. value(i) yields empty
    // text if either list is shorter than Count().
    for (int i = 0; i < std::min<int>(s->Count(), kMaxCodeSelectItems); ++i) {
      TKyXMLNode item = n.append_child("Item");
      Set(item, "Text", names.value(i));
      Set(item, "Value", codes.value(i));
    }
  } else if (auto* l = qobject_cast<TRzListBox*>(w)) {
    auto* checks = qobject_cast<TRzCheckList*>(w);
    // Check lists write no Enabled, which matches the early return on load.
    if (!checks) Set(n, "Enabled", BoolText(w->isEnabled()));
    for (int i = 0; i < l->count(); ++i) {
      TKyXMLNode item = n.append_child("Item");
      Set(item, "Text", l->item(i)->text());
      if (checks) Set(item, "Checked", BoolText(checks->Checked(i)));
      Set(item, "Value", l->ItemValue(i));
    }
  } else {
    return false;
  }
  return true;
}

// The counterpart of SaveListControl, with the same branch order. Returns false for any class it
// does not read.
bool LoadListControl(QWidget* w, TKyXMLNode n, const std::function<void()>& aRowDone) {
  if (const auto* grid = Grid(w)) {
    grid->Load(w, n, aRowDone);
  } else if (auto* s = qobject_cast<TKyCodeSelect*>(w)) {
    QStringList codes, names;
    for (TKyXMLNode item = n.child("Item"); item; item = item.next_sibling("Item")) {
      names << AttrText(item, "Text");
      codes << AttrText(item, "Value");
    }
    // Sets the lists first, then cleans them, and only then sets the text, so the text is applied
    // to the cleaned entries.
    s->SetLists(codes, names);
    s->RemoveInvalidChars();
    s->SetText(AttrText(n, "Text"));
  } else if (auto* l = qobject_cast<TRzListBox*>(w)) {
    auto* checks = qobject_cast<TRzCheckList*>(w);
    // The items are rebuilt from scratch in file order.
    l->ClearItems();
    for (TKyXMLNode item = n.child("Item"); item; item = item.next_sibling("Item")) {
      if (checks) checks->AddCheckItem(AttrText(item, "Text"), AttrText(item, "Value"), AttrBool(item, "Checked"));
      else l->AddItemValue(AttrText(item, "Text"), AttrText(item, "Value"));
    }
    // A check list's element carries no Enabled: it keeps its own.
    if (checks) return true;
  } else {
    return false;
  }
  // A missing Enabled attribute reads as false and disables the control.
  w->setEnabled(AttrBool(n, "Enabled"));
  return true;
}

// Only code selectors keep an enciphered copy here; every other class is left alone.
void EncryptListControl(QWidget* w) {
  if (auto* s = qobject_cast<TKyCodeSelect*>(w))
    s->SetEncryptValue(QString::fromStdString(KyEncryptString(s->Value().toStdString())));
}

} // namespace ky
