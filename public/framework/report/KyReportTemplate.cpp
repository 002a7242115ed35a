/*
 * Builds and queries the template model. Bands are kept sorted by kind, objects are appended to a
 * band's variant list, and page geometry turns millimetres into pixels with orientation applied.
 * Band kinds map to and from file names by their position in one table.
 */
#include "KyReportTemplate.h"

#include "KyReportUnits.h"

#include <algorithm>
#include <array>

namespace {

// Indexed by TKyBandKind, so this order must match the enum's.
constexpr std::array<const char*, 7> kBandNames = {"PageHeader",   "ReportTitle", "TitleData", "DetailHeader",
                                                    "DetailData", "DetailFooter", "PageFooter"};

} // namespace

void TKyReportMemo::SetFrame(bool aVisible, double aWidth, const QColor& aColor) {
  // Sets all four sides at once; with aVisible false this hides them all.
  for (TKyReportFrameLine* line : {&FrameLeft, &FrameTop, &FrameRight, &FrameBottom}) *line = {aVisible, aWidth, aColor};
}

TKyReportMemo& TKyReportBand::AddMemo(const QRectF& aRect, const QString& aText) {
  TKyReportMemo memo;
  memo.Rect = aRect;
  memo.Text = aText;
  // The returned reference points into Objects and is invalidated by any later add that makes the
  // vector reallocate.
  return std::get<TKyReportMemo>(Objects.emplace_back(std::move(memo)));
}

TKyReportPicture& TKyReportBand::AddPicture(const QRectF& aRect) {
  TKyReportPicture picture;
  picture.Rect = aRect;
  return std::get<TKyReportPicture>(Objects.emplace_back(std::move(picture)));
}

TKyReportLine& TKyReportBand::AddLine(const QRectF& aRect, double aWidth, const QColor& aColor) {
  TKyReportLine line;
  line.Rect = aRect;
  line.Width = aWidth;
  line.Color = aColor;
  return std::get<TKyReportLine>(Objects.emplace_back(std::move(line)));
}

TKyReportBand& TKyReport::Band(TKyBandKind aKind) {
  // Bands stays sorted by Kind: the first band at or past aKind is either the match or the insert
  // point. Example: with PageHeader and DetailData present, asking for ReportTitle stops at
  // DetailData and inserts before it.
  auto it = std::find_if(Bands.begin(), Bands.end(), [&](const TKyReportBand& b) { return b.Kind >= aKind; });
  if (it != Bands.end() && it->Kind == aKind) return *it;
  TKyReportBand band;
  band.Kind = aKind;
  return *Bands.insert(it, std::move(band));
}

const TKyReportBand* TKyReport::FindBand(TKyBandKind aKind) const {
  auto it = std::find_if(Bands.begin(), Bands.end(), [&](const TKyReportBand& b) { return b.Kind == aKind; });
  return it == Bands.end() ? nullptr : &*it;
}

double TKyReport::PageWidthPx() const {
  // Landscape swaps the portrait sizes: A4 landscape is 297 mm, about 1122.5 px, wide.
  return KyMMToPixel(Page.Orientation == orLandscape ? Page.PaperHeight : Page.PaperWidth);
}

double TKyReport::PageHeightPx() const {
  return KyMMToPixel(Page.Orientation == orLandscape ? Page.PaperWidth : Page.PaperHeight);
}

QRectF TKyReport::PrintableRect() const {
  const double left = KyMMToPixel(Page.LeftMargin), top = KyMMToPixel(Page.TopMargin);
  // Margins larger than the page give a zero size, never a negative one.
  return QRectF(left, top, std::max(0.0, PageWidthPx() - left - KyMMToPixel(Page.RightMargin)),
                std::max(0.0, PageHeightPx() - top - KyMMToPixel(Page.BottomMargin)));
}

QString ky::BandKindName(TKyBandKind aKind) { return QString::fromLatin1(kBandNames[size_t(aKind)]); }

int ky::BandKindFromName(const QString& aName) {
  for (size_t i = 0; i < kBandNames.size(); ++i)
    if (aName == QLatin1String(kBandNames[i])) return int(i);
  // Matching is exact and case-sensitive.
  return -1;
}
