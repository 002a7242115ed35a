// The panel of the forms: it paints its own top-to-bottom gradient (the
// colour scheme's two panel colours) and, where a form asks for it, a one-
// pixel border on some of its sides. It paints in paintEvent rather than
// through a style sheet, so the edits and grids inside it keep their own
// palette-based look and nothing below it runs under the style-sheet engine.
#pragma once

#include "KyExport.h"

#include <QColor>
#include <QFrame>

class KY_EXPORT TRzPanel : public QFrame {
  Q_OBJECT
public:
  explicit TRzPanel(QWidget* aParent = nullptr);
  ~TRzPanel() override;

  QColor GradientColorStart() const { return FStart; }
  QColor GradientColorStop() const { return FStop; }
  // Both gradient colours; the panel repaints.
  void SetGradientColors(const QColor& aStart, const QColor& aStop);

  // The sides that carry a border line, and its colour (none by default).
  Qt::Edges BorderSides() const { return FBorderSides; }
  void SetBorderSides(Qt::Edges aSides);
  QColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(const QColor& aColor);

protected:
  void paintEvent(QPaintEvent* aEvent) override;

private:
  QColor FStart{Qt::white};
  QColor FStop{Qt::white};
  Qt::Edges FBorderSides;
  QColor FBorderColor{0x7f, 0x9d, 0xb9};
};
