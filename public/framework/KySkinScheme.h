// The six colour schemes of all forms, as Qt colours, and the switch that
// applies one to every open form.
#pragma once

#include "KyGlobalVariable.h"

#include <QColor>
#include <QString>

class QWidget;

// Applies scheme aScheme: keeps its toolbar theme name, sends
// WM_CHANGESKINSCHEME with the scheme's ordinal to every open widget that
// asked for it (ky::kSkinAwareProperty; every TfrmBase, docked ones too), then
// stores the scheme in
// gCurrSkinScheme. An ordinal outside the six schemes is ignored.
void KyChangeSkinScheme(TSkinScheme aScheme);

namespace ky {

// A colour as the system's tables keep it ($00BBGGRR, or a system colour).
QColor ToQColor(TColor aColor);

// The scheme's colours: the panels' gradient start and stop and the form colour.
QColor SkinGradientFrom(TSkinScheme aScheme);
QColor SkinGradientTo(TSkinScheme aScheme);
QColor SkinFormColor(TSkinScheme aScheme);

// The toolbar theme of the last applied scheme (SkinSchemeNames).
QString CurrentSkinThemeName();

// Colours aForm with aScheme: the form colour as its window colour, and the
// gradient on every child QFrame that carries the property "kyGradientPanel".
void ApplySkinScheme(QWidget* aForm, TSkinScheme aScheme);

} // namespace ky
