/*
 * Keeps the shared font and picture tables that prepared items refer to by index.
 */
#include "KyPreparedReport.h"

#include <QBuffer>

int TKyPreparedReport::FontIndex(const TKyReportFont& aFont) {
  TKyReportFont key = aFont;
  // Fonts that differ only in colour share one entry.
  key.Color = Qt::black;
  for (size_t i = 0; i < Fonts.size(); ++i)
    if (Fonts[i] == key) return int(i);
  Fonts.push_back(key);
  return int(Fonts.size()) - 1;
}

int TKyPreparedReport::AddPicture(const QImage& aImage, const QByteArray& aPng) {
  TKyPreparedPicture picture;
  picture.Image = aImage;
  picture.Png = aPng;
  // When no PNG bytes are given, the image is encoded here; every call appends, so equal pictures
  // are not merged.
  if (picture.Png.isEmpty()) {
    QBuffer buffer(&picture.Png);
    buffer.open(QIODevice::WriteOnly);
    aImage.save(&buffer, "PNG");
  }
  Pictures.push_back(std::move(picture));
  return int(Pictures.size()) - 1;
}
