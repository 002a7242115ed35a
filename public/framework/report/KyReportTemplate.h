// The report template: a page, its bands and the objects on them. The same
// model is built in code (the simple report, band by band), loaded from a
// template file and saved by the designer (TEMPLATE_FORMAT.md).
//
// Geometry of bands and objects is in pixels of 96 per inch (the unit every
// report of the system is laid out in); the page is in millimetres.
#pragma once

#include "KyExport.h"

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>

#include <variant>
#include <vector>

// A font by the system's name ("新宋体", "隶书"); the report maps the name to
// an installed face (KyReportFonts.h). Size in points.
struct KY_EXPORT TKyReportFont {
  QString Name = QStringLiteral("新宋体");
  double Size = 9;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  QColor Color = Qt::black;
  bool operator==(const TKyReportFont&) const = default;
};

struct TKyReportFrameLine {
  bool Visible = false;
  double Width = 1;
  QColor Color = Qt::black;
  bool operator==(const TKyReportFrameLine&) const = default;
};

enum TKyHAlign { haLeft, haRight, haCenter };
enum TKyVAlign { vaTop, vaBottom, vaCenter };

// How the values of a cell's [expressions] are shown: numbers through a
// FormatFloat mask, date-times through a FormatDateTime mask.
enum TKyDisplayKind { dkNone, dkNumber, dkDateTime };
struct TKyDisplayFormat {
  TKyDisplayKind Kind = dkNone;
  QString Mask;
  bool operator==(const TKyDisplayFormat&) const = default;
};

// A text cell. Text is literal except for its [expression] parts.
struct TKyReportMemo {
  QString Name;
  QRectF Rect;
  QString Text;
  TKyReportFont Font;
  QColor FillColor; // invalid: not filled
  TKyReportFrameLine FrameLeft, FrameTop, FrameRight, FrameBottom;
  double GapX = 2;
  TKyHAlign HAlign = haLeft;
  TKyVAlign VAlign = vaTop;
  bool WordWrap = true;
  bool Stretch = false; // grows to hold its text; the band grows with it
  TKyDisplayFormat DisplayFormat;
  QString HighlightCondition; // empty: none; true: filled with HighlightColor
  QColor HighlightColor;
  // Every visible frame line at once (the usual "framed on all four sides").
  void SetFrame(bool aVisible, double aWidth = 1, const QColor& aColor = Qt::black);
  bool operator==(const TKyReportMemo&) const = default;
};

// A picture: a file below the report's picture directory, or PNG bytes kept
// in the template. It is scaled into its rectangle.
struct TKyReportPicture {
  QString Name;
  QRectF Rect;
  QString FileName;
  QByteArray Png;
  bool operator==(const TKyReportPicture&) const = default;
};

// A straight line from the rectangle's top-left to its bottom-right corner
// (a height of 0 is a horizontal rule).
struct TKyReportLine {
  QString Name;
  QRectF Rect;
  double Width = 1;
  QColor Color = Qt::black;
  bool operator==(const TKyReportLine&) const = default;
};

using TKyReportObject = std::variant<TKyReportMemo, TKyReportPicture, TKyReportLine>;

// Bands, in the order they are laid out.
enum TKyBandKind {
  bkPageHeader,
  bkReportTitle,
  bkTitleData,    // printed once, below the title
  bkDetailHeader, // repeated on every page that holds detail data
  bkDetailData,   // once per record of its dataset
  bkDetailFooter,
  bkPageFooter
};

struct KY_EXPORT TKyReportBand {
  TKyBandKind Kind = bkDetailData;
  double Height = 20;
  bool Stretch = true; // grows to hold its tallest stretched cell
  QString DataSet;     // detail data only: the dataset's name
  std::vector<TKyReportObject> Objects;
  TKyReportMemo& AddMemo(const QRectF& aRect, const QString& aText);
  TKyReportPicture& AddPicture(const QRectF& aRect);
  TKyReportLine& AddLine(const QRectF& aRect, double aWidth = 1, const QColor& aColor = Qt::black);
  bool operator==(const TKyReportBand&) const = default;
};

enum TKyOrientation { orPortrait, orLandscape };

// The page. PaperWidth/PaperHeight are the portrait sizes; a landscape page
// swaps them when laid out.
struct TKyReportPage {
  int PaperSize = 9; // the Windows paper number (9: A4, 256: user-defined)
  double PaperWidth = 210, PaperHeight = 297;
  TKyOrientation Orientation = orPortrait;
  double LeftMargin = 10, TopMargin = 10, RightMargin = 10, BottomMargin = 10;
  TKyReportFont Font; // the font cells start with (the report font); each cell keeps its own
  QColor Color;       // invalid: white paper
  bool operator==(const TKyReportPage&) const = default;
};

class KY_EXPORT TKyReport {
public:
  TKyReportPage Page;
  std::vector<TKyReportBand> Bands;

  // The band of that kind, created (in layout order) when missing.
  TKyReportBand& Band(TKyBandKind aKind);
  // The band of that kind, or nullptr.
  const TKyReportBand* FindBand(TKyBandKind aKind) const;
  // Page size in pixels, oriented, and the printable rectangle inside the
  // margins.
  double PageWidthPx() const;
  double PageHeightPx() const;
  QRectF PrintableRect() const;
  void Clear() { *this = TKyReport(); }
  bool operator==(const TKyReport&) const = default;
};

namespace ky {
// The file names of bands' kinds ("PageHeader", ...); -1 for an unknown name.
KY_EXPORT QString BandKindName(TKyBandKind aKind);
KY_EXPORT int BandKindFromName(const QString& aName);
} // namespace ky
