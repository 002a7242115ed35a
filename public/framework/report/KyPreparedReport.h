// A prepared report: pages of positioned drawing items, in report pixels (96
// per inch) from the page's top-left corner. Preparing a template makes one;
// the painter draws it on any device, and the prepared-report file keeps it.
#pragma once

#include "KyExport.h"
#include "KyReportTemplate.h"

#include <QByteArray>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>

#include <vector>

struct TKyPreparedItem {
  enum TKind { ikRect, ikLine, ikText, ikPicture };
  TKind Kind = ikRect;
  QRectF Rect;       // rect, text box, picture box
  QLineF Line;       // line
  double Width = 1;  // line width
  QColor Color;      // fill, line or text colour
  QString Text;
  int Font = 0;      // text: index into TKyPreparedReport::Fonts
  int Flags = 0;     // text: Qt::AlignmentFlag | Qt::TextWordWrap
  int Picture = 0;   // picture: index into TKyPreparedReport::Pictures
  bool operator==(const TKyPreparedItem&) const = default;
};

struct TKyPreparedPage {
  double Width = 0, Height = 0;
  QColor Color; // invalid: white
  std::vector<TKyPreparedItem> Items;
  bool operator==(const TKyPreparedPage&) const = default;
};

struct TKyPreparedPicture {
  QByteArray Png; // as kept in the prepared-report file
  QImage Image;
  bool operator==(const TKyPreparedPicture& aOther) const { return Png == aOther.Png; }
};

class KY_EXPORT TKyPreparedReport {
public:
  std::vector<TKyPreparedPage> Pages;
  std::vector<TKyReportFont> Fonts; // Color is not used: items carry theirs
  std::vector<TKyPreparedPicture> Pictures;

  // The index of aFont in Fonts, added when missing.
  int FontIndex(const TKyReportFont& aFont);
  // Adds a picture; returns its index.
  int AddPicture(const QImage& aImage, const QByteArray& aPng = {});
  void Clear() { *this = TKyPreparedReport(); }
  bool operator==(const TKyPreparedReport&) const = default;
};
