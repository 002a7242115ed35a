/*
 * Converts between millimetres and pixels at 96 per inch. Measures text cells with the metrics of
 * their own font, adding gaps and the widths of visible frame lines only.
 */
#include "KyReportUnits.h"

#include "KyReportFonts.h"

#include <QStringList>

#include <algorithm>

namespace {

double FrameWidth(const TKyReportFrameLine& aLine) { return aLine.Visible ? aLine.Width : 0; }

} // namespace

// 25.4 mm gives 96 px; 10 mm gives about 37.8 px.
double KyMMToPixel(double aMM) { return aMM * 96.0 / 25.4; }

double KyPixelToMM(double aPixel) { return aPixel * 25.4 / 96.0; }

double KyReportMemoViewWidth(const TKyReportMemo& aMemo) {
  const QFontMetricsF metrics = ky::ReportFontMetrics(aMemo.Font);
  double width = 0;
  for (const QString& line : aMemo.Text.split(QLatin1Char('\n')))
    width = std::max(width, metrics.horizontalAdvance(line));
  // Invisible frame lines add nothing, whatever their Width.
  return width + 2 * aMemo.GapX + FrameWidth(aMemo.FrameLeft) + FrameWidth(aMemo.FrameRight);
}

double KyReportMemoViewHeight(const TKyReportMemo& aMemo) {
  // Measured as the engine lays text out: lines a line spacing apart.
  const QRectF bounds = ky::ReportFontMetrics(aMemo.Font).boundingRect(QRectF(0, 0, 1e7, 1e7), 0, aMemo.Text);
  // At least one line high, so empty text still gets a line's height.
  return std::max(bounds.height(), KyReportMemoViewTextHeight(aMemo)) + FrameWidth(aMemo.FrameTop) +
         FrameWidth(aMemo.FrameBottom);
}

double KyReportMemoViewTextHeight(const TKyReportMemo& aMemo) { return ky::ReportFontMetrics(aMemo.Font).height(); }

TKyHAlign KyHorzAlignToFrxHorzAlign(int aGridAlignment) {
  // Any other value, including 0, is left.
  switch (aGridAlignment) {
  case 1: return haRight;
  case 2: return haCenter;
  default: return haLeft;
  }
}
