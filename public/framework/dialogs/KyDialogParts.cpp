/*
 * Builds the shared message dialogs' widgets and shows messages in them. ShowMessageText turns the
 * system's "\r\n" breaks into single characters, sets the text as plain text, then uses
 * FindSerialHighlight to locate the serial number and the status and colour them.
 * BuildMessageFrame lays out a fixed-size dialog from an icon label, a message box and a button
 * bar made by MakeButtonBar. AddButton and MakeDefaultButton then fill that row and settle which
 * button is the default.
 */
#include "KyDialogParts.h"

#include "KyFonts.h"
#include "RzPanel.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ky {

namespace {

// The serial marker includes its line break, so it matches only where the serial number starts a
// line.
const QString kSerialMarker = QStringLiteral("\r\n流水号：");
const QString kStatusMarker = QStringLiteral("，交易状态：");

// The system writes "\r\n"; a text document keeps one character per break.
QString DisplayText(const QString& aMessage) {
  // Pairs are replaced before lone '\r'. In the other order, each "\r\n" would become two line
  // breaks.
  QString text = aMessage;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// Position in the shown text of position aPos of the message.
int DisplayPos(const QString& aMessage, int aPos) {
  // Each "\r\n" pair lying wholly before aPos shrinks by one character. In "a\r\nb", for example,
  // position 3 ("b") maps to 2. A lone '\r' stays one character and is not counted.
  int removed = 0;
  for (int i = 0; i + 1 < aPos; ++i)
    if (aMessage[i] == QLatin1Char('\r') && aMessage[i + 1] == QLatin1Char('\n')) ++removed;
  return aPos - removed;
}

void Emphasise(QTextEdit* aBox, int aStart, int aLength, const QColor& aColor) {
  // A zero or negative length leaves the text as it is. The bold weight and the colour are merged
  // into the existing format.
  if (aLength <= 0) return;
  QTextCursor cursor(aBox->document());
  cursor.setPosition(aStart);
  cursor.setPosition(aStart + aLength, QTextCursor::KeepAnchor);
  QTextCharFormat format;
  format.setFontWeight(QFont::Bold);
  format.setForeground(aColor);
  cursor.mergeCharFormat(format);
}

} // namespace

SerialHighlight FindSerialHighlight(const QString& aMessage) {
  SerialHighlight h;
  const qsizetype serialMarker = aMessage.indexOf(kSerialMarker);
  if (serialMarker < 0) return h;
  const qsizetype serialStart = serialMarker + kSerialMarker.size();
  // The status marker is searched for only after the serial number, and without it nothing is
  // highlighted.
  const qsizetype statusMarker = aMessage.indexOf(kStatusMarker, serialStart);
  if (statusMarker < 0) return h;
  const qsizetype statusStart = statusMarker + kStatusMarker.size();
  h.SerialStart = DisplayPos(aMessage, int(serialStart));
  // Example: in "成功\r\n流水号：123，交易状态：完成", serialStart 8 maps to 7, the length is 10-7=3, and the
  // status starts at 16 with length 18-16=2. The status runs to the end of the message.
  h.SerialLength = DisplayPos(aMessage, int(statusMarker)) - h.SerialStart;
  h.StatusStart = DisplayPos(aMessage, int(statusStart));
  h.StatusLength = DisplayPos(aMessage, int(aMessage.size())) - h.StatusStart;
  return h;
}

void ShowMessageText(QTextEdit* aBox, const QString& aMessage) {
  aBox->setReadOnly(true);
  aBox->setAcceptRichText(false);
  aBox->setPlainText(DisplayText(aMessage));
  const SerialHighlight h = FindSerialHighlight(aMessage);
  // A non-negative length means both markers were found. A serial number of length 0 passes this
  // check, but Emphasise skips it.
  if (h.SerialLength >= 0) {
    Emphasise(aBox, h.SerialStart, h.SerialLength, Qt::blue);
    Emphasise(aBox, h.StatusStart, h.StatusLength, Qt::red);
  }
  // The cursor is put back at the start so the box shows the message's first line.
  QTextCursor start(aBox->document());
  start.setPosition(0);
  aBox->setTextCursor(start);
}

QTextEdit* MakeMessageBox(QWidget* aParent) {
  auto* box = new QTextEdit(aParent);
  box->setObjectName(QStringLiteral("redtMessage"));
  box->setFrameShape(QFrame::NoFrame);
  box->setReadOnly(true);
  box->setAcceptRichText(false);
  box->setFont(DialogFont());
  box->setFixedSize(320, 58);
  // Three lines of the dialog font fit without a scroll bar.
  box->document()->setDocumentMargin(2);
  // The panel's gradient shows through the box.
  box->viewport()->setAutoFillBackground(false);
  // A transparent base together with the viewport's disabled fill lets the panel's gradient show
  // through.
  QPalette pal = box->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  box->setPalette(pal);
  return box;
}

QLabel* MakeIconLabel(QWidget* aParent, int aStandardPixmap) {
  auto* icon = new QLabel(aParent);
  icon->setObjectName(QStringLiteral("imgIcon"));
  icon->setFixedSize(32, 32);
  // The icon comes from the parent's style, with aStandardPixmap taken as a
  // QStyle::StandardPixmap.
  icon->setPixmap(aParent->style()->standardIcon(QStyle::StandardPixmap(aStandardPixmap)).pixmap(32, 32));
  return icon;
}

TRzPanel* MakeGradientPanel(QWidget* aParent) { return new TRzPanel(aParent); }

MessageFrame BuildMessageFrame(QDialog* aDialog, int aStandardPixmap) {
  MessageFrame frame;
  // The outer layout has no margins or spacing, so the two panels fill the fixed-size dialog.
  aDialog->setFixedSize(392, 116);
  auto* outer = new QVBoxLayout(aDialog);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  TRzPanel* upper = MakeGradientPanel(aDialog);
  upper->setObjectName(QStringLiteral("pnlMessage"));
  auto* upperRow = new QHBoxLayout(upper);
  upperRow->setContentsMargins(12, 8, 12, 8);
  upperRow->setSpacing(14);
  upperRow->addWidget(MakeIconLabel(upper, aStandardPixmap), 0, Qt::AlignTop);
  frame.Message = MakeMessageBox(upper);
  upperRow->addWidget(frame.Message, 0, Qt::AlignTop);
  upperRow->addStretch();
  // Stretch 1 gives the upper panel all the height left after the fixed-height bar.
  outer->addWidget(upper, 1);

  // The message bar uses MakeButtonBar's default margins and spacing.
  const ButtonBar lower = MakeButtonBar(aDialog, "pnlButton", 41);
  frame.Buttons = lower.Buttons;
  outer->addWidget(lower.Panel);
  return frame;
}

ButtonBar MakeButtonBar(QWidget* aParent, const char* aName, int aHeight, const QMargins& aMargins, int aSpacing) {
  ButtonBar bar;
  bar.Panel = MakeGradientPanel(aParent);
  bar.Panel->setObjectName(QString::fromUtf8(aName));
  bar.Panel->setFixedHeight(aHeight);
  bar.Buttons = new QHBoxLayout(bar.Panel);
  bar.Buttons->setContentsMargins(aMargins);
  bar.Buttons->setSpacing(aSpacing);
  // The stretch is added first, so buttons added later sit at the right.
  bar.Buttons->addStretch();
  return bar;
}

QPushButton* AddButton(QHBoxLayout* aRow, const QString& aCaption, const char* aName) {
  // The button is made without a parent; adding it to aRow places it in the widget that holds the
  // row.
  auto* button = new QPushButton(aCaption);
  button->setObjectName(QString::fromLatin1(aName));
  button->setFixedSize(75, 25);
  aRow->addWidget(button);
  return button;
}

void MakeDefaultButton(QPushButton* aDefault, std::initializer_list<QPushButton*> aButtons) {
  // The others lose the default flag first, so only aDefault keeps it, whether or not it appears
  // in aButtons.
  for (QPushButton* b : aButtons)
    if (b != aDefault) b->setDefault(false);
  aDefault->setDefault(true);
  aDefault->setFocus();
}

} // namespace ky
