// Drawing prepared pages: one routine for every device (the preview widget,
// QPrinter, QPdfWriter, QImage). The painter's coordinates are scaled so that
// a report pixel (1/96 inch) is aScale device units.
#pragma once

#include "KyExport.h"
#include "KyPreparedReport.h"

#include <QFont>
#include <QImage>

#include <vector>

class QPainter;

class KY_EXPORT TKyReportPainter {
public:
  // The fonts are made once for the device behind the painter of each Paint.
  explicit TKyReportPainter(const TKyPreparedReport& aReport) : FReport(aReport) {}
  // Draws page aPage (0-based) with its top-left corner at the painter's
  // origin; a page without a colour leaves the device's background (a
  // preview paints it white first). The painter's state is restored.
  void Paint(QPainter& aPainter, int aPage, double aScale);

private:
  const TKyPreparedReport& FReport;
  std::vector<QFont> FFonts;
  double FFontDpi = 0; // the device resolution FFonts were made for
};

// Page aPage drawn on a fresh image at aScale (1.0: 96 pixels per inch); a
// null image for a page that does not exist or would be too large.
KY_EXPORT QImage KyRenderPreparedPage(const TKyPreparedReport& aReport, int aPage, double aScale = 1.0);
