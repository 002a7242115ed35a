// The report template file (TEMPLATE_FORMAT.md): our own XML, whatever the
// file's extension (a voucher's template keeps its name "Ky<code>.fr3").
// Reading is reading outside input: every element and value is checked and
// bounded, and a fault is "报表文件格式错误：" with its reason.
#pragma once

#include "KyExport.h"
#include "KyReportTemplate.h"

#include <QByteArray>
#include <QString>

// The largest template file read.
constexpr qint64 KyReportTemplateMaxBytes = 16 * 1024 * 1024;

KY_EXPORT TKyReport KyReadReportTemplate(const QByteArray& aData);
KY_EXPORT QByteArray KyWriteReportTemplate(const TKyReport& aReport);

// From and to a file; the file is replaced whole or not at all. Throw ky::Error.
KY_EXPORT TKyReport KyLoadReportTemplate(const QString& aFileName);
KY_EXPORT void KySaveReportTemplate(const TKyReport& aReport, const QString& aFileName);
