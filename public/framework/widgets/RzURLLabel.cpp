/*
 * A rich-text label whose clicked links Qt opens externally.
 */
#include "RzURLLabel.h"

TRzURLLabel::TRzURLLabel(QWidget* aParent) : QLabel(aParent) { setOpenExternalLinks(true); setTextFormat(Qt::RichText); }
