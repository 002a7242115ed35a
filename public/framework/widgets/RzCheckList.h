// The check list of the forms: a list box whose every item can be ticked,
// with the same code values, public-code filling and properties as the
// list box. Form data keeps each item's text, ticked state and value.
#pragma once

#include "RzListBox.h"

class KY_EXPORT TRzCheckList : public TRzListBox {
  Q_OBJECT

public:
  explicit TRzCheckList(QWidget* aParent = nullptr);

  bool Checked(int aIndex) const;
  void SetChecked(int aIndex, bool aChecked);
  // Adds an item with its value and ticked state.
  void AddCheckItem(const QString& aText, const QString& aValue, bool aChecked);
  // The values of the ticked items, in item order.
  QStringList CheckedValues() const;

protected:
  QListWidgetItem* NewItem(const QString& aText) override;
};
