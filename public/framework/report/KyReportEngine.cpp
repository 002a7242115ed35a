/*
 * Lays a report template out into prepared pages. Prepare first compiles each band: it resolves
 * each memo's expressions and font, and loads each picture into the output. It then runs TLayout,
 * which stacks rendered bands down the printable area, starting a new page whenever a band would
 * pass the page footer. Rendering always goes through the Scratch item list, and Append then moves
 * those items onto the current page. Texts that depend on the page count are either refilled after
 * a single pass or handled by a second full pass, depending on whether they can change the layout.
 */
#include "KyReportEngine.h"

#include "KyError.h"
#include "KyReportDataSet.h"
#include "KyReportFonts.h"
#include "KyReportImage.h"
#include "KyReportMemoText.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <optional>

// A name already present, compared without case, keeps its place and takes the new value; a new
// name is appended.
void TKyReportEngine::SetVariable(const QString& aName, const QString& aValue) {
  for (auto& [name, value] : FScope.Variables)
    if (name.compare(aName, Qt::CaseInsensitive) == 0) {
      value = aValue;
      return;
    }
  FScope.Variables.emplace_back(aName, aValue);
}

// Names and values are converted from UTF-8 std::string.
void TKyReportEngine::SetVariables(const TRepVariableList& aVariables) {
  for (const TRepVariable& v : aVariables) SetVariable(QString::fromStdString(v.Name), QString::fromStdString(v.Value));
}

// Replaces by case-insensitive name like SetVariable. A null pointer is stored as given, and
// Prepare rejects it.
void TKyReportEngine::SetDataSet(const QString& aName, const TKyReportDataSet* aData) {
  for (auto& [name, data] : FScope.DataSets)
    if (name.compare(aName, Qt::CaseInsensitive) == 0) {
      data = aData;
      return;
    }
  FScope.DataSets.emplace_back(aName, aData);
}

namespace {

using TItems = std::vector<TKyPreparedItem>;

// One memo with its text and highlight condition compiled against the engine's scope.
struct TCompiledMemo {
  const TKyReportMemo* Memo = nullptr;
  TKyReportMemoText Text;
  std::optional<TKyReportExpression> Highlight;
  // Index into the prepared report's Fonts, and equally into TLayout::Metrics, which is built in
  // the same order.
  int Font = 0;
};

struct TCompiledObject {
  const TKyReportObject* Object = nullptr;
  std::unique_ptr<TCompiledMemo> Memo;
  int Picture = -1; // -1: nothing to draw
};

struct TCompiledBand {
  const TKyReportBand* Band = nullptr;
  std::vector<TCompiledObject> Objects;
  // Index into the scope's DataSets and into Env.Records; only the detail data band sets it.
  int DataSet = -1;
  bool UsesTotalPages = false; // a text of the band shows the page count
  bool TotalPagesStretch = false; // ... and may change the band's height
};

// A text that shows [TotalPages], filled in once the page count is known.
struct TDeferredText {
  // Page index into Out.Pages and item index on that page, as fixed when Append placed the text.
  size_t Page, Item;
  const TCompiledMemo* Memo;
  // A copy of the environment at placement time, so the record, line and page values match where
  // the text sits.
  TKyReportEnv Env;
};

// Lays the compiled bands out page by page. Render fills a list with band-relative items and
// returns the band height; Append moves Scratch onto the last page at Y. Any Render into Scratch
// therefore replaces what an earlier Render left there.
class TLayout {
public:
  TLayout(const TKyReport& aReport, TKyPreparedReport& aOut, TKyReportEnv& aEnv, const TKyReportProgress& aProgress)
      : R(aReport), Out(aOut), Env(aEnv), Progress(aProgress), Area(aReport.PrintableRect()) {}

  std::vector<TCompiledBand> Bands; // by kind; Band == nullptr when absent
  // Font metrics in the same order as Out.Fonts, used to measure stretched text.
  std::vector<QFontMetricsF> Metrics;
  bool Defer = false; // fill [TotalPages] texts in at the end
  std::vector<TDeferredText> Deferred;

  // One pass over the report; false when cancelled.
  bool Run() {
    // Run may be called twice on the same layout, so all output and per-pass state is reset first.
    Out.Pages.clear();
    Deferred.clear();
    std::fill(Env.Records.begin(), Env.Records.end(), 0);
    Env.Line = 0;
    // Kept false while titles are placed, so a page break during the titles does not repeat the
    // detail header.
    InDetail = false;
    if (!NewPage()) return false;
    if (!Place(bkReportTitle) || !Place(bkTitleData)) return false;
    // The captions go on the page where they fit; from then on every new
    // page repeats them.
    if (!Place(bkDetailHeader)) return false;
    InDetail = true;
    const TCompiledBand& data = Bands[bkDetailData];
    if (data.Band) {
      // Prepare has already rejected null datasets, so the pointer is usable here.
      const TKyReportDataSet* set = Env.Scope->DataSets[size_t(data.DataSet)].second;
      const int count = set->RecordCount();
      for (int r = 0; r < count; ++r) {
        Env.Records[size_t(data.DataSet)] = r;
        Env.Line = r + 1;
        if (!Place(bkDetailData)) return false;
      }
    }
    // Placed while InDetail is still true, so if the footer moves to a new page the detail header
    // is repeated above it.
    if (!Place(bkDetailFooter)) return false;
    InDetail = false;
    // The last page still needs its footer, which NewPage adds only for earlier pages.
    FinishPage();
    return true;
  }

private:
  // Closes the previous page with its footer and opens a new one. It sets Env.Page (1-based), asks
  // Progress whether to go on, and places the repeating headers. On a false return the new page
  // already exists and Out is partial.
  bool NewPage() {
    if (!Out.Pages.empty()) FinishPage();
    if (int(Out.Pages.size()) >= TKyReportEngine::MaxPages)
      ky::Raise(ky::Format("报表页数超过 %d 页！", TKyReportEngine::MaxPages));
    TKyPreparedPage& page = Out.Pages.emplace_back();
    page.Width = R.PageWidthPx();
    page.Height = R.PageHeightPx();
    page.Color = R.Page.Color;
    Env.Page = int(Out.Pages.size());
    if (Progress && !Progress(Env.Page)) return false;
    Y = Area.top();
    PageTop = Y;
    Bottom = Area.bottom();
    // The footer is rendered here only to learn its height. FinishPage renders it again, because
    // Scratch is overwritten before then.
    if (Bands[bkPageFooter].Band) Bottom -= Render(Bands[bkPageFooter], Scratch);
    if (Bands[bkPageHeader].Band) Append(Bands[bkPageHeader], Render(Bands[bkPageHeader], Scratch));
    if (InDetail && Bands[bkDetailHeader].Band)
      Append(Bands[bkDetailHeader], Render(Bands[bkDetailHeader], Scratch));
    // PageTop marks the first Y below the headers, so Place can tell whether the page holds
    // anything else yet.
    PageTop = Y;
    return true;
  }

  // The footer sits at the bottom of the printable area, whatever Y has reached.
  void FinishPage() {
    const TCompiledBand& footer = Bands[bkPageFooter];
    if (!footer.Band) return;
    const double height = Render(footer, Scratch);
    Y = Area.bottom() - height;
    Append(footer, height);
  }

  // Lays aKind out at the current position, on a new page when it does not fit.
  bool Place(TKyBandKind aKind) {
    // A missing band places nothing and never breaks the page.
    const TCompiledBand& band = Bands[aKind];
    if (!band.Band) return true;
    double height = Render(band, Scratch);
    // The band moves to a new page only if it overflows and the page already holds content below
    // the headers. The 1e-6 tolerance absorbs rounding. With Bottom 1000, Y 950 and height 80,
    // 1030 exceeds Bottom, so a new page starts. A band taller than an empty page stays where it
    // is.
    if (Y + height > Bottom + 1e-6 && Y > PageTop + 1e-6) {
      if (!NewPage()) return false;
      // Rendered again because NewPage overwrote Scratch and Pending, and the page number the band
      // may show has changed.
      height = Render(band, Scratch);
    }
    Append(band, height);
    return true;
  }

  // The band's items (relative to its top-left) into aItems; its height.
  double Render(const TCompiledBand& aBand, TItems& aItems) {
    // Clearing Pending here keeps deferred texts of a band that was only measured from leaking
    // into the next Append.
    aItems.clear();
    Pending.clear();
    double height = aBand.Band->Height;
    for (const TCompiledObject& object : aBand.Objects) {
      if (object.Memo) {
        // RenderMemo returns 0 unless the memo stretches inside a stretching band, so only such
        // memos can make the band taller than its set height.
        height = std::max(height, RenderMemo(*object.Memo, aBand.Band->Stretch, aItems));
      } else if (const auto* picture = std::get_if<TKyReportPicture>(object.Object)) {
        // Picture index -1 means the template had neither embedded data nor a file name.
        if (object.Picture < 0) continue;
        TKyPreparedItem item;
        item.Kind = TKyPreparedItem::ikPicture;
        item.Rect = picture->Rect;
        item.Picture = object.Picture;
        aItems.push_back(std::move(item));
      } else if (const auto* line = std::get_if<TKyReportLine>(object.Object)) {
        TKyPreparedItem item;
        item.Kind = TKyPreparedItem::ikLine;
        // The line runs from the rectangle's top-left to its bottom-right corner, so a horizontal
        // line is one whose rectangle has zero height.
        item.Line = QLineF(line->Rect.topLeft(), line->Rect.bottomRight());
        item.Width = line->Width;
        item.Color = line->Color;
        aItems.push_back(std::move(item));
      }
    }
    return height;
  }

  // The memo's items; the bottom it needs when it stretches (0 otherwise).
  double RenderMemo(const TCompiledMemo& aMemo, bool aBandStretches, TItems& aItems) {
    // A deferred text is emitted empty now and filled in once the page count is known. It is never
    // measured, which is why the two-pass layout is used whenever a stretched memo shows
    // [TotalPages].
    const TKyReportMemo& m = *aMemo.Memo;
    const bool deferred = Defer && aMemo.Text.UsesTotalPages();
    QString text = deferred ? QString() : aMemo.Text.Evaluate(Env, m.DisplayFormat);
    QRectF rect = m.Rect;
    double needed = 0;
    const int flags = int(m.HAlign == haRight    ? Qt::AlignRight
                          : m.HAlign == haCenter ? Qt::AlignHCenter
                                                 : Qt::AlignLeft) |
                      int(m.VAlign == vaBottom   ? Qt::AlignBottom
                          : m.VAlign == vaCenter ? Qt::AlignVCenter
                                                 : Qt::AlignTop) |
                      (m.WordWrap ? int(Qt::TextWordWrap) : 0);
    auto frame = [](const TKyReportFrameLine& aLine) { return aLine.Visible ? aLine.Width : 0.0; };
    // Measures the text in the memo width less both gaps, with effectively unlimited height, then
    // adds the top and bottom frame widths. The memo only grows, never shrinks. Example: a memo at
    // y 10 with height 20 whose text needs 45, framed 1 above and below, becomes 47 high, and
    // needed becomes 57.
    if (m.Stretch && !text.isEmpty()) {
      const double width = std::max(1.0, m.Rect.width() - 2 * m.GapX);
      const QRectF bounds =
          Metrics[size_t(aMemo.Font)].boundingRect(QRectF(0, 0, width, 1e7), flags, text);
      const double h = bounds.height() + frame(m.FrameTop) + frame(m.FrameBottom);
      rect.setHeight(std::max(rect.height(), h));
      if (aBandStretches) needed = rect.bottom();
    }
    QColor fill = m.FillColor;
    // The highlight is evaluated at render time, so it sees the current record and page.
    if (aMemo.Highlight && aMemo.Highlight->Evaluate(Env).IsTrue()) fill = m.HighlightColor;
    // The fill goes into the item list ahead of the text and frame lines.
    if (fill.isValid()) {
      TKyPreparedItem item;
      item.Kind = TKyPreparedItem::ikRect;
      item.Rect = rect;
      item.Color = fill;
      aItems.push_back(std::move(item));
    }
    if (!text.isEmpty() || deferred) {
      TKyPreparedItem item;
      item.Kind = TKyPreparedItem::ikText;
      // The text rectangle is inset by GapX on the left and right only.
      item.Rect = rect.adjusted(m.GapX, 0, -m.GapX, 0);
      item.Color = m.Font.Color;
      item.Text = std::move(text);
      item.Font = aMemo.Font;
      item.Flags = flags;
      // Records the text's index in this band's list; Append turns it into a page index.
      if (deferred) Pending.push_back({aItems.size(), &aMemo});
      aItems.push_back(std::move(item));
    }
    auto side = [&](const TKyReportFrameLine& aLine, QPointF aFrom, QPointF aTo) {
      if (!aLine.Visible || aLine.Width <= 0) return;
      TKyPreparedItem item;
      item.Kind = TKyPreparedItem::ikLine;
      item.Line = QLineF(aFrom, aTo);
      item.Width = aLine.Width;
      item.Color = aLine.Color;
      aItems.push_back(std::move(item));
    };
    side(m.FrameLeft, rect.topLeft(), rect.bottomLeft());
    side(m.FrameTop, rect.topLeft(), rect.topRight());
    side(m.FrameRight, rect.topRight(), rect.bottomRight());
    side(m.FrameBottom, rect.bottomLeft(), rect.bottomRight());
    return needed;
  }

  // The rendered band onto the page at the current position.
  void Append(const TCompiledBand&, double aHeight) {
    // Band-relative items are shifted by the printable area's left edge and the current Y: a line
    // moves by its end points, every other item by its rectangle.
    TKyPreparedPage& page = Out.Pages.back();
    const QPointF offset(Area.left(), Y);
    const size_t first = page.Items.size();
    for (TKyPreparedItem& item : Scratch) {
      if (item.Kind == TKyPreparedItem::ikLine) item.Line.translate(offset);
      else item.Rect.translate(offset);
      page.Items.push_back(std::move(item));
    }
    // Adding first, the page's item count before this band, turns a Scratch index into an index on
    // the page.
    for (const auto& [index, memo] : Pending)
      Deferred.push_back({Out.Pages.size() - 1, first + index, memo, Env});
    Pending.clear();
    Y += aHeight;
  }

  const TKyReport& R;
  TKyPreparedReport& Out;
  TKyReportEnv& Env;
  const TKyReportProgress& Progress;
  const QRectF Area;
  // Y is the top of the next band. PageTop is Y once the headers are placed. Bottom is the lowest
  // Y a band may reach above the page footer.
  double Y = 0, PageTop = 0, Bottom = 0;
  bool InDetail = false;
  TItems Scratch;
  std::vector<std::pair<size_t, const TCompiledMemo*>> Pending;
};

// Returns the new picture's index in aOut, or -1 when there is nothing to draw. Embedded PNG data
// wins over a file name. A file over 64 MiB, or one that cannot be opened, raises an error naming
// the file. All pictures of a report share aBudget.
int PictureOf(const TKyReportPicture& aPicture, const QString& aDir, TKyPreparedReport& aOut, qint64& aBudget) {
  if (!aPicture.Png.isEmpty()) return aOut.AddPicture(ky::ReportImageFromPng(aPicture.Png, aBudget), aPicture.Png);
  if (aPicture.FileName.isEmpty()) return -1;
  QFile file(ky::ReportPicturePath(aDir, aPicture.FileName));
  if (file.size() > 64 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
    ky::Raise(ky::Format("读取图片文件【%s】出错！", aPicture.FileName.toStdString().c_str()));
  const QByteArray png = file.readAll();
  return aOut.AddPicture(ky::ReportImageFromPng(png, aBudget), png);
}

} // namespace

bool TKyReportEngine::Prepare(TKyPreparedReport& aPrepared, const TKyReportProgress& aProgress) {
  // Cleared first, and filled only by the final move, so a throw or a cancel leaves aPrepared
  // empty.
  aPrepared.Clear();
  const QRectF area = FReport.PrintableRect();
  if (area.width() <= 0 || area.height() <= 0) ky::Raise("报表页面的边距大于纸张！");
  // Checked before any expression is compiled, because compiling a field reference calls
  // FieldIndex on the dataset.
  for (const auto& [name, data] : FScope.DataSets)
    if (!data) ky::Raise(ky::Format("数据集【%s】不存在！", name.toStdString().c_str()));

  TKyReportEnv env;
  env.Scope = &FScope;
  // One record position per dataset, with indexes parallel to FScope.DataSets.
  env.Records.assign(FScope.DataSets.size(), 0);
  env.Now = ky::ReportDateTimeNumber(FNow.isValid() ? FNow : QDateTime::currentDateTime());

  TKyPreparedReport out;
  TLayout layout(FReport, out, env, aProgress);
  // One slot per band kind, indexed by the kind's value; an empty slot means the template lacks
  // that band.
  layout.Bands.resize(bkPageFooter + 1);
  bool stretchesWithTotal = false;
  qint64 budget = ky::ReportPictureBudget;
  for (const TKyReportBand& band : FReport.Bands) {
    TCompiledBand& c = layout.Bands[size_t(band.Kind)];
    // A band kind may appear only once in the template.
    if (c.Band) ky::Raise(ky::Format("报表区域【%s】重复！", ky::BandKindName(band.Kind).toStdString().c_str()));
    c.Band = &band;
    if (band.Kind == bkDetailData) {
      for (size_t i = 0; i < FScope.DataSets.size(); ++i)
        if (FScope.DataSets[i].first.compare(band.DataSet, Qt::CaseInsensitive) == 0) c.DataSet = int(i);
      if (c.DataSet < 0) ky::Raise(ky::Format("明细数据的数据集【%s】不存在！", band.DataSet.toStdString().c_str()));
    }
    for (const TKyReportObject& object : band.Objects) {
      TCompiledObject& o = c.Objects.emplace_back();
      o.Object = &object;
      if (const auto* memo = std::get_if<TKyReportMemo>(&object)) {
        o.Memo = std::make_unique<TCompiledMemo>();
        o.Memo->Memo = memo;
        try {
          o.Memo->Text.Compile(memo->Text, FScope);
          if (!memo->HighlightCondition.trimmed().isEmpty()) {
            o.Memo->Highlight.emplace();
            o.Memo->Highlight->Compile(memo->HighlightCondition, FScope);
            // A highlight is evaluated during layout and can never be deferred, so one that uses
            // TotalPages also forces the two-pass layout.
            if (o.Memo->Highlight->UsesTotalPages()) stretchesWithTotal = true;
          }
        } catch (const ky::Error& e) {
          // The designer names its cells: say which one is wrong.
          if (memo->Name.isEmpty()) throw;
          ky::Raise(ky::Format("文本框【%s】的%s", memo->Name.toStdString().c_str(), e.what()));
        }
        // Fonts are collected into the output as memos are compiled; each memo stores the index it
        // receives.
        o.Memo->Font = out.FontIndex(memo->Font);
        // Only a stretched memo can change the band height with its text, so only such a memo
        // needs the true page count during layout.
        if (o.Memo->Text.UsesTotalPages() && memo->Stretch) stretchesWithTotal = true;
      } else if (const auto* picture = std::get_if<TKyReportPicture>(&object)) {
        o.Picture = PictureOf(*picture, FPictureDir, out, budget);
      }
    }
  }
  // Built only after every memo has been compiled, so there is one metric per collected font.
  for (const TKyReportFont& font : out.Fonts) layout.Metrics.push_back(ky::ReportFontMetrics(font));

  if (stretchesWithTotal) {
    // The page count changes what is laid out: a first pass counts the pages.
    if (!layout.Run()) return false;
    env.TotalPages = int(out.Pages.size());
    if (!layout.Run()) return false;
  } else {
    // Single pass: texts that use TotalPages are left empty and recorded in Deferred.
    layout.Defer = true;
    if (!layout.Run()) return false;
    const int total = int(out.Pages.size());
    for (TDeferredText& d : layout.Deferred) {
      d.Env.TotalPages = total;
      // Each deferred text is evaluated with its captured environment plus the final total.
      // Example: page 2 of 5 shows 2 and 5.
      out.Pages[d.Page].Items[d.Item].Text = d.Memo->Text.Evaluate(d.Env, d.Memo->Memo->DisplayFormat);
    }
  }
  aPrepared = std::move(out);
  return true;
}
