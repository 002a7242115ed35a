/*
 * Paints the whole panel in paintEvent: a vertical gradient from the start to the stop colour,
 * then, when any side is set, one-pixel lines on those edges followed by the QFrame's frame. Each
 * setter stores its value and schedules a repaint.
 */
#include "RzPanel.h"

#include <QLinearGradient>
#include <QPainter>

TRzPanel::TRzPanel(QWidget* aParent) : QFrame(aParent) {
  // The gradient covers the whole panel: nothing behind it needs painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFrameShape(QFrame::NoFrame);
}

TRzPanel::~TRzPanel() = default;

void TRzPanel::SetGradientColors(const QColor& aStart, const QColor& aStop) {
  // Equal colours cause no repaint.
  if (aStart == FStart && aStop == FStop) return;
  FStart = aStart;
  FStop = aStop;
  update();
}

void TRzPanel::SetBorderSides(Qt::Edges aSides) {
  FBorderSides = aSides;
  update();
}

void TRzPanel::SetBorderColor(const QColor& aColor) {
  FBorderColor = aColor;
  update();
}

void TRzPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect area = rect();
  QLinearGradient gradient(area.topLeft(), area.bottomLeft());
  gradient.setColorAt(0, FStart);
  gradient.setColorAt(1, FStop);
  p.fillRect(area, gradient);
  if (!FBorderSides) return;
  p.setPen(FBorderColor);
  // Lines run along rect()'s outermost pixels, so each border lies inside the panel's own area.
  if (FBorderSides & Qt::TopEdge) p.drawLine(area.topLeft(), area.topRight());
  if (FBorderSides & Qt::BottomEdge) p.drawLine(area.bottomLeft(), area.bottomRight());
  if (FBorderSides & Qt::LeftEdge) p.drawLine(area.topLeft(), area.bottomLeft());
  if (FBorderSides & Qt::RightEdge) p.drawLine(area.topRight(), area.bottomRight());
  // A frame the form gave the panel is drawn over the gradient.
  drawFrame(&p);
}
