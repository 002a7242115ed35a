// Pieces the shared message dialogs have in common: the message box with the
// serial-number highlighting, the icon, the button row, the default button,
// and the shape of their loaders.
#pragma once

#include "KyError.h"
#include "KyExport.h"
#include "KyScreen.h"
#include "KyText.h"

#include <QMargins>
#include <QString>

#include <initializer_list>
#include <memory>
#include <string>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QWidget;
class TRzPanel;

namespace ky {

// The message as the dialogs show it: always plain text (the server's words
// are never read as markup), the system's "\r\n" line breaks as lines. A
// message holding "\r\n流水号：" and, after it, "，交易状态：" shows the serial
// number in bold blue and the status in bold red.
KY_EXPORT void ShowMessageText(QTextEdit* aBox, const QString& aMessage);

// Where the serial number and the status lie in the shown text (after the
// line breaks were turned into single characters); lengths -1 when the
// message does not carry both markers.
struct SerialHighlight {
  int SerialStart = -1, SerialLength = -1;
  int StatusStart = -1, StatusLength = -1;
};
KY_EXPORT SerialHighlight FindSerialHighlight(const QString& aMessage);

// The borderless read-only message box of the information and question
// dialogs (320×58).
KY_EXPORT QTextEdit* MakeMessageBox(QWidget* aParent);
// A 32×32 standard icon label.
KY_EXPORT QLabel* MakeIconLabel(QWidget* aParent, int aStandardPixmap);
// A panel that takes the scheme's gradient.
KY_EXPORT TRzPanel* MakeGradientPanel(QWidget* aParent);

// The button bar at the foot of a dialog: a gradient panel named aName,
// aHeight pixels high, whose buttons (added to Buttons) sit at the right,
// aMargins inside the panel and aSpacing pixels apart (-1: the style's
// spacing). The message dialogs' bar is the default; the look-up dialogs
// and the flow view keep their buttons centred vertically (no top and
// bottom margins), the modal module forms the style's spacing.
struct ButtonBar {
  TRzPanel* Panel = nullptr;
  QHBoxLayout* Buttons = nullptr;
};
KY_EXPORT ButtonBar MakeButtonBar(QWidget* aParent, const char* aName, int aHeight,
                                  const QMargins& aMargins = QMargins(8, 8, 12, 8), int aSpacing = 8);

// The 392×116 body of the information and question dialogs: an upper panel
// with the icon and the message box, a lower panel 41 pixels high whose
// buttons sit at the right.
struct MessageFrame {
  QTextEdit* Message = nullptr;
  QHBoxLayout* Buttons = nullptr;
};
KY_EXPORT MessageFrame BuildMessageFrame(QDialog* aDialog, int aStandardPixmap);

// A button of the dialogs' usual size, added to aRow.
KY_EXPORT QPushButton* AddButton(QHBoxLayout* aRow, const QString& aCaption, const char* aName);

// Makes aDefault the one default button among aButtons and gives it the focus.
KY_EXPORT void MakeDefaultButton(QPushButton* aDefault, std::initializer_list<QPushButton*> aButtons);

// The loader of a modal dialog: a dialog of its own for each call (a message
// raised while another one is open must not re-use, and free, the one still
// showing), made and filled by aMake, named by aGlobal while it is up and the
// outer one named again afterwards on every path; aResult reads its answer
// once it has closed. -1 with aErrMsg (aFormat around the reason) when the
// dialog could not be shown.
template <class Dialog, class Make, class Result>
int RunModal(Dialog*& aGlobal, const char* aFormat, std::string& aErrMsg, Make&& aMake, Result&& aResult) {
  Dialog* const outer = aGlobal;
  const int rc = ServiceCall(aErrMsg, aFormat, [&] {
    CheckCanShowDialog();
    std::unique_ptr<Dialog> dialog = aMake();
    aGlobal = dialog.get();
    dialog->exec();
    aGlobal = outer;
    return aResult(*dialog);
  });
  aGlobal = outer;
  return rc;
}

} // namespace ky
