// The designer's drawing board: the report's page at 100 %, each band a
// captioned strip of its height, its objects drawn as they print (their text
// as written, expressions included). Objects are selected by a click, moved
// by dragging, resized by their handles; a band's height changes by dragging
// its lower edge. Positions snap to a 4-pixel grid; the arrow keys move the
// selection by one pixel and Delete removes it.
#pragma once

#include "KyExport.h"
#include "KyPreparedReport.h"
#include "KyReportTemplate.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace ky {

// The rectangle every kind of report object keeps its place in.
KY_EXPORT QRectF& ReportObjectRect(TKyReportObject& aObject);
KY_EXPORT const QRectF& ReportObjectRect(const TKyReportObject& aObject);
// The band kind's caption: "页眉", "报表标题", "标题数据", ...
KY_EXPORT QString BandCaption(TKyBandKind aKind);

class KY_EXPORT ReportDesignSurface : public QWidget {
  Q_OBJECT
public:
  // The report is edited in place: it must outlive the surface.
  explicit ReportDesignSurface(TKyReport& aReport, QWidget* aParent = nullptr);

  static constexpr int PaperOffset = 20;  // the paper's top-left corner on the surface
  static constexpr int CaptionHeight = 18; // the strip naming a band, above it
  static constexpr int GridStep = 4;
  static constexpr int HandleSize = 6;

  // The selection: a band (index into the report's bands, -1: none) and one
  // of its objects (-1: the band itself).
  int SelectedBand() const { return FBand; }
  int SelectedObject() const { return FObject; }
  void Select(int aBand, int aObject);
  TKyReportBand* CurrentBand();
  TKyReportObject* CurrentObject();

  // Where a band's area and an object lie on the surface.
  QRectF BandRect(int aBand) const;
  QRectF ObjectRect(int aBand, int aObject) const;
  // The band's index of that kind, -1 when the report has none.
  int BandIndex(TKyBandKind aKind) const;

  // The report was changed from outside: lay the page out and draw it again.
  void Refresh();
  // Removes the selected object; the band stays selected.
  void DeleteSelected();
  // Moves the selected object by (aDx, aDy) pixels, unsnapped.
  void MoveSelected(double aDx, double aDy);

  QSize sizeHint() const override;

signals:
  void SelectionChanged();
  // The report changed on the surface (moved, resized, deleted, a band's height).
  void Changed();

protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;

private:
  enum TDrag { drNone, drMove, drResize, drBandHeight };
  // Handles are numbered from the top-left corner clockwise: 0 top-left,
  // 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7 left.
  std::vector<QRectF> Handles(const QRectF& aRect) const;
  void Layout();
  void BuildSheet();
  double Snap(double aValue) const;
  void UpdateCursor(const QPointF& aPos);

  TKyReport& FReport;
  std::vector<int> FOrder;      // band indices in layout order
  std::vector<double> FBandTop; // by band index: its area's top on the surface
  double FPaperHeight = 0;
  TKyPreparedReport FSheet;     // the bands' objects as they print, on one page
  int FBand = -1, FObject = -1;
  TDrag FDrag = drNone;
  int FHandle = -1;
  QPointF FPressPos;
  QRectF FPressRect;
  double FPressHeight = 0;
  bool FDragged = false;
};

} // namespace ky
