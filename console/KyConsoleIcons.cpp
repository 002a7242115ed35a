/*
 * Draws the console's icons on transparent 32×32 pixmaps with antialiased painting and maps
 * function image numbers to icons. FuncIcon keeps each icon in a static hash on first request, so
 * each number is drawn or looked up once; the group images come from the application style's
 * folder icons and any unlisted number falls back to the small function icon. LockIcon and KeyIcon
 * are drawn afresh on every call.
 */
#include "KyConsoleIcons.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QStyle>

#include <cmath>
#include <functional>

namespace ky {

namespace {

// Each drawer paints in pixel coordinates of this 32×32 square on a transparent background.
QIcon DrawnIcon(const std::function<void(QPainter&)>& aDraw) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  aDraw(painter);
  return QIcon(pixmap);
}

QIcon HomeIcon() {
  return DrawnIcon([](QPainter& p) {
    QPainterPath roof;
    roof.moveTo(3, 16);
    roof.lineTo(16, 4);
    roof.lineTo(29, 16);
    p.setPen(QPen(QColor(0xB0, 0x30, 0x20), 3));
    p.drawPath(roof);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    p.setBrush(QColor(0xF4, 0xE8, 0xC8));
    p.drawRect(QRectF(8, 15, 16, 13));
    p.setBrush(QColor(0x6A, 0x8C, 0xC0));
    p.drawRect(QRectF(14, 20, 5, 8));
  });
}

QIcon StarIcon() {
  return DrawnIcon([](QPainter& p) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
      // Ten points alternate outer radius 14 and inner radius 6.5, starting straight up at -π/2
      // and stepping 36°: i=0 gives (16, 3), the star's top tip.
      const double r = (i % 2) ? 6.5 : 14.0;
      const double a = -M_PI / 2 + i * M_PI / 5;
      star << QPointF(16 + r * std::cos(a), 17 + r * std::sin(a));
    }
    p.setPen(QPen(QColor(0xB0, 0x80, 0x10), 1.5));
    p.setBrush(QColor(0xF8, 0xC8, 0x30));
    p.drawPolygon(star);
  });
}

QIcon FunctionIcon(bool aLarge) {
  return DrawnIcon([aLarge](QPainter& p) {
    p.setPen(QPen(QColor(0x30, 0x50, 0x80), 1.5));
    p.setBrush(QColor(0xEE, 0xF4, 0xFC));
    p.drawRoundedRect(QRectF(6, 3, 20, 26), 2, 2);
    // The large variant draws slightly thinner lines, 2 against 2.5.
    p.setPen(QPen(QColor(0x30, 0x70, 0xC0), aLarge ? 2 : 2.5));
    for (int y : {10, 15, 20}) p.drawLine(QPointF(10, y), QPointF(22, y));
  });
}

} // namespace

QIcon LockIcon() {
  return DrawnIcon([](QPainter& p) {
    p.setPen(QPen(QColor(0x55, 0x55, 0x60), 3));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: 0 to 180*16 draws the upper half of the ellipse as the
    // shackle, and the two lines extend its ends down into the body at y 15.
    p.drawArc(QRectF(9, 3, 14, 16), 0, 180 * 16);
    p.drawLine(QPointF(9, 11), QPointF(9, 15));
    p.drawLine(QPointF(23, 11), QPointF(23, 15));
    p.setPen(QPen(QColor(0x8a, 0x60, 0x10), 1.5));
    p.setBrush(QColor(0xF0, 0xB8, 0x30));
    p.drawRoundedRect(QRectF(5, 14, 22, 15), 2, 2);
    p.setBrush(QColor(0x50, 0x38, 0x08));
    p.drawEllipse(QPointF(16, 21), 2, 2);
  });
}

QIcon KeyIcon() {
  return DrawnIcon([](QPainter& p) {
    p.setPen(QPen(QColor(0x8a, 0x60, 0x10), 2));
    p.setBrush(QColor(0xF0, 0xC8, 0x40));
    p.drawEllipse(QRectF(3, 3, 13, 13));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7, 7, 4, 4));
    p.setPen(QPen(QColor(0x8a, 0x60, 0x10), 3));
    p.drawLine(QPointF(14, 14), QPointF(28, 28));
    p.drawLine(QPointF(22, 22), QPointF(26, 18));
    p.drawLine(QPointF(25, 25), QPointF(29, 21));
  });
}

QIcon FuncIcon(int aImage) {
  // Function-local and static, so the cache is shared by all calls and lives until the program
  // ends.
  static QHash<int, QIcon> icons;
  if (auto it = icons.constFind(aImage); it != icons.constEnd()) return *it;
  QIcon icon;
  QStyle* style = QApplication::style();
  switch (aImage) {
  case fiStartPage: icon = HomeIcon(); break;
  case fiFavorite: icon = StarIcon(); break;
  case fiGroup: icon = style->standardIcon(QStyle::SP_DirClosedIcon); break;
  case fiGroupSelected: icon = style->standardIcon(QStyle::SP_DirOpenIcon); break;
  case fiListGroup: icon = style->standardIcon(QStyle::SP_DirIcon); break;
  case fiListFunction: icon = FunctionIcon(true); break;
  // fiListFunction gets the large variant; every other unlisted number gets the small one.
  default: icon = FunctionIcon(false); break;
  }
  icons.insert(aImage, icon);
  return icon;
}

} // namespace ky
