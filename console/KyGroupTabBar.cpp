/*
 * Shows a tab bar on the west edge whose tabs are sized to their multi-line captions, with the
 * caption painted upright and centered over the style's tab shape instead of rotated.
 */
#include "KyGroupTabBar.h"

#include <QStyleOptionTab>
#include <QStylePainter>

namespace ky {

GroupTabBar::GroupTabBar(QWidget* aParent) : QTabBar(aParent) {
  setShape(QTabBar::RoundedWest);
  setExpanding(false);
  setDrawBase(true);
  setUsesScrollButtons(true);
}

QSize GroupTabBar::tabSizeHint(int aIndex) const {
  const QRect text = fontMetrics().boundingRect(QRect(), Qt::AlignCenter, tabText(aIndex));
  // 14 and 10 pixels of margin are added around the caption's bounding box.
  return QSize(text.width() + 14, text.height() + 10);
}

void GroupTabBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  for (int i = 0; i < count(); ++i) {
    QStyleOptionTab option;
    initStyleOption(&option, i);
    painter.drawControl(QStyle::CE_TabBarTabShape, option);
    // The current tab is drawn bold, in the window-text color.
    painter.setPen(palette().color(i == currentIndex() ? QPalette::WindowText : QPalette::Text));
    QFont font = painter.font();
    font.setBold(i == currentIndex());
    painter.setFont(font);
    painter.drawText(option.rect, Qt::AlignCenter, tabText(i));
  }
}

} // namespace ky
