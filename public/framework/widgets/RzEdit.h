// The plain edit of the forms: a line edit that carries a hidden code value
// beside its text (the code of what the text names, e.g. an account's number
// behind its name) and refuses the characters its input restriction rules
// out, whether typed, entered through an input method, pasted or dropped.
#pragma once

#include "KyExport.h"

#include <QLineEdit>
#include <QString>

// The controls' input restriction: what LimitText means.
enum TLimitType {
  ltNoLimit = 0,    // every character
  ltInLimit = 1,    // only the characters of LimitText
  ltNotInLimit = 2, // every character except those of LimitText
};

class KY_EXPORT TRzEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString Value READ Value WRITE SetValue)
  Q_PROPERTY(int LimitType READ LimitType WRITE SetLimitType)
  Q_PROPERTY(QString LimitText READ LimitText WRITE SetLimitText)

public:
  explicit TRzEdit(QWidget* aParent = nullptr);

  QString Value() const { return FValue; }
  void SetValue(const QString& aValue) { FValue = aValue; }

  int LimitType() const { return FLimitType; }
  void SetLimitType(int aLimitType) { FLimitType = aLimitType; }
  QString LimitText() const { return FLimitText; }
  void SetLimitText(const QString& aLimitText) { FLimitText = aLimitText; }

  // The longest text the user may enter; 0 means no limit (QLineEdit's own
  // maximum of 0 would refuse every character).
  int MaxLength() const { return maxLength() >= kNoMaxLength ? 0 : maxLength(); }
  void SetMaxLength(int aMaxLength) { setMaxLength(aMaxLength > 0 ? aMaxLength : kNoMaxLength); }
  static constexpr int kNoMaxLength = 32767;

  // The enciphered copies of the hidden value and of the text that
  // KyEncryptFormData keeps in the control.
  QString EncryptValue() const { return FEncryptValue; }
  void SetEncryptValue(const QString& a) { FEncryptValue = a; }
  QString EncryptText() const { return FEncryptText; }
  void SetEncryptText(const QString& a) { FEncryptText = a; }

  // The control's own clean-up: removes from the text every character the
  // restriction refuses. Text set by the program is not filtered on its way
  // in (it may come from the server); forms call this where they want it.
  void RemoveInvalidChars();

  // aText without the characters the restriction refuses (whole characters).
  QString FilterText(const QString& aText) const;

  // Inserts the clipboard's text at the cursor, filtered.
  void PasteFiltered();

protected:
  void keyPressEvent(QKeyEvent* aEvent) override;
  void inputMethodEvent(QInputMethodEvent* aEvent) override;
  void dropEvent(QDropEvent* aEvent) override;
  void contextMenuEvent(QContextMenuEvent* aEvent) override;

private:
  QString FValue;
  int FLimitType = ltNoLimit;
  QString FLimitText;
  QString FEncryptValue;
  QString FEncryptText;
};
