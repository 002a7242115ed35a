/*
 * Lays out child widgets by anchors or alignment stored as dynamic properties on each control.
 * SetAnchors records the control's distances to the parent's right and bottom sides at the time of
 * the call. SetAlign records an edge and places the control at once. Both install a single
 * PlacementFilter on the parent, flagged by a property. On every parent resize the filter calls
 * Place for each non-window child, and Place recomputes the child's geometry from its alignment,
 * or else from its anchors and recorded distances.
 */
#include "KyControlPlacement.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

constexpr const char* kAnchors = "kyAnchors";
constexpr const char* kAlign = "kyAlign";
constexpr const char* kWatched = "kyPlacementWatched";
constexpr const char* kMargins = "kyAnchorMargins"; // distance to the parent's right and bottom sides

// One per parent: re-places the anchored and aligned children on a resize.
class PlacementFilter : public QObject {
public:
  using QObject::QObject;
  static void Watch(QWidget* aParent) {
    // A null parent is ignored. The flag property stops a second filter being installed. The
    // filter is a child of the parent, so it is deleted with it.
    if (!aParent || aParent->property(kWatched).toBool()) return;
    aParent->setProperty(kWatched, true);
    aParent->installEventFilter(new PlacementFilter(aParent));
  }

protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    // The filter returns false, so the resize still reaches the parent. Window children are
    // skipped because they are not laid out inside it.
    if (aEvent->type() == QEvent::Resize)
      if (auto* parent = qobject_cast<QWidget*>(aWatched))
        for (QObject* child : parent->children())
          if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) Place(w);
    return false;
  }

public:
  static void Place(QWidget* w) {
    QWidget* parent = w->parentWidget();
    if (!parent) return;
    const QRect area = parent->contentsRect();
    const int align = w->property(kAlign).toInt();
    QRect g = w->geometry();
    switch (align) {
    case ky::alTop: g = QRect(area.left(), area.top(), area.width(), g.height()); break;
    // QRect::bottom() is one pixel short of the edge, hence the +1. In a contents area spanning y
    // 0..99, a control 20 high is placed at y 80.
    case ky::alBottom: g = QRect(area.left(), area.bottom() + 1 - g.height(), area.width(), g.height()); break;
    case ky::alLeft: g = QRect(area.left(), area.top(), g.width(), area.height()); break;
    case ky::alRight: g = QRect(area.right() + 1 - g.width(), area.top(), g.width(), area.height()); break;
    case ky::alClient: g = area; break;
    default: {
      const QVariant anchors = w->property(kAnchors);
      // A control with no alignment and no anchors is left exactly where it is.
      if (!anchors.isValid()) return;
      const Qt::Edges sides = Qt::Edges(anchors.toInt());
      const QPoint margins = w->property(kMargins).toPoint();
      // For example, a 50-wide control at x 300 in a 400-wide parent has margin 50. After the
      // parent grows to 500, right is 450. Anchored right only, the control moves to x 400;
      // anchored left and right, it stretches to 150 wide.
      const int right = parent->width() - margins.x(), bottom = parent->height() - margins.y();
      if (sides & Qt::RightEdge) {
        if (sides & Qt::LeftEdge) g.setRight(right - 1);
        else g.moveRight(right - 1);
      }
      if (sides & Qt::BottomEdge) {
        if (sides & Qt::TopEdge) g.setBottom(bottom - 1);
        else g.moveBottom(bottom - 1);
      }
    }
    }
    // setGeometry is called only when the rectangle changed, which avoids needless move and resize
    // events for untouched children.
    if (g != w->geometry()) w->setGeometry(g);
  }
};

} // namespace

namespace ky {

void SetAnchors(QWidget* aControl, Qt::Edges aSides) {
  aControl->setProperty(kAnchors, int(aSides));
  if (QWidget* parent = aControl->parentWidget()) {
    const QRect g = aControl->geometry();
    // Distances are measured only when a parent exists. Without one, Place later reads a zero
    // margin.
    aControl->setProperty(kMargins, QPoint(parent->width() - g.x() - g.width(), parent->height() - g.y() - g.height()));
  }
  PlacementFilter::Watch(aControl->parentWidget());
}

Qt::Edges Anchors(const QWidget* aControl) {
  const QVariant v = aControl->property(kAnchors);
  // An unset control reports left and top, the sides a resize never moves.
  return v.isValid() ? Qt::Edges(v.toInt()) : Qt::Edges(Qt::LeftEdge | Qt::TopEdge);
}

void SetAlign(QWidget* aControl, int aAlign) {
  aControl->setProperty(kAlign, aAlign);
  PlacementFilter::Watch(aControl->parentWidget());
  PlacementFilter::Place(aControl);
}

int Align(const QWidget* aControl) { return aControl->property(kAlign).toInt(); }

} // namespace ky
