// Pieces the shared message dialogs have in common: the dialog font, the
// message box with the serial-number highlighting, centring, and the check
// that a dialog can be shown at all.
#pragma once

#include <initializer_list>

#include "KyGlobalVariable.h"

#include <QDialog>
#include <QFont>
#include <QString>

#include <string>

class QFrame;
class QLabel;
class QTextEdit;
class QWidget;

namespace ky {

// "宋体" 9 points, with the CJK fonts of the machine behind it.
QFont DialogFont();

// Throws ky::Error unless a dialog can be shown now: an application object
// with widgets exists and this is its thread.
void CheckCanShowDialog();
// The same question, without the reason.
bool CanShowDialog();

// UTF-8 text from the core to the widgets and back.
inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string S(const QString& s) { return s.toStdString(); }

// The message as the dialogs show it: always plain text (the server's words
// are never read as markup), the system's "\r\n" line breaks as lines. A
// message holding "\r\n流水号：" and, after it, "，交易状态：" shows the serial
// number in bold blue and the status in bold red.
void ShowMessageText(QTextEdit* aBox, const QString& aMessage);

// Where the serial number and the status lie in the shown text (after the
// line breaks were turned into single characters); lengths -1 when the
// message does not carry both markers.
struct SerialHighlight {
  int SerialStart = -1, SerialLength = -1;
  int StatusStart = -1, StatusLength = -1;
};
SerialHighlight FindSerialHighlight(const QString& aMessage);

// The borderless read-only message box of the information and question
// dialogs (320×58).
QTextEdit* MakeMessageBox(QWidget* aParent);
// A 32×32 standard icon label.
QLabel* MakeIconLabel(QWidget* aParent, int aStandardPixmap);
// A panel that takes the scheme's gradient.
QFrame* MakeGradientPanel(QWidget* aParent);

void CentreOnScreen(QWidget* aWidget);

} // namespace ky

class QHBoxLayout;
class QPushButton;

namespace ky {

// The 392×116 body of the information and question dialogs: an upper panel
// with the icon and the message box, a lower panel 41 pixels high whose
// buttons sit at the right.
struct MessageFrame {
  QTextEdit* Message = nullptr;
  QHBoxLayout* Buttons = nullptr;
};
MessageFrame BuildMessageFrame(QDialog* aDialog, int aStandardPixmap);

// A button of the dialogs' usual size, added to aRow.
QPushButton* AddButton(QHBoxLayout* aRow, const QString& aCaption, const char* aName);

// Makes aDefault the one default button among aButtons and gives it the focus.
void MakeDefaultButton(QPushButton* aDefault, std::initializer_list<QPushButton*> aButtons);

} // namespace ky
