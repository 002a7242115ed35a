/*
 * Builds the parts of the message dialogs: a fixed-size dialog split into an upper gradient panel,
 * holding a standard icon and a read-only text box, and a lower panel with a right-aligned row of
 * buttons. BuildMessageFrame returns the text box and the button row, which AddButton and
 * MakeDefaultButton then fill. ShowMessageText puts a message in the box with each "\r\n" turned
 * into one break. When the message holds a serial-number marker followed by a status marker, it
 * shows the serial in bold blue and the status in bold red. FindSerialHighlight maps positions in
 * the raw message to positions in the shown text. CanShowDialog and CheckCanShowDialog require a
 * QApplication and a caller on its thread.
 */
#include "KyDialogParts.h"

#include "KyError.h"
#include "KySkinScheme.h"
#include "KyWindowMessages.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>

namespace ky {

namespace {

// The serial runs from the end of the first marker up to the second marker; the status runs from
// the end of the second marker to the end of the message.
const QString kSerialMarker = QStringLiteral("\r\n流水号：");
const QString kStatusMarker = QStringLiteral("，交易状态：");

// The system writes "\r\n"; a text document keeps one character per break.
QString DisplayText(const QString& aMessage) {
  QString text = aMessage;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// Position in the shown text of position aPos of the message.
int DisplayPos(const QString& aMessage, int aPos) {
  int removed = 0;
  for (int i = 0; i + 1 < aPos; ++i)
    if (aMessage[i] == QLatin1Char('\r') && aMessage[i + 1] == QLatin1Char('\n')) ++removed;
  return aPos - removed;
}

// A zero or negative length does nothing; merging keeps the box's font and only adds bold and
// colour.
void Emphasise(QTextEdit* aBox, int aStart, int aLength, const QColor& aColor) {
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

QFont DialogFont() {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                    QStringLiteral("Noto Sans CJK SC")});
  font.setPointSize(9);
  return font;
}

bool CanShowDialog() {
  // False when there is no application or only a non-GUI one, and when called off the
  // application's thread.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

void CheckCanShowDialog() {
  // The application check comes first because the thread check dereferences
  // QCoreApplication::instance().
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) Raise("没有可用的图形界面");
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) Raise("不能在界面线程以外显示窗口");
}

// Leaves h at its default when either marker is missing. The status marker is searched only after
// the serial start, so one earlier in the text is ignored.
SerialHighlight FindSerialHighlight(const QString& aMessage) {
  SerialHighlight h;
  const qsizetype serialMarker = aMessage.indexOf(kSerialMarker);
  if (serialMarker < 0) return h;
  const qsizetype serialStart = serialMarker + kSerialMarker.size();
  const qsizetype statusMarker = aMessage.indexOf(kStatusMarker, serialStart);
  if (statusMarker < 0) return h;
  const qsizetype statusStart = statusMarker + kStatusMarker.size();
  // For "x\r\n流水号：12，交易状态：ok" (17 characters) the serial starts at 7 and the status marker at 9.
  // Both sit after one CRLF, so the serial shows at 6 with length 2 and the status at 14 with
  // length 2.
  h.SerialStart = DisplayPos(aMessage, int(serialStart));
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
  if (h.SerialLength >= 0) {
    Emphasise(aBox, h.SerialStart, h.SerialLength, Qt::blue);
    Emphasise(aBox, h.StatusStart, h.StatusLength, Qt::red);
  }
  // Returning the cursor to the start shows the beginning of a long message with no selection.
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
  // 12 + 32 (icon) + 14 + 320 + 12 = 390 pixels, which fits the 392-pixel-wide dialog.
  box->setFixedSize(320, 58);
  // A transparent viewport and background let the gradient panel show through behind the text.
  box->viewport()->setAutoFillBackground(false);
  box->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
  return box;
}

QLabel* MakeIconLabel(QWidget* aParent, int aStandardPixmap) {
  auto* icon = new QLabel(aParent);
  icon->setObjectName(QStringLiteral("imgIcon"));
  icon->setFixedSize(32, 32);
  // The int is cast to QStyle::StandardPixmap, and the icon is taken from the parent's style.
  icon->setPixmap(aParent->style()->standardIcon(QStyle::StandardPixmap(aStandardPixmap)).pixmap(32, 32));
  return icon;
}

QFrame* MakeGradientPanel(QWidget* aParent) {
  auto* panel = new QFrame(aParent);
  // A plain QFrame marked with the kyGradientPanel property; any gradient comes from whatever
  // styles that property.
  panel->setProperty("kyGradientPanel", true);
  return panel;
}

void CentreOnScreen(QWidget* aWidget) {
  // Without a primary screen the widget is not moved. The widget's current size is used, so call
  // this after the size is fixed.
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  aWidget->move(area.center() - QPoint(aWidget->width() / 2, aWidget->height() / 2));
}

} // namespace ky

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace ky {

MessageFrame BuildMessageFrame(QDialog* aDialog, int aStandardPixmap) {
  MessageFrame frame;
  // Fixed at 392×116; the upper panel takes what the 41-pixel button panel leaves.
  aDialog->setFixedSize(392, 116);
  auto* outer = new QVBoxLayout(aDialog);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  QFrame* upper = MakeGradientPanel(aDialog);
  upper->setObjectName(QStringLiteral("pnlMessage"));
  auto* upperRow = new QHBoxLayout(upper);
  upperRow->setContentsMargins(12, 8, 12, 8);
  upperRow->setSpacing(14);
  upperRow->addWidget(MakeIconLabel(upper, aStandardPixmap), 0, Qt::AlignTop);
  frame.Message = MakeMessageBox(upper);
  upperRow->addWidget(frame.Message, 0, Qt::AlignTop);
  upperRow->addStretch();
  // Stretch factor 1 gives the upper panel all of the height that remains.
  outer->addWidget(upper, 1);

  QFrame* lower = MakeGradientPanel(aDialog);
  lower->setObjectName(QStringLiteral("pnlButton"));
  lower->setFixedHeight(41);
  frame.Buttons = new QHBoxLayout(lower);
  frame.Buttons->setContentsMargins(8, 8, 12, 8);
  frame.Buttons->setSpacing(8);
  // This leading stretch pushes the buttons that AddButton adds later to the right end.
  frame.Buttons->addStretch();
  outer->addWidget(lower);
  return frame;
}

QPushButton* AddButton(QHBoxLayout* aRow, const QString& aCaption, const char* aName) {
  // Created without a parent; adding it to the row reparents it to the row's widget.
  auto* button = new QPushButton(aCaption);
  button->setObjectName(QString::fromLatin1(aName));
  button->setFixedSize(75, 25);
  aRow->addWidget(button);
  return button;
}

void MakeDefaultButton(QPushButton* aDefault, std::initializer_list<QPushButton*> aButtons) {
  // Every other listed button loses its default flag first, so only aDefault answers Enter;
  // aDefault need not be in the list.
  for (QPushButton* b : aButtons)
    if (b != aDefault) b->setDefault(false);
  aDefault->setDefault(true);
  aDefault->setFocus();
}

} // namespace ky
