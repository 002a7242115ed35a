// The tabs of the console's function groups: on the left edge, each caption
// written downwards one character under the other (the caption itself holds
// the line breaks), upright as the user reads it.
#pragma once

#include <QTabBar>

namespace ky {

class GroupTabBar : public QTabBar {
  Q_OBJECT
public:
  explicit GroupTabBar(QWidget* aParent = nullptr);

protected:
  QSize tabSizeHint(int aIndex) const override;
  QSize minimumTabSizeHint(int aIndex) const override { return tabSizeHint(aIndex); }
  void paintEvent(QPaintEvent* aEvent) override;
};

} // namespace ky
