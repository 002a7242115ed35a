#include "KyReportImage.h"

#include "KyError.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

QImage ky::ReportImageFromPng(const QByteArray& aPng) {
  QBuffer buffer;
  buffer.setData(aPng);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setAllocationLimit(64);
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
  if (!file.startsWith(dir + QLatin1Char('/')))
    ky::Raise(ky::Format("图片文件【%s】不在报表目录内！", aFileName.toStdString().c_str()));
  return file;
}
