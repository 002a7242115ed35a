/*
 * Keeps the real password in a u32string buffer of its own, while the line edit's text holds one
 * random decoy per password character, so text positions and buffer indexes match one for one.
 * Keys, paste, input method commits and the soft keyboard are all filtered by Allowed and end in
 * Replace, SoftKeyBackspace or EraseRange. These change the buffer and then redraw the decoy
 * through ShowDecoy. ShowDecoy raises FUpdating so that the textChanged hook, which wipes the
 * buffer on any other text change, leaves these changes alone. The buffer grows only through
 * Reserve and is zeroed by Wipe.
 */
#include "KyPassEdit.h"

#include "KyPubFunction.h"
#include "KySoftKeyboard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QIcon>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>

#include <algorithm>

namespace {

// Overwrites a buffer in a way the optimiser may not drop.
template <class C>
void Scrub(C* aData, std::size_t aCount) {
  // Writing through a volatile pointer makes each store observable, so the zeroing is kept even
  // though the buffer is not read again.
  volatile C* p = aData;
  for (std::size_t i = 0; i < aCount; ++i) p[i] = 0;
}

// Only ASCII A to Z are folded (32 apart), so IsLetter is true only for ASCII letters.
char32_t FoldAZ(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }
bool IsLetter(char32_t c) { return FoldAZ(c) >= U'a' && FoldAZ(c) <= U'z'; }

QIcon KeyboardIcon() {
  QPixmap pix(18, 12);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setPen(QColor(80, 80, 80));
  p.drawRoundedRect(0, 0, 17, 11, 2, 2);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 5; ++col) p.drawPoint(3 + col * 3, 3 + row * 3);
  p.drawLine(5, 9, 12, 9);
  return QIcon(pix);
}

} // namespace

TKyPassEdit::TKyPassEdit(QWidget* aParent) : TRzEdit(aParent) {
  setEchoMode(QLineEdit::Password);
  setToolTip(QStringLiteral("为安全起见,建议使用软键盘!"));
  setContextMenuPolicy(Qt::NoContextMenu);
  setAcceptDrops(false);
  // Input methods are off from the start so composed text never reaches the widget; changeEvent
  // keeps them off.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  FKeyboardAction = addAction(KeyboardIcon(), QLineEdit::TrailingPosition);
  FKeyboardAction->setToolTip(QStringLiteral("软键盘"));
  connect(FKeyboardAction, &QAction::triggered, this, &TKyPassEdit::ShowSoftKeyboard);
  // Text put in by the program (a form loading saved screen data, clear())
  // no longer stands for the password held: the password goes.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (!FUpdating) Wipe();
  });
  // With 64 slots, passwords of up to 64 characters never make the buffer reallocate.
  Reserve(64);
}

TKyPassEdit::~TKyPassEdit() { Wipe(); }

TKySoftKeyboard* TKyPassEdit::SoftKeyboard() const { return FKeyboard.data(); }

void TKyPassEdit::Reserve(std::size_t aSize) {
  // Growth at least doubles: with capacity 64 and a request for 65, the new buffer holds max(65,
  // 128) = 128, and the copy is taken before Wipe empties the old one.
  if (aSize <= FPass.capacity()) return;
  // Grow by hand so that the old buffer is wiped before it is given back.
  std::u32string bigger;
  bigger.reserve(std::max<std::size_t>(aSize, FPass.capacity() * 2));
  bigger.assign(FPass);
  Wipe();
  FPass.swap(bigger);
}

void TKyPassEdit::Wipe() {
  // Zeroing up to the capacity, not just the size, also clears characters left past the end by
  // earlier erasures; the capacity is kept.
  FPass.resize(FPass.capacity());
  Scrub(FPass.data(), FPass.size());
  FPass.resize(0);
}

std::string TKyPassEdit::PassWord() const {
  std::string out;
  out.reserve(FPass.size() * 4 + 1);
  for (char32_t c : FPass) ky::AppendChar(out, c);
  return out;
}

void TKyPassEdit::SetPassWord(const std::string& aPassWord) {
  std::vector<char32_t> chars = ky::DecodeChars(aPassWord);
  // The old content is wiped before the new one is loaded, and the decoded copy is zeroed once it
  // has been copied into the buffer.
  Wipe();
  Reserve(chars.size());
  FPass.assign(chars.begin(), chars.end());
  Scrub(chars.data(), chars.size());
  QString decoy;
  for (char32_t c : FPass) decoy += Decoy(c);
  ShowDecoy(decoy, int(decoy.size()));
}

void TKyPassEdit::ClearPassWord() {
  Wipe();
  ShowDecoy(QString(), 0);
}

std::vector<char32_t> TKyPassEdit::AllowedChars() const {
  std::vector<char32_t> chars;
  // Control characters and DEL are dropped and repeats keep their first place, so "abca" gives a,
  // b, c; with nothing left, the set is the 95 characters 32 to 126.
  const std::string text = LimitText().toStdString();
  for (char32_t c : ky::DecodeChars(text))
    if (c >= 32 && c != 127 && std::find(chars.begin(), chars.end(), c) == chars.end()) chars.push_back(c);
  if (chars.empty())
    for (char32_t c = 32; c < 127; ++c) chars.push_back(c);
  return chars;
}

bool TKyPassEdit::Allowed(char32_t aChar) const {
  if (aChar < 32 || aChar == 127) return false;
  // Without a limit text only printable ASCII passes, so anything from 127 up is refused.
  if (LimitText().isEmpty()) return aChar < 127;
  return KyIsValidChar(aChar, LimitText().toStdString(), ltInLimit);
}

QChar TKyPassEdit::Decoy(char32_t aChar) const {
  // A character of the allowed set that is not the real one even when case
  // is ignored, in random case: the text then tells nothing but the length.
  std::vector<char32_t> pool;
  for (char32_t c : AllowedChars())
    if (c < 127 && c != U' ' && FoldAZ(c) != FoldAZ(aChar)) pool.push_back(c);
  // The pool can end up empty, for example with limit text "aA" and a real 'a'; the fallback then
  // draws from 33 to 126, leaving out 'a' and 'A'.
  if (pool.empty())
    for (char32_t c = 33; c < 127; ++c)
      if (FoldAZ(c) != FoldAZ(aChar)) pool.push_back(c);
  auto* random = QRandomGenerator::system();
  char32_t c = pool[random->bounded(int(pool.size()))];
  // Letters get a random case; every pool entry is below 127, so it fits in one QChar.
  if (IsLetter(c)) c = random->bounded(2) ? FoldAZ(c) - 32 : FoldAZ(c);
  return QChar(char16_t(c));
}

void TKyPassEdit::ShowDecoy(const QString& aText, int aCursor) {
  FUpdating = true;
  setText(aText);
  setCursorPosition(aCursor);
  FUpdating = false;
}

void TKyPassEdit::EraseRange(int aFrom, int aCount) {
  const int size = int(FPass.size());
  // Bad starts and empty counts do nothing, and the count is cut to what remains: with size 5,
  // from 3 and count 4, two are erased. The freed tail slots are zeroed before shrinking.
  if (aFrom < 0 || aCount <= 0 || aFrom >= size) return;
  aCount = std::min(aCount, size - aFrom);
  std::copy(FPass.begin() + aFrom + aCount, FPass.end(), FPass.begin() + aFrom);
  Scrub(FPass.data() + size - aCount, std::size_t(aCount));
  FPass.resize(std::size_t(size - aCount));
}

void TKyPassEdit::Replace(const std::u32string& aChars) {
  if (isReadOnly()) return;
  QString shown = text();
  int at = cursorPosition();
  if (hasSelectedText()) {
    at = selectionStart();
    const int length = int(selectedText().size());
    EraseRange(at, length);
    shown.remove(at, length);
  }
  // Room is counted after the selection is gone: maxLength 8, six held and two selected leave four
  // held, so a five-character paste inserts four.
  std::size_t room = maxLength() > int(FPass.size()) ? std::size_t(maxLength()) - FPass.size() : 0;
  const std::size_t count = std::min(room, aChars.size());
  // Reserving first means insert does not reallocate and leave an old buffer unzeroed.
  Reserve(FPass.size() + count);
  FPass.insert(std::size_t(at), aChars.data(), count);
  QString decoys;
  for (std::size_t i = 0; i < count; ++i) decoys += Decoy(aChars[i]);
  shown.insert(at, decoys);
  ShowDecoy(shown, at + int(count));
  // setText does not emit textEdited, so it is raised here for listeners of user edits.
  emit textEdited(text());
}

void TKyPassEdit::SoftKeyInput(char32_t aChar) {
  if (!Allowed(aChar)) return;
  Replace(std::u32string(1, aChar));
}

void TKyPassEdit::SoftKeyBackspace() {
  if (isReadOnly()) return;
  QString shown = text();
  int at = cursorPosition();
  int length = 1;
  // A selection goes as a whole; otherwise the character before the cursor goes, and nothing
  // happens at position 0.
  if (hasSelectedText()) {
    at = selectionStart();
    length = int(selectedText().size());
  } else if (at > 0) {
    --at;
  } else {
    return;
  }
  EraseRange(at, length);
  shown.remove(at, length);
  ShowDecoy(shown, at);
  emit textEdited(text());
}

void TKyPassEdit::ShowSoftKeyboard() {
  if (isReadOnly()) return;
  // Created once as the edit's child; the QPointer lets a deleted keyboard be created again on the
  // next call.
  if (!FKeyboard) FKeyboard = new TKySoftKeyboard(this);
  FKeyboard->Popup(mapToGlobal(QPoint(0, height())));
}

void TKyPassEdit::keyPressEvent(QKeyEvent* aEvent) {
  // Accepted up front so swallowed keys stop here; only the final branch ignores the event again.
  aEvent->accept();
  if (aEvent == QKeySequence::Paste) {
    if (FMustUseSoftKeyboard) return;
    std::u32string chars;
    for (char32_t c : QApplication::clipboard()->text().toStdU32String())
      if (Allowed(c)) chars.push_back(c);
    if (!chars.empty()) Replace(chars);
    return;
  }
  // Keys that would change the text behind the buffer's back are taken over
  // here or refused.
  if (aEvent == QKeySequence::Undo || aEvent == QKeySequence::Redo || aEvent == QKeySequence::Cut ||
      aEvent == QKeySequence::Copy || aEvent == QKeySequence::DeleteEndOfLine ||
      aEvent == QKeySequence::DeleteStartOfWord || aEvent == QKeySequence::DeleteEndOfWord ||
      aEvent == QKeySequence::DeleteCompleteLine)
    return;
  if (aEvent->key() == Qt::Key_Backspace) {
    SoftKeyBackspace();
    return;
  }
  if (aEvent->key() == Qt::Key_Delete) {
    if (isReadOnly()) return;
    if (hasSelectedText()) {
      SoftKeyBackspace();
    } else if (cursorPosition() < int(FPass.size())) {
      const int at = cursorPosition();
      QString shown = text();
      EraseRange(at, 1);
      shown.remove(at, 1);
      ShowDecoy(shown, at);
      emit textEdited(text());
    }
    return;
  }
  const QString typed = aEvent->text();
  if (!typed.isEmpty() && typed.front().unicode() >= 32 && typed.front().unicode() != 127 &&
      !(aEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    if (FMustUseSoftKeyboard) return;
    std::u32string chars;
    for (char32_t c : typed.toStdU32String())
      if (Allowed(c)) chars.push_back(c);
    if (!chars.empty()) Replace(chars);
    // The local copy of the typed characters is zeroed before it goes out of scope.
    Scrub(chars.data(), chars.size());
    return;
  }
  aEvent->ignore();
  TRzEdit::keyPressEvent(aEvent);
}

void TKyPassEdit::inputMethodEvent(QInputMethodEvent* aEvent) {
  aEvent->accept();
  if (FMustUseSoftKeyboard) return;
  std::u32string chars;
  for (char32_t c : aEvent->commitString().toStdU32String())
    if (Allowed(c)) chars.push_back(c);
  if (!chars.empty()) Replace(chars);
}

// Drops are ignored and the context menu is swallowed, so neither can bring text in or take it
// out.
void TKyPassEdit::dropEvent(QDropEvent* aEvent) { aEvent->ignore(); }

void TKyPassEdit::contextMenuEvent(QContextMenuEvent* aEvent) { aEvent->accept(); }

void TKyPassEdit::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::ReadOnlyChange) {
    // The line edit turns input methods back on when it becomes editable;
    // a password never goes through one.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // The keyboard button follows the read-only state, and an open keyboard closes when the edit
    // becomes read-only.
    FKeyboardAction->setEnabled(!isReadOnly());
    if (isReadOnly() && FKeyboard) FKeyboard->hide();
  }
  TRzEdit::changeEvent(aEvent);
}
