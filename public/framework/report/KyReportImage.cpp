/*
 * Bounds PNG decoding and keeps picture file names inside a given directory. AnnouncedBytes reads
 * only the header's size and prices it at four bytes a pixel. CheckReportPng stops there, while
 * ReportImageFromPng also charges that price to the caller's running budget before decoding.
 * IsReportRelativePath judges a name by its text alone, and ReportPicturePath adds checks on the
 * real, link-resolved file.
 */
#include "KyReportImage.h"

#include "KyError.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace {

constexpr qint64 kMaxPictureBytes = 64LL * 1024 * 1024;

// The decoded size the header of aPng announces.
qint64 AnnouncedBytes(QImageReader& aReader) {
  const QSize size = aReader.size();
  if (!aReader.canRead() || !size.isValid() || size.isEmpty())
    ky::Raise(ky::Format("图片数据错误：%s", aReader.errorString().toStdString().c_str()));
  // Example: 4096 × 4096 × 4 is exactly 64 MB and passes, while 4097 × 4096 is refused.
  const qint64 bytes = qint64(size.width()) * size.height() * 4;
  if (bytes > kMaxPictureBytes) ky::Raise(ky::Format("图片过大：%d × %d", size.width(), size.height()));
  return bytes;
}

} // namespace

void ky::CheckReportPng(const QByteArray& aPng) {
  QBuffer buffer;
  buffer.setData(aPng);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  AnnouncedBytes(reader);
}

QImage ky::ReportImageFromPng(const QByteArray& aPng, qint64& aBudget) {
  QBuffer buffer;
  buffer.setData(aPng);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  // A second bound, in megabytes, that the reader itself applies while decoding.
  reader.setAllocationLimit(int(kMaxPictureBytes / (1024 * 1024)));
  const qint64 bytes = AnnouncedBytes(reader);
  if (bytes > aBudget) ky::Raise("图片总大小超过限制！");
  // The charge stands even when the decode below fails.
  aBudget -= bytes;
  QImage image;
  if (!reader.read(&image) || image.isNull())
    ky::Raise(ky::Format("图片数据错误：%s", reader.errorString().toStdString().c_str()));
  return image;
}

bool ky::IsReportRelativePath(const QString& aFileName) {
  if (aFileName.isEmpty() || aFileName.startsWith(QLatin1Char('/')) || aFileName.contains(QLatin1Char('\\')) ||
      aFileName.contains(QChar(0)))
    return false;
  for (const QString& part : aFileName.split(QLatin1Char('/')))
    if (part == QLatin1String("..")) return false;
  return true;
}

QString ky::ReportPicturePath(const QString& aDir, const QString& aFileName) {
  if (!IsReportRelativePath(aFileName) || aDir.isEmpty())
    ky::Raise(ky::Format("图片文件【%s】不在报表目录内！", aFileName.toStdString().c_str()));
  const QString dir = QFileInfo(aDir).canonicalFilePath();
  const QString file = QFileInfo(QDir(aDir).filePath(aFileName)).canonicalFilePath();
  if (dir.isEmpty() || file.isEmpty())
    ky::Raise(ky::Format("图片文件【%s】不存在！", QDir(aDir).filePath(aFileName).toStdString().c_str()));
  // The slash keeps a sibling such as "/rep2/a.png" from passing as inside "/rep". Both sides are
  // canonical, so a link leading out of aDir is refused too.
  if (!file.startsWith(dir + QLatin1Char('/')))
    ky::Raise(ky::Format("图片文件【%s】不在报表目录内！", aFileName.toStdString().c_str()));
  return file;
}
