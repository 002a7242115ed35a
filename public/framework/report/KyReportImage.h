// Pictures of reports come from template files and prepared-report files,
// both outside input: decoding is bounded, and a picture's file name never
// leads out of the directory the caller gives.
#pragma once

#include "KyExport.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace ky {

// The most bytes the pictures of one template or prepared report may take
// decoded: a small PNG can stand for a huge picture.
constexpr qint64 ReportPictureBudget = 512LL * 1024 * 1024;

// Checks that aPng is a PNG of at most 64 MB decoded, from its header alone.
// Throws ky::Error.
KY_EXPORT void CheckReportPng(const QByteArray& aPng);
// The picture in aPng (PNG only, at most 64 MB decoded), its decoded size
// taken from aBudget. Throws ky::Error.
KY_EXPORT QImage ReportImageFromPng(const QByteArray& aPng, qint64& aBudget);

// Whether aFileName names a file below a directory: relative, no ".."
// component, no empty name.
KY_EXPORT bool IsReportRelativePath(const QString& aFileName);

// The file aFileName below aDir, its links followed, refused with ky::Error
// when it lies outside aDir or does not exist.
KY_EXPORT QString ReportPicturePath(const QString& aDir, const QString& aFileName);

} // namespace ky
