/*
 * Stores each entry's code value in its item under a private data role, so text and value travel
 * as one. Every addition goes through the virtual NewItem, which lets a subclass supply checkable
 * items.
 */
#include "RzListBox.h"

namespace {
constexpr int kValueRole = Qt::UserRole + 1;
} // namespace

TRzListBox::TRzListBox(QWidget* aParent) : QListWidget(aParent) {}

QListWidgetItem* TRzListBox::NewItem(const QString& aText) { return new QListWidgetItem(aText); }

void TRzListBox::AddItemValue(const QString& aText, const QString& aValue) {
  QListWidgetItem* item = NewItem(aText);
  item->setData(kValueRole, aValue);
  addItem(item);
}

QStringList TRzListBox::Items() const {
  QStringList texts;
  texts.reserve(count());
  for (int i = 0; i < count(); ++i) texts << item(i)->text();
  return texts;
}

QString TRzListBox::ItemValue(int aIndex) const {
  if (aIndex < 0 || aIndex >= count()) return QString();
  return item(aIndex)->data(kValueRole).toString();
}

void TRzListBox::SetItemValue(int aIndex, const QString& aValue) {
  if (aIndex >= 0 && aIndex < count()) item(aIndex)->setData(kValueRole, aValue);
}

QStringList TRzListBox::Values() const {
  QStringList values;
  values.reserve(count());
  for (int i = 0; i < count(); ++i) values << ItemValue(i);
  return values;
}

void TRzListBox::FillCodeItems(const QStringList& aCodes, const QStringList& aTexts, bool aShowAll,
                               const QString& aAllText, bool aShowCode) {
  // Updates are off during the fill, so a long list repaints once at the end.
  setUpdatesEnabled(false);
  ClearItems();
  if (aShowAll) AddItemValue(aAllText, QString());
  // Pairing stops at the shorter list: 3 codes and 2 texts give 2 entries.
  for (qsizetype i = 0; i < aCodes.size() && i < aTexts.size(); ++i)
    AddItemValue(aShowCode ? aCodes[i] + FItemSplit + aTexts[i] : aTexts[i], aCodes[i]);
  // An empty list keeps no current row, so Value then returns "".
  if (count() > 0) setCurrentRow(0);
  setUpdatesEnabled(true);
}
