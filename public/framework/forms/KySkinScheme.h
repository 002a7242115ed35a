// The six colour schemes of all forms, as Qt colours, and the switch that
// applies one to every open form.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <QColor>
#include <QString>

class QWidget;

// Applies scheme aScheme: keeps its toolbar theme name, sends
// WM_CHANGESKINSCHEME with the scheme to every open form of the shared base
// (docked ones too), then stores the scheme in gCurrSkinScheme. A value
// outside the six schemes is ignored.
KY_EXPORT void KyChangeSkinScheme(TSkinScheme aScheme);

namespace ky {

// A colour as the system's tables keep it ($00BBGGRR, or a system colour).
KY_EXPORT QColor ToQColor(TColor aColor);

// The scheme's colours: the panels' gradient start and stop and the form colour.
KY_EXPORT QColor SkinGradientFrom(TSkinScheme aScheme);
KY_EXPORT QColor SkinGradientTo(TSkinScheme aScheme);
KY_EXPORT QColor SkinFormColor(TSkinScheme aScheme);

// The toolbar theme of the last applied scheme (SkinSchemeNames).
KY_EXPORT QString CurrentSkinThemeName();

// Colours aForm with aScheme: the form colour as its window colour, and the
// gradient of every panel (TRzPanel) on it.
KY_EXPORT void ApplySkinScheme(QWidget* aForm, TSkinScheme aScheme);

} // namespace ky
