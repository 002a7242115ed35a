// The baseline of the report benchmarks: the texts of a prepared report
// drawn straight by a bare QPainter on QPdfWriter, at the same places in the
// report's font, page after page.
#pragma once

#include "KyPreparedReport.h"
#include "KyReportFonts.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

inline void KyBarePdf(const TKyPreparedReport& aTexts, const QString& aFile) {
  QPdfWriter writer(aFile);
  writer.setResolution(600);
  const TKyPreparedPage& first = aTexts.Pages.front();
  writer.setPageLayout(QPageLayout(QPageSize(QSizeF(first.Width * 0.75, first.Height * 0.75), QPageSize::Point),
                                   QPageLayout::Portrait, QMarginsF()));
  QPainter painter(&writer);
  painter.scale(600.0 / 96.0, 600.0 / 96.0);
  painter.setFont(ky::ReportQFont(TKyReportFont(), writer.logicalDpiY()));
  for (size_t p = 0; p < aTexts.Pages.size(); ++p) {
    if (p > 0) writer.newPage();
    for (const TKyPreparedItem& item : aTexts.Pages[p].Items)
      if (item.Kind == TKyPreparedItem::ikText) painter.drawText(item.Rect, item.Flags, item.Text);
  }
}
