// A prepared report as a PDF file (QPdfWriter, every page at its own size).
// The file is written beside the target and renamed over it only when every
// page is in: a failure or a cancel leaves an existing file as it was.
#pragma once

#include "KyExport.h"
#include "KyPreparedReport.h"
#include "KyReportEngine.h"

// Throws ky::Error with the reason; false when aProgress cancelled (called
// with each page number before it is written).
KY_EXPORT bool KyWritePreparedReportPdf(const TKyPreparedReport& aReport, const QString& aFileName,
                                        const TKyReportProgress& aProgress = {}, const QString& aTitle = {});
