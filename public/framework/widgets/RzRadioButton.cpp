/*
 * Constructs the forms' radio button; everything else is QRadioButton's own behaviour.
 */
#include "RzRadioButton.h"

TRzRadioButton::TRzRadioButton(QWidget* aParent) : QRadioButton(aParent) {}
