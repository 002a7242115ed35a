// The pop-up soft keyboard of the password edit: one key per allowed
// character, shuffled each time it opens so that the positions clicked say
// nothing about the password, a caps key for the letters, backspace, clear
// and close. The characters go straight into the edit's password buffer.
#pragma once

#include "KyExport.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>

#include <vector>

class TKyPassEdit;

class KY_EXPORT TKySoftKeyboard : public QFrame {
  Q_OBJECT

public:
  explicit TKySoftKeyboard(TKyPassEdit* aEdit);

  // Lays the keys out in a new random order and shows the keyboard at aPos.
  void Popup(const QPoint& aPos);

  // The character keys in their current order, for the gallery and tests.
  std::vector<QPushButton*> CharKeys() const { return FKeys; }
  QPushButton* CapsKey() const { return FCaps; }
  QPushButton* BackspaceKey() const { return FBackspace; }
  QPushButton* ClearKey() const { return FClear; }

private:
  void Build();
  void UpdateCaps();

  QPointer<TKyPassEdit> FEdit;
  std::vector<char32_t> FChars;
  std::vector<QPushButton*> FKeys;
  QPushButton* FCaps = nullptr;
  QPushButton* FBackspace = nullptr;
  QPushButton* FClear = nullptr;
  QPushButton* FClose = nullptr;
  bool FUpper = false;
};
