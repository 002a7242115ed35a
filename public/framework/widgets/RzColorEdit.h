// The colour box of the forms: a drop-down of named colours with their
// swatches, optionally led by "默认" (no colour: whoever draws uses its own)
// and closed by "自定义..." (any colour through the colour dialog; the
// colour chosen joins the list). SelectedColor() is invalid for "默认".
#pragma once

#include "KyExport.h"

#include <QColor>
#include <QComboBox>
#include <QString>

class KY_EXPORT TRzColorEdit : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QColor SelectedColor READ SelectedColor WRITE SetSelectedColor NOTIFY SelectedColorChanged)
  Q_PROPERTY(int LimitType READ LimitType WRITE SetLimitType)
  Q_PROPERTY(QString LimitText READ LimitText WRITE SetLimitText)

public:
  explicit TRzColorEdit(QWidget* aParent = nullptr);

  // The colour shown; invalid for "默认".
  QColor SelectedColor() const;
  // Selects aColor, adding it as a custom entry when it is not listed; an
  // invalid colour selects "默认" (when offered).
  void SetSelectedColor(const QColor& aColor);

  // Whether "默认" leads the list (the default).
  bool ShowDefaultColor() const { return FShowDefault; }
  void SetShowDefaultColor(bool a);

  // Only kept for the form settings: the box takes no typed text.
  int LimitType() const { return FLimitType; }
  void SetLimitType(int a) { FLimitType = a; }
  QString LimitText() const { return FLimitText; }
  void SetLimitText(const QString& a) { FLimitText = a; }

  // Asks for a colour when "自定义..." is chosen; replaceable for tests and
  // for forms with their own chooser. Returns an invalid colour on cancel.
  using ColorAsker = QColor (*)(const QColor& aInitial, QWidget* aParent);
  static void SetColorAsker(ColorAsker aAsker);

signals:
  void SelectedColorChanged(const QColor& aColor);

private:
  void Rebuild();
  void Chosen(int aIndex);
  int IndexOf(const QColor& aColor) const;
  int AddCustom(const QColor& aColor);

  bool FShowDefault = true;
  int FLimitType = 0;
  QString FLimitText;
  int FLast = -1;
};
