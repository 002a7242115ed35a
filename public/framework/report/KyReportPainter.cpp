#include "KyReportPainter.h"

#include "KyError.h"
#include "KyReportFonts.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

void TKyReportPainter::Paint(QPainter& aPainter, int aPage, double aScale) {
  if (aPage < 0 || aPage >= int(FReport.Pages.size())) return;
  const TKyPreparedPage& page = FReport.Pages[size_t(aPage)];
  // Font sizes are in points of the device: made for its resolution and then
  // scaled by the painter, so they are the same size in report pixels.
  const double dpi = aPainter.device() ? aPainter.device()->logicalDpiY() : 96.0;
  if (dpi != FFontDpi || FFonts.size() != FReport.Fonts.size()) {
    FFonts.clear();
    for (const TKyReportFont& font : FReport.Fonts) FFonts.push_back(ky::ReportQFont(font, dpi));
    FFontDpi = dpi;
  }
  aPainter.save();
  aPainter.scale(aScale, aScale);
  aPainter.setRenderHint(QPainter::Antialiasing, true);
  // The paper is filled first, white when it has no colour. (Without it Qt's
  // PDF engine writes every later item with a fuller state: the file of a
  // 10,000-row list grows two and a half times and takes twice as long.)
  aPainter.fillRect(QRectF(0, 0, page.Width, page.Height), page.Color.isValid() ? page.Color : QColor(Qt::white));
  QPen pen;
  pen.setCapStyle(Qt::SquareCap);
  int font = -1;
  for (const TKyPreparedItem& item : page.Items) {
    switch (item.Kind) {
    case TKyPreparedItem::ikRect: aPainter.fillRect(item.Rect, item.Color); break;
    case TKyPreparedItem::ikLine:
      pen.setColor(item.Color);
      pen.setWidthF(item.Width);
      aPainter.setPen(pen);
      aPainter.drawLine(item.Line);
      break;
    case TKyPreparedItem::ikText:
      if (item.Font != font && item.Font >= 0 && item.Font < int(FFonts.size())) {
        font = item.Font;
        aPainter.setFont(FFonts[size_t(font)]);
      }
      aPainter.setPen(item.Color);
      aPainter.drawText(item.Rect, item.Flags, item.Text);
      break;
    case TKyPreparedItem::ikPicture:
      if (item.Picture >= 0 && item.Picture < int(FReport.Pictures.size()))
        aPainter.drawImage(item.Rect, FReport.Pictures[size_t(item.Picture)].Image);
      break;
    }
  }
  aPainter.restore();
}

QImage KyRenderPreparedPage(const TKyPreparedReport& aReport, int aPage, double aScale) {
  if (aPage < 0 || aPage >= int(aReport.Pages.size())) return {};
  const TKyPreparedPage& page = aReport.Pages[size_t(aPage)];
  // A page read from a file may claim any size: no picture beyond 200 million pixels.
  if (page.Width * aScale * page.Height * aScale > 2e8) return {};
  QImage image(std::max(1, int(std::ceil(page.Width * aScale))), std::max(1, int(std::ceil(page.Height * aScale))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDotsPerMeterX(int(std::lround(3780 * aScale)));
  image.setDotsPerMeterY(int(std::lround(3780 * aScale)));
  image.fill(Qt::white);
  QPainter painter(&image);
  TKyReportPainter(aReport).Paint(painter, aPage, aScale);
  return image;
}

namespace {

QPageLayout LayoutOf(const TKyPreparedPage& aPage) {
  const QSizeF points(aPage.Width * 72.0 / 96.0, aPage.Height * 72.0 / 96.0);
  return QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                     QMarginsF());
}

} // namespace

bool KyPaintPreparedReport(const TKyPreparedReport& aReport, QPagedPaintDevice& aDevice,
                           const TKyReportProgress& aProgress, int aFirst, int aLast) {
  const int count = int(aReport.Pages.size());
  if (aLast < 0 || aLast >= count) aLast = count - 1;
  aFirst = std::max(0, aFirst);
  if (aFirst > aLast) ky::Raise("报表没有页面！");
  // The page size is set before painting starts (the first page) and before
  // each new page (the others).
  aDevice.setPageLayout(LayoutOf(aReport.Pages[size_t(aFirst)]));
  QPainter painter;
  if (!painter.begin(&aDevice)) ky::Raise("打开打印设备出错！");
  const double scale = aDevice.logicalDpiY() / 96.0;
  TKyReportPainter pages(aReport);
  for (int i = aFirst; i <= aLast; ++i) {
    if (aProgress && !aProgress(i + 1)) {
      painter.end();
      return false;
    }
    if (i > aFirst) {
      aDevice.setPageLayout(LayoutOf(aReport.Pages[size_t(i)]));
      aDevice.newPage();
    }
    pages.Paint(painter, i, scale);
  }
  painter.end();
  return true;
}
