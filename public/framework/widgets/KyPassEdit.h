// The password edit: the real password lives in a buffer of the control's
// own (PassWord) and never in the edit's text. The text holds one decoy
// character per password character, and the edit shows only mask characters,
// so neither the screen, text(), the clipboard nor an accessibility reader
// sees the password. Keys can be refused altogether (MustUseSoftKeyboard), so
// that a key logger on the machine learns nothing: the pop-up soft keyboard
// then is the only way in, and it changes its key positions each time.
#pragma once

#include "KyExport.h"
#include "RzEdit.h"

#include <QPointer>
#include <QString>

#include <string>
#include <vector>

class QAction;
class TKySoftKeyboard;

class KY_EXPORT TKyPassEdit : public TRzEdit {
  Q_OBJECT
  Q_PROPERTY(bool MustUseSoftKeyboard READ MustUseSoftKeyboard WRITE SetMustUseSoftKeyboard)

public:
  explicit TKyPassEdit(QWidget* aParent = nullptr);
  ~TKyPassEdit() override;

  // The real password, UTF-8. Callers that keep a copy wipe it themselves.
  std::string PassWord() const;
  // Replaces the password; the text becomes a decoy of the same length.
  void SetPassWord(const std::string& aPassWord);
  int PassLength() const { return int(FPass.size()); }

  // The allowed characters are LimitText (always "only these"); an empty set
  // allows the printable ASCII characters.
  bool MustUseSoftKeyboard() const { return FMustUseSoftKeyboard; }
  void SetMustUseSoftKeyboard(bool a) { FMustUseSoftKeyboard = a; }

  // Empties the edit and wipes the password buffer.
  void ClearPassWord();

  // Opens the soft keyboard below the edit (a new key order each time); a
  // read-only edit opens none (its keyboard button is disabled too).
  void ShowSoftKeyboard();
  TKySoftKeyboard* SoftKeyboard() const;

  // What the soft keyboard calls: one character at the cursor (replacing the
  // selection), and the backspace key.
  void SoftKeyInput(char32_t aChar);
  void SoftKeyBackspace();

  // The characters the soft keyboard offers, in the order of the set.
  std::vector<char32_t> AllowedChars() const;

protected:
  void keyPressEvent(QKeyEvent* aEvent) override;
  void inputMethodEvent(QInputMethodEvent* aEvent) override;
  void dropEvent(QDropEvent* aEvent) override;
  void contextMenuEvent(QContextMenuEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

private:
  bool Allowed(char32_t aChar) const;
  QChar Decoy(char32_t aChar) const;
  // Replaces the selection (or nothing) at the cursor by aChars.
  void Replace(const std::u32string& aChars);
  void EraseRange(int aFrom, int aCount);
  void Reserve(std::size_t aSize);
  void Wipe();
  void ShowDecoy(const QString& aText, int aCursor);

  std::u32string FPass;
  bool FMustUseSoftKeyboard = false;
  bool FUpdating = false;
  QPointer<TKySoftKeyboard> FKeyboard;
  QAction* FKeyboardAction = nullptr;
};
