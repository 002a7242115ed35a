/*
 * Each item made by NewItem is checkable and starts unticked, and ticks are read and written by
 * row. Rows out of range read as unticked, and setting them does nothing, so CheckedValues can ask
 * for every row in order and collect the value of each ticked one.
 */
#include "RzCheckList.h"

TRzCheckList::TRzCheckList(QWidget* aParent) : TRzListBox(aParent) {}

QListWidgetItem* TRzCheckList::NewItem(const QString& aText) {
  auto* entry = new QListWidgetItem(aText);
  entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
  entry->setCheckState(Qt::Unchecked);
  return entry;
}

bool TRzCheckList::Checked(int aIndex) const {
  return aIndex >= 0 && aIndex < count() && item(aIndex)->checkState() == Qt::Checked;
}

void TRzCheckList::SetChecked(int aIndex, bool aChecked) {
  if (aIndex >= 0 && aIndex < count()) item(aIndex)->setCheckState(aChecked ? Qt::Checked : Qt::Unchecked);
}

void TRzCheckList::AddCheckItem(const QString& aText, const QString& aValue, bool aChecked) {
  AddItemValue(aText, aValue);
  // The tick is set on the last row, count() - 1.
  SetChecked(count() - 1, aChecked);
}

QStringList TRzCheckList::CheckedValues() const {
  QStringList values;
  for (int i = 0; i < count(); ++i)
    if (Checked(i)) values << ItemValue(i);
  return values;
}
