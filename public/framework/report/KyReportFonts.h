// The report's fonts: the system's font names mapped by a fixed table to the
// CJK faces installed here, and the one measuring device every layout uses.
//
// WenQuanYi Zen Hei comes first for every name: its glyphs map back to the
// ideographs themselves, so a PDF's text extracts as printed. Noto CJK alone
// resolves "新宋体" to its Japanese forms, and its reverse mapping turns
// "页" into "⻚" and "金" into "⾦" in the PDF's text.
#pragma once

#include "KyExport.h"
#include "KyReportTemplate.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>

namespace ky {

// The installed families behind a system font name, best first (unknown
// names get the table's default faces).
KY_EXPORT QStringList ReportFontFamilies(const QString& aName);

// aFont for a device of aDeviceDpi logical dots per inch, on a painter that
// maps the report's 96-per-inch pixels onto the device (so its size in
// report pixels is the same on every device).
KY_EXPORT QFont ReportQFont(const TKyReportFont& aFont, double aDeviceDpi);

// Metrics of aFont in report pixels (96 per inch). GUI thread only.
KY_EXPORT QFontMetricsF ReportFontMetrics(const TKyReportFont& aFont);

} // namespace ky
