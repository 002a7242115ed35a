/*
 * A sunken box frame with no behaviour of its own.
 */
#include "RzBorder.h"

TRzBorder::TRzBorder(QWidget* aParent) : QFrame(aParent) { setFrameShape(QFrame::Box); setFrameShadow(QFrame::Sunken); }
