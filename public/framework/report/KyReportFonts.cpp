#include "KyReportFonts.h"

#include <QImage>

#include <array>
#include <utility>

namespace {

const QString kZenHei = QStringLiteral("WenQuanYi Zen Hei");
const QString kNotoSerif = QStringLiteral("Noto Serif CJK SC");
const QString kNotoSans = QStringLiteral("Noto Sans CJK SC");

// Serif names fall back on the serif Noto face, the others on the sans one.
const std::array<std::pair<const char*, bool>, 7> kFontTable = {{
    {"新宋体", true},
    {"宋体", true},
    {"隶书", true},
    {"黑体", false},
    {"楷体_GB2312", true},
    {"仿宋_GB2312", true},
    {"微软雅黑", false},
}};

// 3780 dots per metre is 96.012 per inch; the metrics are scaled to exact
// report pixels below.
const QImage& MeasureDevice() {
  static const QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
  }();
  return device;
}

} // namespace

QStringList ky::ReportFontFamilies(const QString& aName) {
  for (const auto& [name, serif] : kFontTable)
    if (aName == QString::fromUtf8(name)) return {kZenHei, serif ? kNotoSerif : kNotoSans, kNotoSans};
  return {kZenHei, kNotoSans, kNotoSerif};
}

QFont ky::ReportQFont(const TKyReportFont& aFont, double aDeviceDpi) {
  QFont font;
  font.setFamilies(ReportFontFamilies(aFont.Name));
  font.setPointSizeF(aFont.Size * 96.0 / aDeviceDpi);
  font.setBold(aFont.Bold);
  font.setItalic(aFont.Italic);
  font.setUnderline(aFont.Underline);
  font.setStrikeOut(aFont.StrikeOut);
  // The same advances on screen, paper and PDF: no hinting, no kerning
  // differences between devices.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QFontMetricsF ky::ReportFontMetrics(const TKyReportFont& aFont) {
  const QImage& device = MeasureDevice();
  return QFontMetricsF(ReportQFont(aFont, device.logicalDpiY()), &device);
}
