// Drawing prepared pages: one routine for every device (the preview widget,
// QPrinter, QPdfWriter, QImage). The painter's coordinates are scaled so that
// a report pixel (1/96 inch) is aScale device units.
#pragma once

#include "KyExport.h"
#include "KyPreparedReport.h"
#include "KyReportEngine.h"

#include <QFont>
#include <QImage>

#include <vector>

class QPagedPaintDevice;
class QPainter;

class KY_EXPORT TKyReportPainter {
public:
  // The fonts are made once for the device behind the painter of each Paint.
  explicit TKyReportPainter(const TKyPreparedReport& aReport) : FReport(aReport) {}
  // Draws page aPage (0-based) with its top-left corner at the painter's
  // origin, on its paper colour (white when it has none). The painter's
  // state is restored afterwards.
  void Paint(QPainter& aPainter, int aPage, double aScale);

private:
  const TKyPreparedReport& FReport;
  std::vector<QFont> FFonts;
  double FFontDpi = 0; // the device resolution FFonts were made for
};

// Page aPage drawn on a fresh image at aScale (1.0: 96 pixels per inch); a
// null image for a page that does not exist or would be too large.
KY_EXPORT QImage KyRenderPreparedPage(const TKyPreparedReport& aReport, int aPage, double aScale = 1.0);

// Pages aFirst to aLast (0-based, inclusive; -1: to the end) on a paged device
// (QPdfWriter, or a QPrinter in full-page mode): each page gets its own size
// and is drawn at the device's resolution. aProgress is called with each page
// number (1-based) before the page is drawn; false cancels (what is drawn
// stays on the device: the caller discards it). Throws ky::Error when the
// device cannot be painted on.
KY_EXPORT bool KyPaintPreparedReport(const TKyPreparedReport& aReport, QPagedPaintDevice& aDevice,
                                     const TKyReportProgress& aProgress = {}, int aFirst = 0, int aLast = -1);
