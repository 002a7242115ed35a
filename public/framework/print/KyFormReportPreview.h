// TfrmReportPreview: the report preview. It builds the report it was opened
// for (a simple report of a grid, laid out here or poured into a template,
// or a custom report from a template), shows its prepared pages, and
// prints, saves, opens, exports and mails them. Docked as a page of the
// console's work area ("rep" + the caller's module code) or shown as a
// window. The tool bar's commands are in its pop-up menu too; while one
// runs the others are ignored.
#pragma once

#include "KyFormDockModuleBase.h"
#include "KyPreparedReport.h"
#include "KyPrintReport.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportTemplate.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPointer>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class TKyReportPainter;

// Sent by the preview to itself once its report is shown: the zoom box is
// refreshed.
constexpr QEvent::Type WM_REFRESHZOOM = QEvent::Type(2027);

// The preview area: the prepared pages one below the other, centred, at the
// zoom; only the pages in view are drawn.
class KY_EXPORT TKyReportView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TKyReportView(QWidget* aParent = nullptr);
  ~TKyReportView() override;

  void SetReport(const TKyPreparedReport* aReport);
  double Zoom() const { return FZoom; }
  void SetZoom(double aZoom);
  // The zoom at which the widest page fills the width, or a page the area.
  double PageWidthZoom() const;
  double WholePageZoom() const;

  // The page at the top of the view (0-based).
  int CurrentPage() const;
  // Scrolls page aPage's top into view.
  void ShowPage(int aPage);
  // A text item drawn framed (a found text); aPage -1: none.
  void SetMark(int aPage, const QRectF& aRect);
  // The pages drawn by the last paint (tests: only the visible ones).
  int PaintedPages() const { return FPaintedPages; }

signals:
  void PageChanged(int aPage);
  void Resized();

protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;
  void scrollContentsBy(int aDx, int aDy) override;

private:
  void Relayout();
  // The page at the top of the view as scrolled.
  int PageInView() const;
  const TKyPreparedReport* FReport = nullptr;
  std::unique_ptr<TKyReportPainter> FPainter;
  double FZoom = 1;
  std::vector<double> FTops; // page tops at the zoom, in view pixels
  double FHeight = 0, FWidth = 0;
  int FMarkPage = -1;
  QRectF FMark;
  int FPaintedPages = 0;
  int FCurrent = 0;
  bool FSettingPage = false; // scrolled by ShowPage: the page is the one asked for
};

class KY_EXPORT TfrmReportPreview : public TfrmDockModuleBase {
  Q_OBJECT
public:
  explicit TfrmReportPreview(const TModuleInfo& aModuleInfo);
  ~TfrmReportPreview() override;

  // What the caller hands over before the preview is shown.
  TRepVariableList Variables;
  QPointer<TNextGrid> Grid;
  TReportPrintMode PrintMode = rpmPreview;
  QString ReportFile; // full path; empty: a simple report laid out here
  QString FilterColumn, FilterValue;
  TReportType ReportType = rtSimple;
  TPrintOptionInfo PrintOptions;

  QString Init() override;

  // The report shown.
  const TKyPreparedReport& Prepared() const { return FPrepared; }
  const TKyReport& Report() const { return FReport; }
  double Zoom() const { return pnlPreview->Zoom(); }
  int CurrentPage() const { return pnlPreview->CurrentPage(); }

  // Tool bar (tbControl) and pop-up menu.
  QAction* tbnOpen = nullptr;
  QAction* tbnSave = nullptr;
  QAction* tbnExportMenu = nullptr;
  QAction* tbnMail = nullptr;
  QAction* tbnFind = nullptr;
  QAction* tbnZoomIn = nullptr;
  QAction* tbnZoomOut = nullptr;
  QComboBox* cbbZoom = nullptr;
  QAction* tbnOutline = nullptr;
  QAction* tbnThumbnails = nullptr;
  QAction* tbnPageSetup = nullptr;
  QAction* tbnFirst = nullptr;
  QAction* tbnPrior = nullptr;
  QLineEdit* edtPage = nullptr;
  QAction* tbnNext = nullptr;
  QAction* tbnLast = nullptr;
  QMenu* pmExport = nullptr;
  QMenu* pmPreview = nullptr;
  QListWidget* lstThumbnails = nullptr;
  TKyReportView* pnlPreview = nullptr;

  // The commands (each guarded: ignored while another runs).
  void ExecPrintClick(QObject* aSender) override;
  void ExecOpenClick();
  void ExecSaveClick();
  void ExecExportFormat(int aFormat);
  void ExecMailClick();
  void ExecFindClick();
  // Finds aText from the page after the last find; false when it is nowhere.
  bool FindText(const QString& aText);
  void ExecZoomInClick();
  void ExecZoomOutClick();
  // The zoom box's text entered or chosen.
  void cbbZoomChange(const QString& aText);
  void ExecThumbnailsClick();
  void ExecPageSetupClick();
  void ExecFirstClick();
  void ExecPriorClick();
  void ExecNextClick();
  void ExecLastClick();
  // The page box's text entered.
  void edtPageChange(const QString& aText);

  // Asks for a file name (open when aSave is false); empty: cancelled.
  // Replaceable for tests.
  using FileAsker = std::function<QString(QWidget* aParent, const QString& aCaption, const QString& aProposed,
                                          const QString& aFilter, bool aSave)>;
  static void SetFileAsker(FileAsker aAsker);
  // Asks for the text to find; empty: cancelled. Replaceable for tests.
  using TextAsker = std::function<QString(QWidget* aParent)>;
  static void SetTextAsker(TextAsker aAsker);

protected:
  bool event(QEvent* aEvent) override;

private:
  QAction* AddCommand(const char* aName, const QString& aText, QStyle::StandardPixmap aIcon,
                      void (TfrmReportPreview::*aExec)());
  // Runs aCommand unless another command runs; its exception is reported.
  void Guard(const std::function<void()>& aCommand);
  // Builds and prepares the report (a simple one from the grid's rows when
  // aReadGrid, otherwise from those read before); throws ky::Error.
  void BuildReport(bool aReadGrid);
  void DesignReport();
  void ShowPrepared();
  // The thumbnails in view that are not drawn yet.
  void DrawVisibleThumbnails();
  void RefreshZoomBox();
  void RefreshPageBox();
  void SetZoom(double aZoom);
  enum TZoomMode { zmNormal, zmPageWidth, zmWholePage };
  TZoomMode FZoomMode = zmNormal;
  TKyReport FReport;
  TKyReportMemoryDataSet FData;
  TKyPrintColumns FColumns;
  TKyPreparedReport FPrepared;
  int FFoundPage = -1;
  int FFoundItem = -1;
};
