// The prepared-report file ("保存"/"打开" in the preview): prepared pages
// with their fonts and pictures (embedded), in our own XML
// (TEMPLATE_FORMAT.md, "Prepared-report file"). Read as outside input:
// checked and bounded, a fault is "报表预览文件格式错误：" with its reason.
#pragma once

#include "KyExport.h"
#include "KyPreparedReport.h"

#include <QByteArray>
#include <QString>

constexpr qint64 KyPreparedReportMaxBytes = 256 * 1024 * 1024;

KY_EXPORT TKyPreparedReport KyReadPreparedReport(const QByteArray& aData);
KY_EXPORT QByteArray KyWritePreparedReport(const TKyPreparedReport& aReport);

// Throw ky::Error. The file is replaced whole or not at all.
KY_EXPORT TKyPreparedReport KyLoadPreparedReport(const QString& aFileName);
KY_EXPORT void KySavePreparedReport(const TKyPreparedReport& aReport, const QString& aFileName);
