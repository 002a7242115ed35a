// Anchors and alignment of a control inside its parent, as the form
// settings give them: an anchored side keeps its distance to the parent's
// same side when the parent is resized (left and right both: the control
// stretches); an aligned control fills its parent's top, bottom, left or
// right edge, or all of it. A control nobody anchored is anchored left and
// top, which is where a resize leaves it anyway.
#pragma once

#include "KyExport.h"

#include <Qt>

class QWidget;

namespace ky {

// 0 none, 1 top, 2 bottom, 3 left, 4 right, 5 client.
enum TKyAlign { alNone = 0, alTop, alBottom, alLeft, alRight, alClient };

// Anchors aControl by the sides in aSides, measured from its geometry now.
KY_EXPORT void SetAnchors(QWidget* aControl, Qt::Edges aSides);
KY_EXPORT Qt::Edges Anchors(const QWidget* aControl);
// Aligns aControl (alNone lets it stand where it is) and places it now.
KY_EXPORT void SetAlign(QWidget* aControl, int aAlign);
KY_EXPORT int Align(const QWidget* aControl);

} // namespace ky
