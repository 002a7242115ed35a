/*
 * Shows a prepared report as pages in a scrolling view and runs the preview's commands on it.
 * TKyReportView stacks the pages at a zoom, keeps each page's top in FTops, paints only the pages
 * that reach the dirty area, and works out the current page from scrolling unless ShowPage set it.
 * TfrmReportPreview rebuilds the shared tool bar, then Init builds and prepares the report into
 * FPrepared and ShowPrepared hands it to the view. Zoom, page, find, thumbnail, file, export and
 * mail commands then drive the view. Commands added by AddCommand run through Guard; file and text
 * prompts go through static askers that can be replaced.
 */
#include "KyFormReportPreview.h"

#include "KyError.h"
#include "KyFormReportDesigner.h"
#include "KyFormPrintConfig.h"
#include "KyHelp.h"
#include "KyMessage.h"
#include "KyModuleHost.h"
#include "KyPreparedReportFile.h"
#include "KyQtText.h"
#include "KyReportEngine.h"
#include "KyReportPainter.h"
#include "KyReportExport.h"
#include "KyReportPdf.h"
#include "KyReportTemplateFile.h"
#include "KySysPath.h"
#include "RzPanel.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Space around and between the pages, in view pixels.
constexpr int kPageGap = 10;
// Each zoom-in or zoom-out click moves the zoom by 25 points, for example from 1.0 to 1.25.
constexpr double kZoomStep = 0.25;
// The zoom is capped at 10, that is 1000%. Zoom-in clamps to it, and a typed percentage above it
// is rejected.
constexpr double kMaxZoom = 10;
// Filter for the open and save dialogs of prepared report files.
const QString kPreparedFilter = QStringLiteral("报表预览文件 (*.fp3)");

// A function-local static holds the asker, so SetFileAsker replaces it for every preview in the
// process.
TfrmReportPreview::FileAsker& FileAskerRef() {
  static TfrmReportPreview::FileAsker asker = [](QWidget* aParent, const QString& aCaption, const QString& aProposed,
                                                 const QString& aFilter, bool aSave) {
    // aSave chooses the save dialog, otherwise the open dialog. A cancelled dialog gives an empty
    // string, which callers treat as "do nothing".
    return aSave ? QFileDialog::getSaveFileName(aParent, aCaption, aProposed, aFilter)
                 : QFileDialog::getOpenFileName(aParent, aCaption, aProposed, aFilter);
  };
  return asker;
}

// By default the find text is asked with an input dialog. Callers treat an empty answer as
// cancelled.
TfrmReportPreview::TextAsker& TextAskerRef() {
  static TfrmReportPreview::TextAsker asker = [](QWidget* aParent) {
    return QInputDialog::getText(aParent, QStringLiteral("查找"), QStringLiteral("查找内容:"));
  };
  return asker;
}

// A module name as a file name: no directory part, nothing a file name
// cannot hold.
QString SafeFileName(const QString& aName) {
  QString name = aName;
  // Separators and control characters become '_', for example "a/b" becomes "a_b".
  for (QChar& c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32) c = QLatin1Char('_');
  // A name that is empty, "." or ".." could not serve as a file name of its own, so "report"
  // stands in.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("report");
  return name;
}


} // namespace

// ---------------------------------------------------------------------------
// TKyReportView

TKyReportView::TKyReportView(QWidget* aParent) : QAbstractScrollArea(aParent) {
  setObjectName(QStringLiteral("pnlPreview"));
  // The dark role fills the space around the pages, which sets off their white faces and shadows.
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  // Arrow clicks scroll 20 view pixels.
  verticalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setSingleStep(20);
}

TKyReportView::~TKyReportView() = default;

// Only a pointer is kept, so the caller must keep aReport alive while it is shown. FCurrent is
// reset without emitting PageChanged, so callers refresh their page box themselves.
void TKyReportView::SetReport(const TKyPreparedReport* aReport) {
  FReport = aReport;
  FPainter = aReport ? std::make_unique<TKyReportPainter>(*aReport) : nullptr;
  FMarkPage = -1;
  FCurrent = 0;
  Relayout();
  // Scrolling to the top under FSettingPage keeps scrollContentsBy from replacing FCurrent with a
  // page computed mid-change.
  FSettingPage = true;
  verticalScrollBar()->setValue(0);
  FSettingPage = false;
}

// The current page is taken before the layout changes, so the same page is at the top after
// zooming. For example, page 3 at 100% is still page 3 at 200%.
void TKyReportView::SetZoom(double aZoom) {
  const int page = CurrentPage();
  FZoom = aZoom;
  // Changing the scroll ranges in Relayout can move the bars and call scrollContentsBy, so page
  // tracking is switched off meanwhile.
  FSettingPage = true;
  Relayout();
  FSettingPage = false;
  ShowPage(page);
}

// Divides the room across by the widest page. The scroll bar's extent is taken off while the bar
// is hidden, because it may appear once the pages grow. Example: a viewport 820 wide with the bar
// shown and a widest page of 600 gives (820 - 20) / 600, about 1.33.
double TKyReportView::PageWidthZoom() const {
  if (!FReport || FReport->Pages.empty()) return 1;
  double widest = 1;
  for (const TKyPreparedPage& page : FReport->Pages) widest = std::max(widest, page.Width);
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return std::max(0.05, (viewport()->width() + (verticalScrollBar()->isVisible() ? 0 : -scrollBar) - 2 * kPageGap) /
                            widest);
}

// Fits the current page, clamped to the page range, both ways and takes the smaller ratio.
// Example: a viewport 800x600 with the bar shown and a 600x800 page gives min(780/600, 580/800) =
// 0.725. The result is never below 0.05.
double TKyReportView::WholePageZoom() const {
  if (!FReport || FReport->Pages.empty()) return 1;
  const TKyPreparedPage& page = FReport->Pages[size_t(std::clamp(CurrentPage(), 0, int(FReport->Pages.size()) - 1))];
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const double w = (viewport()->width() + (verticalScrollBar()->isVisible() ? 0 : -scrollBar) - 2 * kPageGap) /
                   std::max(1.0, page.Width);
  const double h = (viewport()->height() - 2 * kPageGap) / std::max(1.0, page.Height);
  return std::max(0.05, std::min(w, h));
}

// Tops start at kPageGap, and each page adds its rounded-up zoomed height plus a gap. Example: two
// pages 800 high at zoom 0.5 give tops 10 and 420 and a height of 830. The scroll ranges are the
// content size less the viewport, never below 0.
void TKyReportView::Relayout() {
  FTops.clear();
  double y = kPageGap, width = 0;
  if (FReport)
    for (const TKyPreparedPage& page : FReport->Pages) {
      FTops.push_back(y);
      y += std::ceil(page.Height * FZoom) + kPageGap;
      width = std::max(width, std::ceil(page.Width * FZoom));
    }
  FHeight = y;
  FWidth = width + 2 * kPageGap;
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setRange(0, std::max(0, int(FHeight) - viewport()->height()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, int(FWidth) - viewport()->width()));
  viewport()->update();
}

int TKyReportView::CurrentPage() const { return FCurrent; }

// The probe point sits a third of the view down, but no more than 40 pixels. With tops 10 and 420,
// a scroll of 400 and a view 600 high, y is 440, upper_bound points past index 1, and page 1 is
// returned.
int TKyReportView::PageInView() const {
  if (FTops.empty()) return 0;
  // The last page whose top is at or above the view's upper third.
  const double y = verticalScrollBar()->value() + std::min(viewport()->height() / 3.0, 40.0);
  const auto it = std::upper_bound(FTops.begin(), FTops.end(), y);
  return std::max(0, int(it - FTops.begin()) - 1);
}

// The scroll goes to the page top less kPageGap, so the gap above the page shows. Near the end the
// bar's range may stop short of that top, but FCurrent is still the page asked for. PageChanged is
// emitted only when the page differs.
void TKyReportView::ShowPage(int aPage) {
  if (FTops.empty()) return;
  aPage = std::clamp(aPage, 0, int(FTops.size()) - 1);
  FSettingPage = true;
  // FSettingPage keeps scrollContentsBy from overriding the requested page with PageInView's
  // guess.
  verticalScrollBar()->setValue(int(FTops[size_t(aPage)]) - kPageGap);
  FSettingPage = false;
  viewport()->update();
  if (aPage != FCurrent) {
    FCurrent = aPage;
    emit PageChanged(FCurrent);
  }
}

// aRect is in unzoomed page units; paintEvent scales it by the zoom.
void TKyReportView::SetMark(int aPage, const QRectF& aRect) {
  FMarkPage = aPage;
  FMark = aRect;
  viewport()->update();
}

// Works in content coordinates (the dirty area plus the scroll offsets) to pick the pages, then
// draws each page translated to view coordinates.
void TKyReportView::paintEvent(QPaintEvent* aEvent) {
  QPainter painter(viewport());
  FPaintedPages = 0;
  if (!FReport || !FPainter || FTops.empty()) return;
  const int dy = verticalScrollBar()->value();
  const int dx = horizontalScrollBar()->value();
  const QRect area = aEvent->rect();
  const double top = area.top() + dy, bottom = area.bottom() + dy;
  // The first page that reaches into the area, then down to its end.
  auto it = std::upper_bound(FTops.begin(), FTops.end(), top);
  // upper_bound gives the first page starting below the area's top, and the one before it may
  // still reach into the area.
  int first = std::max(0, int(it - FTops.begin()) - 1);
  for (int p = first; p < int(FTops.size()) && FTops[size_t(p)] <= bottom; ++p) {
    const TKyPreparedPage& page = FReport->Pages[size_t(p)];
    const double w = std::ceil(page.Width * FZoom), h = std::ceil(page.Height * FZoom);
    // Centred in the wider of the content and the viewport, at least kPageGap from the left edge,
    // then moved by the horizontal scroll.
    const double x = std::max(double(kPageGap), (std::max(FWidth, double(viewport()->width())) - w) / 2) - dx;
    const double y = FTops[size_t(p)] - dy;
    // The first page chosen may end above the area, so it is skipped.
    if (y + h < area.top()) continue;
    // A translucent shadow 3 pixels down and to the right.
    painter.fillRect(QRectF(x + 3, y + 3, w, h), QColor(0, 0, 0, 90));
    painter.save();
    painter.translate(x, y);
    // The clip keeps the page painter and the mark inside the page.
    painter.setClipRect(QRectF(0, 0, w, h));
    FPainter->Paint(painter, p, FZoom);
    if (p == FMarkPage) {
      painter.setPen(QPen(QColor(0xE0, 0x40, 0x20), 2));
      painter.setBrush(Qt::NoBrush);
      // The mark is grown by 2 pixels on each side so its frame does not cover the found text.
      painter.drawRect(QRectF(FMark.topLeft() * FZoom, FMark.size() * FZoom).adjusted(-2, -2, 2, 2));
    }
    painter.restore();
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // The grey border is drawn after restore, so it is not clipped to the page.
    painter.drawRect(QRectF(x, y, w, h));
    ++FPaintedPages;
  }
}

// The scroll ranges depend on the viewport size. Resized lets the form recompute the page-width or
// whole-page zoom.
void TKyReportView::resizeEvent(QResizeEvent* aEvent) {
  QAbstractScrollArea::resizeEvent(aEvent);
  Relayout();
  emit Resized();
}

// The deltas are ignored and the whole viewport is repainted. Only scrolls not made by ShowPage or
// the layout update the current page.
void TKyReportView::scrollContentsBy(int, int) {
  viewport()->update();
  if (FSettingPage) return;
  const int page = PageInView();
  if (page != FCurrent) {
    FCurrent = page;
    emit PageChanged(page);
  }
}

// ---------------------------------------------------------------------------
// TfrmReportPreview

TfrmReportPreview::TfrmReportPreview(const TModuleInfo& aModuleInfo) : TfrmDockModuleBase(aModuleInfo, akView) {
  setObjectName(QStringLiteral("frmReportPreview"));
  setWindowTitle(QStringLiteral("打印预览"));
  // Only a normal form gets a resizable window, a starting size and context help.
  if (FormType == ftNormal) {
    setWindowFlags(windowFlags() & ~Qt::MSWindowsFixedSizeDialogHint);
    resize(980, 720);
    FContextHelp = true;
  }

  // The shared tool bar keeps only what a preview does, in its order.
  for (QAction* action : tbControl->actions()) tbControl->removeAction(action);
  auto style = this->style();
  // Gives an action the same text, icon text and tool tip.
  auto caption = [](QAction* aAction, const QString& aText) {
    aAction->setText(aText);
    aAction->setIconText(aText);
    aAction->setToolTip(aText);
  };
  // Print, help and close come from the base form; they are relabelled and put back in the
  // preview's order.
  caption(tbnPrint, QStringLiteral("打印"));
  tbControl->addAction(tbnPrint);
  tbnOpen = AddCommand("tbnOpen", QStringLiteral("打开"), QStyle::SP_DialogOpenButton, &TfrmReportPreview::ExecOpenClick);
  tbnSave = AddCommand("tbnSave", QStringLiteral("保存"), QStyle::SP_DialogSaveButton, &TfrmReportPreview::ExecSaveClick);
  pmExport = new QMenu(this);
  pmExport->setObjectName(QStringLiteral("pmExport"));
  // One menu entry per export format. The format is captured as an int and looked up again when
  // the entry is chosen.
  for (const TKyReportExportFormatInfo& info : KyReportExportFormats()) {
    const int format = int(info.Format);
    connect(pmExport->addAction(info.MenuText), &QAction::triggered, this, [this, format] { ExecExportFormat(format); });
  }
  tbnExportMenu = tbControl->addAction(style->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("导出"));
  tbnExportMenu->setObjectName(QStringLiteral("tbnExportMenu"));
  tbnExportMenu->setMenu(pmExport);
  // InstantPopup opens the export menu on any click of the button, not only on its arrow.
  if (auto* button = qobject_cast<QToolButton*>(tbControl->widgetForAction(tbnExportMenu)))
    button->setPopupMode(QToolButton::InstantPopup);
  tbnMail = AddCommand("tbnMail", QStringLiteral("邮件"), QStyle::SP_MessageBoxInformation,
                       &TfrmReportPreview::ExecMailClick);
  tbnFind = AddCommand("tbnFind", QStringLiteral("查找"), QStyle::SP_FileDialogContentsView,
                       &TfrmReportPreview::ExecFindClick);
  tbControl->addSeparator();
  tbnZoomIn = AddCommand("tbnZoomIn", QStringLiteral("放大"), QStyle::SP_ArrowUp, &TfrmReportPreview::ExecZoomInClick);
  tbnZoomOut =
      AddCommand("tbnZoomOut", QStringLiteral("缩小"), QStyle::SP_ArrowDown, &TfrmReportPreview::ExecZoomOutClick);
  cbbZoom = new QComboBox(tbControl);
  cbbZoom->setObjectName(QStringLiteral("cbbZoom"));
  cbbZoom->setEditable(true);
  // NoInsert keeps typed values out of the list of choices.
  cbbZoom->setInsertPolicy(QComboBox::NoInsert);
  cbbZoom->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                     QStringLiteral("150%"), QStringLiteral("200%"), QStringLiteral("页宽"), QStringLiteral("整页")});
  cbbZoom->setMinimumWidth(80);
  tbControl->addWidget(cbbZoom);
  // Chosen from the list, or typed and entered.
  connect(cbbZoom, &QComboBox::textActivated, this, [this](const QString& aText) { cbbZoomChange(aText); });
  // Return in the edit field also applies a typed value.
  connect(cbbZoom->lineEdit(), &QLineEdit::returnPressed, this, [this] { cbbZoomChange(cbbZoom->currentText()); });
  // Added with no handler and hidden.
  tbnOutline = AddCommand("tbnOutline", QStringLiteral("大纲"), QStyle::SP_FileDialogListView, nullptr);
  tbnOutline->setVisible(false);
  tbnThumbnails = AddCommand("tbnThumbnails", QStringLiteral("缩略图"), QStyle::SP_FileDialogDetailedView,
                             &TfrmReportPreview::ExecThumbnailsClick);
  // Its checked state tells ExecThumbnailsClick whether to show or hide the list.
  tbnThumbnails->setCheckable(true);
  tbnPageSetup = AddCommand("tbnPageSetup", QStringLiteral("页面设置"), QStyle::SP_FileDialogInfoView,
                            &TfrmReportPreview::ExecPageSetupClick);
  tbControl->addSeparator();
  tbnFirst = AddCommand("tbnFirst", QStringLiteral("首页"), QStyle::SP_MediaSkipBackward, &TfrmReportPreview::ExecFirstClick);
  tbnPrior = AddCommand("tbnPrior", QStringLiteral("上页"), QStyle::SP_MediaSeekBackward, &TfrmReportPreview::ExecPriorClick);
  edtPage = new QLineEdit(tbControl);
  edtPage->setObjectName(QStringLiteral("edtPage"));
  edtPage->setAlignment(Qt::AlignCenter);
  edtPage->setFixedWidth(80);
  tbControl->addWidget(edtPage);
  // Enter in the page box jumps to the typed page.
  connect(edtPage, &QLineEdit::returnPressed, this, [this] { edtPageChange(edtPage->text()); });
  tbnNext = AddCommand("tbnNext", QStringLiteral("下页"), QStyle::SP_MediaSeekForward, &TfrmReportPreview::ExecNextClick);
  tbnLast = AddCommand("tbnLast", QStringLiteral("末页"), QStyle::SP_MediaSkipForward, &TfrmReportPreview::ExecLastClick);
  tbControl->addSeparator();
  caption(tbnHelp, QStringLiteral("帮助"));
  tbControl->addAction(tbnHelp);
  caption(tbnClose, QStringLiteral("关闭"));
  tbControl->addAction(tbnClose);

  // The page area: thumbnails (hidden) beside the pages.
  auto* row = new QHBoxLayout(pnlData);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  // A fixed-width column of page icons running top to bottom, hidden until the thumbnails command
  // shows it.
  lstThumbnails = new QListWidget(pnlData);
  lstThumbnails->setObjectName(QStringLiteral("lstThumbnails"));
  lstThumbnails->setViewMode(QListView::IconMode);
  lstThumbnails->setFlow(QListView::TopToBottom);
  lstThumbnails->setMovement(QListView::Static);
  lstThumbnails->setIconSize(QSize(120, 160));
  lstThumbnails->setFixedWidth(160);
  lstThumbnails->hide();
  row->addWidget(lstThumbnails);
  pnlPreview = new TKyReportView(pnlData);
  row->addWidget(pnlPreview, 1);
  // Scrolling the thumbnails draws the icons that come into view.
  connect(lstThumbnails->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { DrawVisibleThumbnails(); });
  // currentRowChanged gives -1 when the list is cleared, and that is ignored.
  connect(lstThumbnails, &QListWidget::currentRowChanged, this, [this](int aRow) {
    if (aRow >= 0) pnlPreview->ShowPage(aRow);
  });
  connect(pnlPreview, &TKyReportView::PageChanged, this, [this] { RefreshPageBox(); });
  // Only the fit modes follow the new size; a zoom chosen by number is kept.
  connect(pnlPreview, &TKyReportView::Resized, this, [this] {
    if (FZoomMode == zmPageWidth) SetZoom(pnlPreview->PageWidthZoom());
    else if (FZoomMode == zmWholePage) SetZoom(pnlPreview->WholePageZoom());
  });

  // The same commands in the pop-up menu.
  pmPreview = new QMenu(this);
  pmPreview->setObjectName(QStringLiteral("pmPreview"));
  // The menu holds the same QAction objects, so their enabled and checked states are shared with
  // the tool bar.
  for (QAction* action : {tbnPrint, tbnOpen, tbnSave, tbnExportMenu, tbnMail, tbnFind, tbnZoomIn, tbnZoomOut,
                          tbnThumbnails, tbnPageSetup, tbnFirst, tbnPrior, tbnNext, tbnLast, tbnHelp, tbnClose})
    pmPreview->addAction(action);
  pnlPreview->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pnlPreview, &QWidget::customContextMenuRequested, this, [this](const QPoint& aPos) {
    // The menu is offered only while the tool bar is enabled.
    if (tbControl->isEnabled()) pmPreview->popup(pnlPreview->mapToGlobal(aPos));
  });
}

TfrmReportPreview::~TfrmReportPreview() {
  // An editable box commits its text when it loses the focus, and it loses it
  // while the tool bar is taken down, after the page view is gone: nothing of
  // the tool bar may reach the form any more.
  for (QObject* input : {static_cast<QObject*>(cbbZoom), static_cast<QObject*>(cbbZoom->lineEdit()),
                         static_cast<QObject*>(edtPage)})
    input->disconnect(this);
}

// Adds a tool bar action with a standard icon. With a non-null aExec, triggering it runs that
// member through Guard; with nullptr it does nothing.
QAction* TfrmReportPreview::AddCommand(const char* aName, const QString& aText, QStyle::StandardPixmap aIcon,
                                       void (TfrmReportPreview::*aExec)()) {
  QAction* action = tbControl->addAction(style()->standardIcon(aIcon), aText);
  action->setObjectName(QString::fromLatin1(aName));
  if (aExec) connect(action, &QAction::triggered, this, [this, aExec] { Guard([this, aExec] { (this->*aExec)(); }); });
  return action;
}

// A command that arrives while this form or the module host is busy is dropped silently. BusyScope
// marks the form busy for the command's run. A std::exception is shown as an error; other
// exceptions pass on.
void TfrmReportPreview::Guard(const std::function<void()>& aCommand) {
  if (Busy() || ky::ModuleHost::IsBusy()) return;
  BusyScope busy(this);
  try {
    aCommand();
  } catch (const std::exception& e) {
    KyMessageError(e.what(), "");
  }
}

// Static, so the asker applies to every preview.
void TfrmReportPreview::SetFileAsker(FileAsker aAsker) { FileAskerRef() = std::move(aAsker); }
void TfrmReportPreview::SetTextAsker(TextAsker aAsker) { TextAskerRef() = std::move(aAsker); }

QString TfrmReportPreview::Init() {
  // The base form is set up first; its error is reported and returned as the result.
  QString error = TfrmDockModuleBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  setWindowTitle(ky::Q(ModuleInfo.ModuleName));
  HelpKeyword = "ReportPreview";
  // Page setup only lays out the simple report built here, so it is shown only when there is no
  // template.
  tbnPageSetup->setVisible(ReportType == rtSimple && ReportFile.isEmpty());
  try {
    // The grid is read once here. Later rebuilds reuse FColumns and FData.
    BuildReport(true);
    if (PrintMode == rpmDesign) DesignReport();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    StartInitFailure(error);
    return error;
  }
  ShowPrepared();
  // Posted, not called, so the zoom and page boxes are refreshed after the events already queued
  // have run.
  QCoreApplication::postEvent(this, new QEvent(WM_REFRESHZOOM));
  return {};
}

// FReport is replaced first. The result is prepared into a local object and moved into FPrepared
// only on success, so a failed or cancelled build leaves the shown pages as they were.
void TfrmReportPreview::BuildReport(bool aReadGrid) {
  FReport.Clear();
  if (ReportType == rtSimple && aReadGrid) {
    // A simple report must have a grid to read its rows from.
    if (!Grid) ky::Raise("从表格加载数据出错！错误原因：没有数据表格");
    KyGridToDataSet(*Grid, FilterColumn, FilterValue, FColumns, FData);
  }
  // Without a template the report is laid out from the print options, with the module name,
  // variables and columns. Otherwise the template file is loaded.
  if (ReportFile.isEmpty()) BuildSimpleReport(FReport, PrintOptions, ky::Q(ModuleInfo.ModuleName), Variables, FColumns);
  else FReport = KyLoadReportTemplate(ReportFile);
  TKyReportEngine engine(FReport);
  // Only template reports get the variables from the engine; the simple layout took them when it
  // was built.
  if (!ReportFile.isEmpty()) engine.SetVariables(Variables);
  // The simple report's rows are given to the engine under the name DetailDataSet.
  if (ReportType == rtSimple) engine.SetDataSet(QStringLiteral("DetailDataSet"), &FData);
  engine.SetPictureDir(ky::Q(KyGetResPath()));
  TKyPreparedReport prepared;
  ky::ReportProgressWindow window(this, ky::rwBuild);
  // A false result from Prepare is reported as a cancel, by throwing.
  if (!engine.Prepare(prepared, window.Progress())) ky::Raise("生成报表已取消");
  FPrepared = std::move(prepared);
}

// The design mode: the report (its template, or the simple report as built
// here) in the designer; what the user saved is what the preview then shows.
// A simple report saved from the designer becomes the module's template,
// "rep" + the module code + ".fr3" (the preview's own code) in the report
// directory.
void TfrmReportPreview::DesignReport() {
  // The designer is offered the variable names and the data set's field names.
  QStringList variables, fields;
  for (const TRepVariable& v : Variables) variables << ky::Q(v.Name);
  for (int f = 0; f < FData.FieldCount(); ++f) fields << FData.Field(f).Name;
  const QString file =
      ReportFile.isEmpty() ? ky::Q(KyGetReportPath() + ModuleInfo.ModuleCode + ".fr3") : ReportFile;
  // A non-zero result means nothing was saved, so the report and its file stay as they were.
  if (KyDesignReport(FReport, file, variables, fields, this) != 0) return;
  ReportFile = file;
  // Rebuilt from the saved file with the rows read before, not from the grid again.
  BuildReport(false);
}

void TfrmReportPreview::ShowPrepared() {
  // A new report starts searches afresh.
  FFoundPage = FFoundItem = -1;
  // FPrepared is a member and is reassigned in place, so the pointer the view keeps stays valid.
  pnlPreview->SetReport(&FPrepared);
  // The pages may differ in number, so the thumbnails are dropped; they are rebuilt when the list
  // is shown again.
  lstThumbnails->clear();
  tbnThumbnails->setChecked(false);
  lstThumbnails->hide();
  // A fit mode is recomputed for the new pages.
  if (FZoomMode == zmPageWidth) SetZoom(pnlPreview->PageWidthZoom());
  else if (FZoomMode == zmWholePage) SetZoom(pnlPreview->WholePageZoom());
  RefreshPageBox();
  RefreshZoomBox();
}

bool TfrmReportPreview::event(QEvent* aEvent) {
  // The posted refresh is handled here; all other events go to the base form.
  if (aEvent->type() == WM_REFRESHZOOM) {
    RefreshZoomBox();
    RefreshPageBox();
    return true;
  }
  return TfrmDockModuleBase::event(aEvent);
}

void TfrmReportPreview::RefreshZoomBox() {
  // Shown as a rounded percentage, for example 1.25 as "125%".
  cbbZoom->setEditText(QString::number(std::lround(pnlPreview->Zoom() * 100)) + QLatin1Char('%'));
}

void TfrmReportPreview::RefreshPageBox() {
  // "current / total", 1-based, for example "3 / 12"; an empty report shows "0 / 0".
  edtPage->setText(QStringLiteral("%1 / %2").arg(FPrepared.Pages.empty() ? 0 : CurrentPage() + 1).arg(FPrepared.Pages.size()));
}

void TfrmReportPreview::SetZoom(double aZoom) {
  pnlPreview->SetZoom(aZoom);
  RefreshZoomBox();
  RefreshPageBox();
}

// The base form's handling runs first. The progress window is created on the first page callback,
// so none appears before printing reports a page.
void TfrmReportPreview::ExecPrintClick(QObject* aSender) {
  TfrmDockModuleBase::ExecPrintClick(aSender);
  std::unique_ptr<ky::ReportProgressWindow> window;
  auto progress = [this, &window](int aPage) {
    if (!window) window = std::make_unique<ky::ReportProgressWindow>(this, ky::rwPrint);
    return window->Progress()(aPage);
  };
  try {
    ky::PrintPreparedReport(FPrepared, PrintOptions.DirectPrint, this, progress);
  } catch (const std::exception& e) {
    // The progress window is closed before the error message is shown.
    window.reset();
    KyMessageError("打印报表出错！", e.what());
  }
}

void TfrmReportPreview::ExecOpenClick() {
  // An empty name means cancelled. If loading throws, FPrepared is not assigned and the shown
  // report stays.
  const QString file = FileAskerRef()(this, QStringLiteral("打开"), QString(), kPreparedFilter, false);
  if (file.isEmpty()) return;
  try {
    FPrepared = KyLoadPreparedReport(file);
  } catch (const std::exception& e) {
    KyMessageError("打开报表文件出错！", e.what());
    return;
  }
  ShowPrepared();
}

void TfrmReportPreview::ExecSaveClick() {
  // Proposes the module name, made usable as a file name, with ".fp3".
  const QString proposed = SafeFileName(ky::Q(ModuleInfo.ModuleName)) + QStringLiteral(".fp3");
  const QString file = FileAskerRef()(this, QStringLiteral("保存"), proposed, kPreparedFilter, true);
  if (file.isEmpty()) return;
  try {
    KySavePreparedReport(FPrepared, file);
  } catch (const std::exception& e) {
    KyMessageError("保存报表文件出错！", e.what());
  }
}

// Guarded here because the export menu's entries call it directly, not through AddCommand.
void TfrmReportPreview::ExecExportFormat(int aFormat) {
  Guard([this, aFormat] {
    const std::vector<TKyReportExportFormatInfo>& formats = KyReportExportFormats();
    const auto info = std::find_if(formats.begin(), formats.end(),
                                   [aFormat](const TKyReportExportFormatInfo& f) { return int(f.Format) == aFormat; });
    // A format number not in the list does nothing.
    if (info == formats.end()) return;
    const QString proposed = SafeFileName(ky::Q(ModuleInfo.ModuleName)) + info->Extension;
    const QString file = FileAskerRef()(this, QStringLiteral("导出"), proposed, info->Filter, true);
    if (file.isEmpty()) return;
    try {
      // The progress window lives inside the try, so it closes before any error message.
      ky::ReportProgressWindow window(this, ky::rwExport);
      KyExportPreparedReport(FPrepared, info->Format, file, window.Progress());
    } catch (const std::exception& e) {
      KyMessageError("导出报表出错！", e.what());
    }
  });
}

void TfrmReportPreview::ExecMailClick() {
  // Mailing uses xdg-email found on PATH and is refused with a message when it is missing.
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
  if (program.isEmpty()) {
    KyMessageError("发送邮件出错！", "没有找到邮件程序 xdg-email（xdg-utils）");
    return;
  }
  const QString file =
      QDir(ky::Q(KyGetTempPath())).filePath(SafeFileName(ky::Q(ModuleInfo.ModuleName)) + QStringLiteral(".pdf"));
  try {
    QDir().mkpath(QFileInfo(file).absolutePath());
    ky::ReportProgressWindow window(this, ky::rwExport);
    // A false result from the PDF writer ends the command with no mail and no message.
    if (!KyWritePreparedReportPdf(FPrepared, file, window.Progress(), ky::Q(ModuleInfo.ModuleName))) return;
  } catch (const std::exception& e) {
    KyMessageError("发送邮件出错！", e.what());
    return;
  }
  // The mail program runs detached with the PDF attached; a failure to start is reported.
  if (!QProcess::startDetached(program, {QStringLiteral("--attach"), file}))
    KyMessageError("发送邮件出错！", "邮件程序 xdg-email 无法启动");
}

void TfrmReportPreview::ExecFindClick() {
  const QString text = TextAskerRef()(this);
  // An empty answer is taken as cancelled.
  if (text.isEmpty()) return;
  if (!FindText(text)) KyMessageInformation(ky::S(QStringLiteral("没有找到【%1】！").arg(text)));
}

// Searches text items case-insensitively. It starts at the item after the last hit, or at item 0
// of the current page when there is none. The loop runs pages + 1 times so the start page is seen
// again from item 0. Example: with 3 pages and a last hit at page 1 item 4, it checks page 1 from
// item 5, then pages 2 and 0, then page 1 from item 0.
bool TfrmReportPreview::FindText(const QString& aText) {
  const int pages = int(FPrepared.Pages.size());
  int startPage = FFoundPage >= 0 ? FFoundPage : CurrentPage();
  int startItem = FFoundPage >= 0 ? FFoundItem + 1 : 0;
  for (int n = 0; n <= pages; ++n) {
    // max(1, pages) avoids a modulo by zero; with no pages, p is 0 and the next line ends the
    // search.
    const int p = (startPage + n) % std::max(1, pages);
    if (p >= pages) break;
    const std::vector<TKyPreparedItem>& items = FPrepared.Pages[size_t(p)].Items;
    for (int i = n == 0 ? startItem : 0; i < int(items.size()); ++i) {
      if (items[size_t(i)].Kind != TKyPreparedItem::ikText) continue;
      if (!items[size_t(i)].Text.contains(aText, Qt::CaseInsensitive)) continue;
      FFoundPage = p;
      FFoundItem = i;
      pnlPreview->ShowPage(p);
      pnlPreview->SetMark(p, items[size_t(i)].Rect);
      RefreshPageBox();
      return true;
    }
  }
  // A miss clears the last hit and the mark, so the next search starts from the current page.
  FFoundPage = FFoundItem = -1;
  pnlPreview->SetMark(-1, {});
  return false;
}

void TfrmReportPreview::ExecZoomInClick() {
  // A zoom step leaves any fit mode.
  FZoomMode = zmNormal;
  // Clamped to kMaxZoom, so 9.9 becomes 10.
  SetZoom(std::min(kMaxZoom, Zoom() + kZoomStep));
}

void TfrmReportPreview::ExecZoomOutClick() {
  FZoomMode = zmNormal;
  // Never down to nothing.
  if (Zoom() - kZoomStep > 1e-9) SetZoom(Zoom() - kZoomStep);
  else RefreshZoomBox();
}

// The two fit entries switch to their mode. Any other text is read as a percentage.
void TfrmReportPreview::cbbZoomChange(const QString& aText) {
  Guard([this, aText] {
    if (aText == QStringLiteral("页宽")) {
      FZoomMode = zmPageWidth;
      SetZoom(pnlPreview->PageWidthZoom());
      return;
    }
    if (aText == QStringLiteral("整页")) {
      FZoomMode = zmWholePage;
      SetZoom(pnlPreview->WholePageZoom());
      return;
    }
    // A percentage: what stands before the first "%", blanks removed.
    QString number = aText.left(aText.indexOf(QLatin1Char('%')));
    number.remove(QRegularExpression(QStringLiteral("\\s")));
    bool ok = false;
    const double percent = number.toDouble(&ok);
    // Text that is not a number, or is not above 0 and at most 1000%, only puts the current zoom
    // back in the box.
    if (!ok || !std::isfinite(percent) || percent <= 0 || percent / 100 > kMaxZoom) {
      RefreshZoomBox();
      return;
    }
    FZoomMode = zmNormal;
    SetZoom(percent / 100);
  });
}

void TfrmReportPreview::ExecThumbnailsClick() {
  const bool show = tbnThumbnails->isChecked();
  // Blank items are made only while the list is empty; ShowPrepared clears it for a new report.
  if (show && lstThumbnails->count() == 0) {
    // Blank pages first; each is drawn once it comes into view.
    QPixmap blank(lstThumbnails->iconSize());
    blank.fill(Qt::white);
    for (int p = 0; p < int(FPrepared.Pages.size()); ++p) {
      auto* item = new QListWidgetItem(QIcon(blank), QString::number(p + 1), lstThumbnails);
      item->setTextAlignment(Qt::AlignHCenter);
    }
  }
  lstThumbnails->setVisible(show);
  if (show) DrawVisibleThumbnails();
}

// UserRole true marks an icon already drawn, so each page is rendered at most once.
void TfrmReportPreview::DrawVisibleThumbnails() {
  const QRect area = lstThumbnails->viewport()->rect();
  for (int p = 0; p < lstThumbnails->count(); ++p) {
    QListWidgetItem* item = lstThumbnails->item(p);
    if (item->data(Qt::UserRole).toBool() || !lstThumbnails->visualItemRect(item).intersects(area)) continue;
    const TKyPreparedPage& page = FPrepared.Pages[size_t(p)];
    // The longer side of the page is fitted to the icon height, for example a 600x800 page at
    // scale 0.2 gives 120x160.
    const double scale = lstThumbnails->iconSize().height() / std::max(1.0, std::max(page.Width, page.Height));
    item->setIcon(QIcon(QPixmap::fromImage(KyRenderPreparedPage(FPrepared, p, scale))));
    item->setData(Qt::UserRole, true);
  }
}

void TfrmReportPreview::ExecPageSetupClick() {
  // Options are edited on a copy; a non-zero result means cancelled and nothing changes.
  TPrintOptionInfo options = PrintOptions;
  if (LoadPrintConfig(false, options) != 0) return;
  const TPrintOptionInfo was = PrintOptions;
  PrintOptions = options;
  try {
    // The rows read when the preview started, on the new page.
    BuildReport(false);
  } catch (const std::exception& e) {
    // A failed rebuild puts the old options back. FPrepared is untouched, so the shown pages still
    // match them.
    PrintOptions = was;
    KyMessageError("生成报表出错！", e.what());
    return;
  }
  ShowPrepared();
}

void TfrmReportPreview::ExecFirstClick() {
  pnlPreview->ShowPage(0);
  RefreshPageBox();
}

void TfrmReportPreview::ExecPriorClick() {
  pnlPreview->ShowPage(std::max(0, CurrentPage() - 1));
  RefreshPageBox();
}

void TfrmReportPreview::ExecNextClick() {
  // With an empty report this asks for page -1, which ShowPage ignores because there are no page
  // tops.
  pnlPreview->ShowPage(std::min(int(FPrepared.Pages.size()) - 1, CurrentPage() + 1));
  RefreshPageBox();
}

void TfrmReportPreview::ExecLastClick() {
  // Page -1 on an empty report is ignored the same way.
  pnlPreview->ShowPage(int(FPrepared.Pages.size()) - 1);
  RefreshPageBox();
}

void TfrmReportPreview::edtPageChange(const QString& aText) {
  Guard([this, aText] {
    const int slash = aText.indexOf(QLatin1Char('/'));
    bool ok = false;
    // Takes "5" as well as the box's own "5 / 12" form, reading the number before the slash.
    const int page = (slash >= 0 ? aText.left(slash) : aText).trimmed().toInt(&ok);
    // A page outside 1..count is ignored. The box is rewritten either way, so it always shows the
    // actual page.
    if (ok && page >= 1 && page <= int(FPrepared.Pages.size())) pnlPreview->ShowPage(page - 1);
    RefreshPageBox();
  });
}
