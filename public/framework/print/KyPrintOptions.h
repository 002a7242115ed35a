// The print options of the reports: how the configuration's PrintOption
// group becomes the TPrintOptionInfo the preview and the print options dialog
// work on, and back; and the configuration's fonts and colours as Qt's.
//
// Paper width and height are those of the page as it lies: in landscape the
// width is the paper's long side. The margins are the page's as it lies too.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <string>

class TKySysConfig;

namespace ky {

// Number of the user-defined paper in the printer driver's numbering
// (DMPAPER_USER): a size that no listed paper has.
constexpr int kUserPaperType = 256;
// Number of A4 in the same numbering (DMPAPER_A4).
constexpr int kA4PaperType = 9;

// The configuration's print options, defaults for what it lacks; a negative
// size or margin reads as the initial one.
KY_EXPORT TPrintOptionInfo ReadPrintOptions(const TKySysConfig& aConfig);

// Writes aOptions into aConfig and saves its file. On failure (-1, aErrMsg
// says why) aConfig gets its former print options back, so the memory and
// the file keep agreeing; on success 0. A negative size or margin is refused
// ("纸张尺寸和页边距不能为负数！") before anything is written.
KY_EXPORT int SavePrintOptions(TKySysConfig& aConfig, const TPrintOptionInfo& aOptions, std::string& aErrMsg);

// The options "还原初始值" returns to: A4 (21 × 29.7 cm) portrait, margins of
// 1 cm, no direct print, the title header in "隶书" 20, every other font
// "新宋体" 9, all in the window-text colour without style; the detail header
// on the button face, no other colour.
KY_EXPORT TPrintOptionInfo InitialPrintOptions();

// A configuration font as Qt draws it: its name first, the CJK fonts of the
// machine behind it (so a name the machine lacks still shows Chinese in
// Chinese forms); 9 points when the size is not positive.
KY_EXPORT QFont ToQFont(const TKyFont& aFont);
// The colour of a configuration font; window text when its text is no colour.
KY_EXPORT QColor FontColor(const TKyFont& aFont);
// aFont (family, points, bold, italic, underline, strike-out) as the
// configuration keeps it, with the colour text aColor.
KY_EXPORT TKyFont ToKyFont(const QFont& aFont, const std::string& aColor);

// A Qt colour as the configuration keeps it ($00BBGGRR).
KY_EXPORT TColor ToTColor(const QColor& aColor);
// The colour a colour box shows, as the configuration keeps it: none for an
// invalid colour; aWas itself when the box still shows it, so that a system
// colour (clBtnFace) stays the system colour and follows the desktop.
KY_EXPORT std::optional<TColor> ToTColor(const QColor& aColor, std::optional<TColor> aWas);

// How the print options dialog names a font: "新宋体 9号 粗体 斜体 下划线 删除线"
// (the styles it has, in that order).
KY_EXPORT QString FontText(const TKyFont& aFont);

} // namespace ky
