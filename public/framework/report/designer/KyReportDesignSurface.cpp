/*
 * Draws the report's bands on one page, as they would print, and lets the user select, move,
 * resize and delete their objects and drag band heights. Layout gives each band a top on the
 * surface (bands in kind order, each below a caption strip), and BuildSheet then has the engine
 * print every band on its own and copies the result, shifted to that top, into one prepared page
 * that paintEvent draws. Refresh must run after every change to the report, because a band's
 * height moves every band below it. The mouse handlers keep the drag state between press, move and
 * release. Each move writes into the report in place and emits Changed.
 */
#include "KyReportDesignSurface.h"

#include "KyQtText.h"
#include "KyReportEngine.h"
#include "KyReportImage.h"
#include "KyReportPainter.h"
#include "KyReportUnits.h"
#include "KySysPath.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A cell's text as a string literal, so that the engine prints what is
// written ("[PubSerialNo]" itself) instead of its value.
QString LiteralText(const QString& aText) {
  // An empty text stays empty rather than becoming an empty literal. A single quote is doubled
  // inside the literal: "it's" becomes "['it''s']".
  if (aText.isEmpty()) return aText;
  return QStringLiteral("['") + QString(aText).replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("']");
}

// One band laid out by the engine on a page of its own: its objects as they
// print, at their written size (nothing stretches), texts as written.
TKyPreparedReport PrintedBand(const TKyReport& aReport, const TKyReportBand& aBand) {
  // The band is printed as the report title of a report of its own. Its paper is as wide as the
  // real page, so objects keep their places across it. Its paper is tall enough that the band
  // never reaches a second page.
  TKyReport band;
  band.Page = aReport.Page;
  band.Page.Orientation = orPortrait;
  // PageWidthPx is turned back into millimetres, because the page is set up in millimetres.
  band.Page.PaperWidth = KyPixelToMM(aReport.PageWidthPx());
  // The left and right margins stay as copied from aReport.Page, so an object's left is counted
  // from the same printable edge that BandRect uses.
  band.Page.PaperHeight = 10000;
  band.Page.TopMargin = band.Page.BottomMargin = 0;
  TKyReportBand& copy = band.Band(bkReportTitle);
  copy.Height = std::max(0.0, aBand.Height);
  copy.Stretch = false;
  const QString pictureDir = ky::Q(KyGetResPath());
  for (const TKyReportObject& object : aBand.Objects) {
    TKyReportObject shown = object;
    if (auto* memo = std::get_if<TKyReportMemo>(&shown)) {
      // The cell prints its written text as a literal, so the format and the highlight condition
      // are cleared with it.
      memo->Name.clear();
      memo->Text = LiteralText(memo->Text);
      memo->Stretch = false;
      memo->DisplayFormat = {};
      memo->HighlightCondition.clear();
    } else if (auto* picture = std::get_if<TKyReportPicture>(&shown)) {
      // A picture that cannot be read is drawn as its frame alone.
      if (picture->Png.isEmpty()) try {
          // A picture with neither stored data nor a file name is left out. So is one whose path
          // ReportPicturePath refuses. Only the dotted outline drawn by paintEvent then marks it.
          if (picture->FileName.isEmpty()) continue;
          ky::ReportPicturePath(pictureDir, picture->FileName);
        } catch (const std::exception&) {
          continue;
        }
    }
    copy.Objects.push_back(std::move(shown));
  }
  TKyReportEngine engine(band);
  engine.SetPictureDir(pictureDir);
  TKyPreparedReport prepared;
  try {
    engine.Prepare(prepared);
  } catch (const std::exception&) {
    // A band the engine cannot prepare yields no pages, and BuildSheet skips it.
    prepared.Clear();
  }
  return prepared;
}

} // namespace

QRectF& ky::ReportObjectRect(TKyReportObject& aObject) {
  // This compiles only while every alternative of TKyReportObject has a Rect member. The reference
  // points into the object itself, so writing through it moves the object.
  return std::visit([](auto& aItem) -> QRectF& { return aItem.Rect; }, aObject);
}

const QRectF& ky::ReportObjectRect(const TKyReportObject& aObject) {
  return std::visit([](const auto& aItem) -> const QRectF& { return aItem.Rect; }, aObject);
}

QString ky::BandCaption(TKyBandKind aKind) {
  switch (aKind) {
  case bkPageHeader: return QStringLiteral("页眉");
  case bkReportTitle: return QStringLiteral("报表标题");
  case bkTitleData: return QStringLiteral("标题数据");
  case bkDetailHeader: return QStringLiteral("明细表头");
  case bkDetailData: return QStringLiteral("明细数据");
  case bkDetailFooter: return QStringLiteral("明细表尾");
  case bkPageFooter: return QStringLiteral("页脚");
  }
  // Any kind not listed gets an empty caption.
  return {};
}

namespace ky {

ReportDesignSurface::ReportDesignSurface(TKyReport& aReport, QWidget* aParent) : QWidget(aParent), FReport(aReport) {
  setObjectName(QStringLiteral("pnlDesign"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  setPalette(pal);
  // This lays the page out once before the first paint, because BandRect and paintEvent read
  // FBandTop and FOrder, which Layout fills.
  Refresh();
}

void ReportDesignSurface::Select(int aBand, int aObject) {
  // A band out of range clears the whole selection. An object past the band's end falls back to
  // selecting the band itself.
  if (aBand < 0 || aBand >= int(FReport.Bands.size())) aBand = -1, aObject = -1;
  else if (aObject >= int(FReport.Bands[size_t(aBand)].Objects.size())) aObject = -1;
  // Selecting the current selection again emits nothing, so the inspector is not refilled for
  // nothing.
  if (aBand == FBand && aObject == FObject) return;
  FBand = aBand;
  FObject = aObject;
  update();
  emit SelectionChanged();
}

TKyReportBand* ReportDesignSurface::CurrentBand() {
  return FBand >= 0 && FBand < int(FReport.Bands.size()) ? &FReport.Bands[size_t(FBand)] : nullptr;
}

TKyReportObject* ReportDesignSurface::CurrentObject() {
  TKyReportBand* band = CurrentBand();
  return band && FObject >= 0 && FObject < int(band->Objects.size()) ? &band->Objects[size_t(FObject)] : nullptr;
}

int ReportDesignSurface::BandIndex(TKyBandKind aKind) const {
  for (size_t i = 0; i < FReport.Bands.size(); ++i)
    if (FReport.Bands[i].Kind == aKind) return int(i);
  return -1;
}

QRectF ReportDesignSurface::BandRect(int aBand) const {
  // FBandTop is indexed by band and is only as long as the bands were at the last Layout.
  if (aBand < 0 || aBand >= int(FBandTop.size())) return {};
  const QRectF area = FReport.PrintableRect();
  return {PaperOffset + area.left(), FBandTop[size_t(aBand)], area.width(),
          std::max(0.0, FReport.Bands[size_t(aBand)].Height)};
}

QRectF ReportDesignSurface::ObjectRect(int aBand, int aObject) const {
  if (aBand < 0 || aBand >= int(FReport.Bands.size())) return {};
  const TKyReportBand& band = FReport.Bands[size_t(aBand)];
  if (aObject < 0 || aObject >= int(band.Objects.size())) return {};
  // The object's rectangle is kept relative to its band's top-left. It is normalized so that a
  // line drawn right-to-left or bottom-to-top still gets a positive width and height.
  return ReportObjectRect(band.Objects[size_t(aObject)]).normalized().translated(BandRect(aBand).topLeft());
}

void ReportDesignSurface::Layout() {
  FOrder.clear();
  for (size_t i = 0; i < FReport.Bands.size(); ++i) FOrder.push_back(int(i));
  // A stable sort keeps bands of the same kind in their order in the report.
  std::stable_sort(FOrder.begin(), FOrder.end(),
                   [this](int a, int b) { return FReport.Bands[size_t(a)].Kind < FReport.Bands[size_t(b)].Kind; });
  FBandTop.assign(FReport.Bands.size(), 0);
  // For example, with a top margin of M pixels, the first band's area starts at 20 + M + 18. A
  // 40-pixel band then puts the next caption at 20 + M + 18 + 40 + 4.
  double y = PaperOffset + KyMMToPixel(FReport.Page.TopMargin);
  for (int i : FOrder) {
    y += CaptionHeight;
    FBandTop[size_t(i)] = y;
    y += std::max(0.0, FReport.Bands[size_t(i)].Height) + GridStep;
  }
  // The paper grows past the page height when the bands and their captions need more room, and it
  // is never shorter than the page.
  FPaperHeight = std::max(FReport.PageHeightPx(), y - PaperOffset + KyMMToPixel(FReport.Page.BottomMargin));
}

void ReportDesignSurface::BuildSheet() {
  // This needs the FBandTop from the Layout just before it.
  FSheet.Clear();
  TKyPreparedPage& page = FSheet.Pages.emplace_back();
  page.Width = FReport.PageWidthPx();
  page.Height = FPaperHeight;
  page.Color = FReport.Page.Color;
  for (size_t b = 0; b < FReport.Bands.size(); ++b) {
    TKyPreparedReport band = PrintedBand(FReport, FReport.Bands[b]);
    if (band.Pages.empty()) continue;
    // PaperOffset is taken off because paintEvent translates the painter to the paper's corner
    // before painting the sheet.
    const QPointF offset(0, FBandTop[b] - PaperOffset);
    for (TKyPreparedItem item : band.Pages.front().Items) {
      if (item.Kind == TKyPreparedItem::ikLine) item.Line.translate(offset);
      else item.Rect.translate(offset);
      // Each band's prepared report has its own font and picture tables, so the item's indexes are
      // remapped into the sheet's tables.
      if (item.Kind == TKyPreparedItem::ikText) item.Font = FSheet.FontIndex(band.Fonts[size_t(item.Font)]);
      if (item.Kind == TKyPreparedItem::ikPicture) {
        const TKyPreparedPicture& picture = band.Pictures[size_t(item.Picture)];
        item.Picture = FSheet.AddPicture(picture.Image, picture.Png);
      }
      page.Items.push_back(std::move(item));
    }
  }
}

void ReportDesignSurface::Refresh() {
  Layout();
  BuildSheet();
  // Only an out-of-range band is cleared here. Removing bands from outside otherwise leaves a
  // stale index.
  if (FBand >= int(FReport.Bands.size())) FBand = -1, FObject = -1;
  // Both the size and the minimum size are set, so a surrounding scroll area sees the whole paper.
  resize(sizeHint());
  setMinimumSize(sizeHint());
  update();
}

QSize ReportDesignSurface::sizeHint() const {
  return {int(std::ceil(FReport.PageWidthPx())) + 2 * PaperOffset, int(std::ceil(FPaperHeight)) + 2 * PaperOffset};
}

// This rounds to the nearest multiple of GridStep: 10 becomes round(2.5) * 4 = 12, and 9 becomes
// 8.
double ReportDesignSurface::Snap(double aValue) const { return std::round(aValue / GridStep) * GridStep; }

std::vector<QRectF> ReportDesignSurface::Handles(const QRectF& aRect) const {
  const double h = HandleSize / 2.0;
  // These eight points follow the clockwise numbering in the header, which mouseMoveEvent and
  // UpdateCursor rely on by index.
  const QPointF points[8] = {aRect.topLeft(),     {aRect.center().x(), aRect.top()},
                             aRect.topRight(),    {aRect.right(), aRect.center().y()},
                             aRect.bottomRight(), {aRect.center().x(), aRect.bottom()},
                             aRect.bottomLeft(),  {aRect.left(), aRect.center().y()}};
  std::vector<QRectF> handles;
  for (const QPointF& p : points) handles.emplace_back(p.x() - h, p.y() - h, HandleSize, HandleSize);
  return handles;
}

void ReportDesignSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF paper(PaperOffset, PaperOffset, FReport.PageWidthPx(), FPaperHeight);
  // A darker copy of the paper, offset by 3 pixels and painted first, shows as a shadow.
  p.fillRect(paper.translated(3, 3), QColor(0x50, 0x50, 0x50));
  p.save();
  p.translate(paper.topLeft());
  TKyReportPainter(FSheet).Paint(p, 0, 1.0);
  p.restore();

  // The margins, dotted.
  const QRectF area = FReport.PrintableRect();
  p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1, Qt::DotLine));
  // The dotted frame runs down to the bottom margin of the grown paper, not of the page.
  p.drawRect(QRectF(paper.left() + area.left(), paper.top() + area.top(), area.width(), FPaperHeight - area.top() -
                                                                                            KyMMToPixel(FReport.Page.BottomMargin)));
  // The bands: a caption strip above each and a line along its lower edge.
  QFont caption = font();
  caption.setPointSize(9);
  p.setFont(caption);
  for (int i : FOrder) {
    const QRectF band = BandRect(i);
    const QRectF strip(band.left(), band.top() - CaptionHeight, band.width(), CaptionHeight - 1);
    // The caption is highlighted only while the band itself is selected, not one of its objects.
    const bool current = i == FBand && FObject < 0;
    p.fillRect(strip, current ? QColor(0xf6, 0xd7, 0x8a) : QColor(0xdc, 0xe6, 0xf2));
    p.setPen(QColor(0x1f, 0x3f, 0x6f));
    p.drawText(strip.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
               BandCaption(FReport.Bands[size_t(i)].Kind) +
                   (FReport.Bands[size_t(i)].Kind == bkDetailData
                        ? QStringLiteral(": ") + FReport.Bands[size_t(i)].DataSet
                        : QString()));
    p.setPen(QPen(QColor(0x7f, 0x9f, 0xcf), 1, Qt::DashLine));
    p.drawLine(band.bottomLeft(), band.bottomRight());
  }
  // Pictures and cells without a frame show their outline, so that an empty
  // one can still be found.
  p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
  for (size_t b = 0; b < FReport.Bands.size(); ++b)
    for (size_t o = 0; o < FReport.Bands[b].Objects.size(); ++o) {
      const TKyReportObject& object = FReport.Bands[b].Objects[o];
      const auto* memo = std::get_if<TKyReportMemo>(&object);
      const bool framed = memo && (memo->FrameLeft.Visible || memo->FrameTop.Visible || memo->FrameRight.Visible ||
                                   memo->FrameBottom.Visible);
      // Lines are never outlined, because their rectangle is the line itself.
      if (!framed && !std::holds_alternative<TKyReportLine>(object)) p.drawRect(ObjectRect(int(b), int(o)));
    }
  // The selection.
  if (FObject >= 0) {
    const QRectF rect = ObjectRect(FBand, FObject);
    p.setPen(QPen(QColor(0x00, 0x66, 0xcc), 1, Qt::DashLine));
    p.drawRect(rect);
    p.setPen(Qt::black);
    for (const QRectF& h : Handles(rect)) p.fillRect(h, QColor(0x00, 0x66, 0xcc));
  }
}

void ReportDesignSurface::mousePressEvent(QMouseEvent* aEvent) {
  setFocus();
  if (aEvent->button() != Qt::LeftButton) return;
  const QPointF pos = aEvent->position();
  FDrag = drNone;
  FDragged = false;
  FPressPos = pos;
  // The handles of the selected object first, then a band's lower edge,
  // then the topmost object under the mouse, then the band.
  if (FObject >= 0) {
    // The hit area of each handle is widened by one pixel on each side.
    const std::vector<QRectF> handles = Handles(ObjectRect(FBand, FObject));
    for (size_t h = 0; h < handles.size(); ++h)
      if (handles[h].adjusted(-1, -1, 1, 1).contains(pos)) {
        FDrag = drResize;
        FHandle = int(h);
        FPressRect = ReportObjectRect(*CurrentObject());
        return;
      }
  }
  for (int b : FOrder) {
    const QRectF band = BandRect(b);
    // A press within 3 pixels of a band's lower edge starts a height drag. It is tested before
    // objects, so an object that reaches the edge cannot be grabbed there.
    if (pos.x() >= band.left() && pos.x() <= band.right() && std::abs(pos.y() - band.bottom()) <= 3) {
      Select(b, -1);
      FDrag = drBandHeight;
      // The height at the press is kept, and each move applies the total offset to it, so snapping
      // errors never add up.
      FPressHeight = FReport.Bands[size_t(b)].Height;
      return;
    }
  }
  // Bands and objects are searched backwards, so the object drawn last, on top, is found first.
  // The 2-pixel margin lets a horizontal or vertical line, whose rectangle has no height or width,
  // still be hit.
  for (auto b = FOrder.rbegin(); b != FOrder.rend(); ++b) {
    const auto& objects = FReport.Bands[size_t(*b)].Objects;
    for (int o = int(objects.size()) - 1; o >= 0; --o)
      if (ObjectRect(*b, o).adjusted(-2, -2, 2, 2).contains(pos)) {
        Select(*b, o);
        FDrag = drMove;
        FPressRect = ReportObjectRect(*CurrentObject());
        return;
      }
  }
  for (int b : FOrder) {
    const QRectF band = BandRect(b);
    // The caption strip above a band also selects that band.
    if (band.adjusted(0, -CaptionHeight, 0, 0).contains(pos)) {
      Select(b, -1);
      return;
    }
  }
  Select(-1, -1);
}

void ReportDesignSurface::mouseMoveEvent(QMouseEvent* aEvent) {
  const QPointF pos = aEvent->position();
  if (FDrag == drNone || !(aEvent->buttons() & Qt::LeftButton)) {
    UpdateCursor(pos);
    return;
  }
  const QPointF d = pos - FPressPos;
  // A press that moves less than 2 pixels in total (x plus y) stays a click and does not nudge the
  // object onto the grid.
  if (!FDragged && std::abs(d.x()) + std::abs(d.y()) < 2) return;
  FDragged = true;
  if (FDrag == drBandHeight) {
    TKyReportBand* band = CurrentBand();
    if (!band) return;
    band->Height = std::max(0.0, Snap(FPressHeight + d.y()));
  } else if (TKyReportObject* object = CurrentObject()) {
    QRectF& rect = ReportObjectRect(*object);
    if (FDrag == drMove) {
      // The top-left snaps to the grid, but the size is kept unsnapped.
      rect.moveTopLeft({Snap(FPressRect.left() + d.x()), Snap(FPressRect.top() + d.y())});
    } else {
      // Lines may run any way: their rectangle is resized as it is written.
      double left = FPressRect.left(), top = FPressRect.top(), right = FPressRect.right(),
             bottom = FPressRect.bottom();
      // Handles 0, 6 and 7 are on the left side, 2 to 4 on the right, 0 to 2 at the top, and 4 to
      // 6 at the bottom. For example, handle 4 (bottom-right) with a right edge of 100 pressed and
      // dragged 7 pixels gives Snap(107) = 108.
      if (FHandle == 0 || FHandle == 6 || FHandle == 7) left = Snap(left + d.x());
      if (FHandle >= 2 && FHandle <= 4) right = Snap(right + d.x());
      if (FHandle <= 2) top = Snap(top + d.y());
      if (FHandle >= 4 && FHandle <= 6) bottom = Snap(bottom + d.y());
      // Other objects cannot be turned inside out: dragging one edge past the other leaves zero
      // width or height.
      if (!std::holds_alternative<TKyReportLine>(*object)) {
        right = std::max(right, left);
        bottom = std::max(bottom, top);
      }
      rect = QRectF(QPointF(left, top), QPointF(right, bottom));
    }
  }
  // The band's height or the object's place changes the printed sheet, so everything is laid out
  // again on each move.
  Refresh();
  emit Changed();
}

void ReportDesignSurface::mouseReleaseEvent(QMouseEvent*) {
  FDrag = drNone;
  FDragged = false;
}

void ReportDesignSurface::UpdateCursor(const QPointF& aPos) {
  if (FObject >= 0) {
    const std::vector<QRectF> handles = Handles(ObjectRect(FBand, FObject));
    // Opposite handles share a cursor: top-left and bottom-right a falling diagonal, top-right and
    // bottom-left a rising one.
    static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                              Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    for (size_t h = 0; h < handles.size(); ++h)
      if (handles[h].adjusted(-1, -1, 1, 1).contains(aPos)) {
        setCursor(shapes[h]);
        return;
      }
  }
  for (int b : FOrder) {
    const QRectF band = BandRect(b);
    // This uses the same 3-pixel tolerance as mousePressEvent, so the cursor matches where a
    // height drag would start.
    if (aPos.x() >= band.left() && aPos.x() <= band.right() && std::abs(aPos.y() - band.bottom()) <= 3) {
      setCursor(Qt::SplitVCursor);
      return;
    }
  }
  unsetCursor();
}

void ReportDesignSurface::DeleteSelected() {
  TKyReportBand* band = CurrentBand();
  if (!band || FObject < 0 || FObject >= int(band->Objects.size())) return;
  // The objects after it shift down one index. The band stays selected and no object is, so no
  // index is left stale.
  band->Objects.erase(band->Objects.begin() + FObject);
  FObject = -1;
  Refresh();
  emit SelectionChanged();
  emit Changed();
}

void ReportDesignSurface::MoveSelected(double aDx, double aDy) {
  TKyReportObject* object = CurrentObject();
  if (!object) return;
  // The move is unsnapped, so the arrow keys can place an object between grid lines.
  ReportObjectRect(*object).translate(aDx, aDy);
  Refresh();
  emit Changed();
}

void ReportDesignSurface::keyPressEvent(QKeyEvent* aEvent) {
  switch (aEvent->key()) {
  case Qt::Key_Left: MoveSelected(-1, 0); break;
  case Qt::Key_Right: MoveSelected(1, 0); break;
  case Qt::Key_Up: MoveSelected(0, -1); break;
  case Qt::Key_Down: MoveSelected(0, 1); break;
  case Qt::Key_Delete: DeleteSelected(); break;
  // Other keys go to QWidget unaccepted, so the parent still sees them.
  default: QWidget::keyPressEvent(aEvent); return;
  }
  aEvent->accept();
}

} // namespace ky
