/*
 * Edits a report template in a modal dialog. The editable copy FReport is changed by the design
 * surface, the object inspector and the tool bar, while FSaved holds the copy from the last
 * successful save. Tool bar commands either add an object to a band or change the selected memo
 * through ChangeMemo, and each marks the form modified. Saving first prepares the report once as a
 * check and only writes inside the report directory. Preview prepares it with placeholder data.
 * The font and save-as dialogs are function pointers that can be swapped, and KyDesignReport hands
 * back the saved copy only when a save succeeded.
 */
#include "KyFormReportDesigner.h"

#include "KyDialogParts.h"
#include "KyError.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KyReportDesignSurface.h"
#include "KyReportEngine.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportObjectInspector.h"
#include "KyReportPainter.h"
#include "KyReportTemplateFile.h"
#include "KySysPath.h"
#include "RzColorEdit.h"
#include "RzPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

TfrmReportDesigner* frmReportDesigner = nullptr;

// The font dialog of the designer: the system's font names (those a
// template may name), the size, the styles and the colour.
bool AskReportFont(TKyReportFont& aFont, QWidget* aParent) {
  QDialog dialog(aParent);
  dialog.setWindowTitle(QStringLiteral("字体"));
  auto* form = new QFormLayout(&dialog);
  auto* name = new QComboBox(&dialog);
  name->setObjectName(QStringLiteral("cbbFontName"));
  for (const char* n : {"新宋体", "宋体", "隶书", "黑体", "楷体_GB2312", "仿宋_GB2312", "微软雅黑"})
    name->addItem(QString::fromUtf8(n));
  // A template font missing from the list is added, so the box can show it and OK keeps it.
  if (name->findText(aFont.Name) < 0) name->addItem(aFont.Name);
  name->setCurrentText(aFont.Name);
  auto* size = new QDoubleSpinBox(&dialog);
  size->setObjectName(QStringLiteral("edtFontSize"));
  size->setRange(1, 500);
  size->setDecimals(1);
  size->setValue(aFont.Size);
  auto* styles = new QHBoxLayout;
  auto style = [&](const char* aCaption, bool aOn) {
    auto* box = new QCheckBox(QString::fromUtf8(aCaption), &dialog);
    box->setChecked(aOn);
    styles->addWidget(box);
    return box;
  };
  QCheckBox* bold = style("粗体", aFont.Bold);
  QCheckBox* italic = style("斜体", aFont.Italic);
  QCheckBox* underline = style("下划线", aFont.Underline);
  QCheckBox* strike = style("删除线", aFont.StrikeOut);
  auto* color = new TRzColorEdit(&dialog);
  color->SetShowDefaultColor(false);
  color->SetSelectedColor(aFont.Color);
  form->addRow(QStringLiteral("字体:"), name);
  form->addRow(QStringLiteral("大小:"), size);
  form->addRow(QStringLiteral("样式:"), styles);
  form->addRow(QStringLiteral("颜色:"), color);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* ok = ky::AddButton(buttons, QStringLiteral("确定"), "btnOK");
  QPushButton* cancel = ky::AddButton(buttons, QStringLiteral("取消"), "btnCancel");
  form->addRow(buttons);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  ok->setDefault(true);
  if (dialog.exec() != QDialog::Accepted) return false;
  aFont.Name = name->currentText();
  aFont.Size = size->value();
  aFont.Bold = bold->isChecked();
  aFont.Italic = italic->isChecked();
  aFont.Underline = underline->isChecked();
  aFont.StrikeOut = strike->isChecked();
  // An invalid selection leaves the font's old colour.
  if (color->SelectedColor().isValid()) aFont.Color = color->SelectedColor();
  return true;
}

// The dialog starts in the report directory with the current file's name; a cancelled dialog gives
// an empty name, which tbnSaveAsClick ignores.
QString AskReportName(const QString& aCurrent, QWidget* aParent) {
  const QString dir = ky::Q(KyGetReportPath());
  return QFileDialog::getSaveFileName(aParent, QStringLiteral("另存为"), QDir(dir).filePath(QFileInfo(aCurrent).fileName()),
                                      QStringLiteral("报表文件 (*.fr3);;所有文件 (*)"), nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

// The defaults, restored by SetFontAsker or SetNameAsker when given null.
TfrmReportDesigner::FontAsker gFontAsker = AskReportFont;
TfrmReportDesigner::NameAsker gNameAsker = AskReportName;

enum TAddKind { akText, akPicture, akLine };

} // namespace

// FSaved starts equal to the given report, so it only changes when SaveTo succeeds.
TfrmReportDesigner::TfrmReportDesigner(const TKyReport& aReport, const QString& aFileName,
                                       const QStringList& aVariables, const QStringList& aFields, QWidget* aParent)
    : TfrmBase(aParent), FReport(aReport), FSaved(aReport), FFileName(aFileName), FVariables(aVariables),
      FFields(aFields) {
  setObjectName(QStringLiteral("frmReportDesigner"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  resize(1180, 820);
  setMinimumSize(640, 420);
  HelpKeyword = "ReportDesigner";
  ShowCaption();
  // Every cell gets a name (the simple report's have none), so that a faulty
  // expression can be told by the cell that holds it.
  for (TKyReportBand& band : FReport.Bands)
    for (TKyReportObject& o : band.Objects)
      if (auto* memo = std::get_if<TKyReportMemo>(&o); memo && memo->Name.isEmpty()) memo->Name = FreeName(QStringLiteral("Memo"));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  tlbMain = new QToolBar(this);
  tlbMain->setObjectName(QStringLiteral("tlbMain"));
  tlbMain->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Adds a text-only tool bar action with the given object name and optional tool tip.
  auto action = [this](const char* aName, const char* aCaption, const char* aTip = nullptr) {
    QAction* a = tlbMain->addAction(QString::fromUtf8(aCaption));
    a->setObjectName(QString::fromLatin1(aName));
    a->setIconText(a->text()); // the tool bar keeps the "..." of a command that asks more
    if (aTip) a->setToolTip(QString::fromUtf8(aTip));
    return a;
  };
  tbnSave = action("tbnSave", "保存");
  tbnSaveAs = action("tbnSaveAs", "另存为...");
  tlbMain->addSeparator();
  tbnText = action("tbnText", "文本");
  tbnPicture = action("tbnPicture", "图片");
  tbnLine = action("tbnLine", "线条");
  tbnDelete = action("tbnDelete", "删除");
  tlbMain->addSeparator();
  tbnFont = action("tbnFont", "字体...");
  tbnFrame = action("tbnFrame", "边框");
  tlbMain->addSeparator();
  tbnAlignLeft = action("tbnAlignLeft", "左对齐");
  tbnAlignCenter = action("tbnAlignCenter", "居中", "水平居中");
  tbnAlignRight = action("tbnAlignRight", "右对齐");
  tbnAlignTop = action("tbnAlignTop", "顶端", "顶端对齐");
  tbnAlignMiddle = action("tbnAlignMiddle", "垂直居中");
  tbnAlignBottom = action("tbnAlignBottom", "底端", "底端对齐");
  tlbMain->addSeparator();
  tbnPreview = action("tbnPreview", "预览");
  tbnClose = action("tbnClose", "关闭");
  outer->addWidget(tlbMain);

  TRzPanel* panel = ky::MakeGradientPanel(this);
  panel->setObjectName(QStringLiteral("pnlMain"));
  auto* body = new QHBoxLayout(panel);
  body->setContentsMargins(6, 6, 6, 6);
  auto* splitter = new QSplitter(Qt::Horizontal, panel);
  splitter->setObjectName(QStringLiteral("splDesign"));
  scbDesign = new QScrollArea(splitter);
  scbDesign->setObjectName(QStringLiteral("scbDesign"));
  scbDesign->setBackgroundRole(QPalette::Dark);
  pnlDesign = new ky::ReportDesignSurface(FReport);
  scbDesign->setWidget(pnlDesign);
  auto* inspectorScroll = new QScrollArea(splitter);
  inspectorScroll->setObjectName(QStringLiteral("scbInspector"));
  inspectorScroll->setWidgetResizable(true);
  pnlInspector = new ky::ReportObjectInspector;
  inspectorScroll->setWidget(pnlInspector);
  inspectorScroll->setMinimumWidth(300);
  splitter->addWidget(scbDesign);
  splitter->addWidget(inspectorScroll);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setSizes({860, 310});
  body->addWidget(splitter);
  outer->addWidget(panel, 1);

  connect(tbnSave, &QAction::triggered, this, [this] { tbnSaveClick(); });
  connect(tbnSaveAs, &QAction::triggered, this, [this] { tbnSaveAsClick(); });
  connect(tbnText, &QAction::triggered, this, [this] { AddObject(akText); });
  connect(tbnPicture, &QAction::triggered, this, [this] { AddObject(akPicture); });
  connect(tbnLine, &QAction::triggered, this, [this] { AddObject(akLine); });
  connect(tbnDelete, &QAction::triggered, this, [this] { pnlDesign->DeleteSelected(); });
  connect(tbnFont, &QAction::triggered, this, [this] { tbnFontClick(); });
  connect(tbnFrame, &QAction::triggered, this, [this] { tbnFrameClick(); });
  connect(tbnAlignLeft, &QAction::triggered, this, [this] { SetHAlign(haLeft); });
  connect(tbnAlignCenter, &QAction::triggered, this, [this] { SetHAlign(haCenter); });
  connect(tbnAlignRight, &QAction::triggered, this, [this] { SetHAlign(haRight); });
  connect(tbnAlignTop, &QAction::triggered, this, [this] { SetVAlign(vaTop); });
  connect(tbnAlignMiddle, &QAction::triggered, this, [this] { SetVAlign(vaCenter); });
  connect(tbnAlignBottom, &QAction::triggered, this, [this] { SetVAlign(vaBottom); });
  connect(tbnPreview, &QAction::triggered, this, [this] { tbnPreviewClick(); });
  connect(tbnClose, &QAction::triggered, this, [this] { reject(); });
  // Surface edits mark the form modified and reload the inspector; inspector edits mark it
  // modified and redraw the surface, so each view follows the other.
  connect(pnlDesign, &ky::ReportDesignSurface::SelectionChanged, this, [this] { SelectionChanged(); });
  connect(pnlDesign, &ky::ReportDesignSurface::Changed, this, [this] { ReportChanged(); });
  connect(pnlInspector, &ky::ReportObjectInspector::Changed, this, [this] {
    FModified = true;
    pnlDesign->Refresh();
  });
}

// Tries prefix + 1, prefix + 2, … against every object's name in every band, ignoring case; with
// "Memo1" and "memo2" present it returns "Memo3".
QString TfrmReportDesigner::FreeName(const QString& aPrefix) const {
  for (int n = 1;; ++n) {
    const QString name = aPrefix + QString::number(n);
    bool taken = false;
    for (const TKyReportBand& band : FReport.Bands)
      for (const TKyReportObject& o : band.Objects)
        taken = taken || std::visit([](const auto& aItem) { return aItem.Name; }, o).compare(name, Qt::CaseInsensitive) == 0;
    if (!taken) return name;
  }
}

void TfrmReportDesigner::SetFontAsker(FontAsker aAsker) { gFontAsker = aAsker ? aAsker : AskReportFont; }
void TfrmReportDesigner::SetNameAsker(NameAsker aAsker) { gNameAsker = aAsker ? aAsker : AskReportName; }

QString TfrmReportDesigner::InitErrorMessage() const { return QStringLiteral("初始化报表设计窗体出错！"); }

QString TfrmReportDesigner::Init() {
  QString error = TfrmBase::Init();
  if (!error.isEmpty()) return error;
  // The base made every input read-only and cleared it; here each is the
  // user's to change, and shows the selection.
  for (QWidget* w : findChildren<QWidget*>())
    if (ky::IsInputControl(w)) ky::SetControlReadOnly(w, false);
  // The inspector offers the data band's own data set name, or "DetailDataSet" when there is no
  // such band or it names none.
  const TKyReportBand* data = FReport.FindBand(bkDetailData);
  pnlInspector->SetNames(FVariables, FFields,
                         data && !data->DataSet.isEmpty() ? data->DataSet : QStringLiteral("DetailDataSet"));
  SelectionChanged();
  pnlDesign->setFocus();
  return error;
}

void TfrmReportDesigner::ShowCaption() {
  setWindowTitle(QStringLiteral("报表设计 - ") + QFileInfo(FFileName).fileName());
}

TKyReportMemo* TfrmReportDesigner::CurrentMemo() {
  return std::get_if<TKyReportMemo>(pnlDesign->CurrentObject());
}

// Delete works on any selected object; font, frame and alignment only on a memo.
void TfrmReportDesigner::SelectionChanged() {
  pnlInspector->ShowObject(pnlDesign->CurrentBand(), pnlDesign->CurrentObject());
  const bool memo = CurrentMemo() != nullptr;
  tbnDelete->setEnabled(pnlDesign->CurrentObject() != nullptr);
  for (QAction* a : {tbnFont, tbnFrame, tbnAlignLeft, tbnAlignCenter, tbnAlignRight, tbnAlignTop, tbnAlignMiddle,
                     tbnAlignBottom})
    a->setEnabled(memo);
}

void TfrmReportDesigner::ReportChanged() {
  FModified = true;
  pnlInspector->Reload();
}

// Backslashes become slashes, and relative names resolve against the report directory;
// "a/../b.fr3" becomes <report dir>/b.fr3. An empty string means refused.
QString TfrmReportDesigner::ReportFilePath(const QString& aFileName) {
  const QString name = QString(aFileName).replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (name.trimmed().isEmpty() || name.contains(QChar(0))) return {};
  const QString dir = ky::Q(KyGetReportPath());
  const QString realDir = QFileInfo(dir).canonicalFilePath();
  const QFileInfo file(QDir::isAbsolutePath(name) ? QDir::cleanPath(name) : QDir::cleanPath(QDir(dir).filePath(name)));
  // The directory the file goes into, its links followed, lies in the
  // report directory; so does the file itself when it exists (a link).
  const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
  auto inside = [&](const QString& aPath) {
    return !aPath.isEmpty() && (aPath == realDir || aPath.startsWith(realDir + QLatin1Char('/')));
  };
  // Refused when the report directory cannot be resolved, when the name has no last part or is
  // "..", or when the parent directory, after links are followed, lies outside it.
  if (realDir.isEmpty() || file.fileName().isEmpty() || file.fileName() == QLatin1String("..") || !inside(parent))
    return {};
  // An existing target must be a file whose resolved path (a link followed) stays inside and is
  // not the directory itself.
  if (file.exists() && (file.isDir() || !inside(file.canonicalFilePath()) || file.canonicalFilePath() == realDir))
    return {};
  // The result is built on the resolved parent, so a linked directory in the name is replaced by
  // its target.
  return QDir(parent).filePath(file.fileName());
}

// With aFill false, variables are empty and the data set has the fields but no records, which
// serves as a check. With aFill true, every variable and field shows its own name in one record.
// The data set is registered both as "DetailDataSet" and under the data band's name. Exceptions
// reach the callers, which catch them.
void TfrmReportDesigner::PrepareOnce(bool aFill, TKyPreparedReport& aPrepared) const {
  TKyReportEngine engine(FReport);
  for (const QString& v : FVariables) engine.SetVariable(v, aFill ? v : QString());
  TKyReportMemoryDataSet data;
  for (const QString& f : FFields) data.AddField(f, rftText);
  if (aFill) {
    std::vector<QVariant> record;
    for (const QString& f : FFields) record.emplace_back(f);
    data.AppendRecord(record);
  }
  engine.SetDataSet(QStringLiteral("DetailDataSet"), &data);
  if (const TKyReportBand* band = FReport.FindBand(bkDetailData)) engine.SetDataSet(band->DataSet, &data);
  engine.SetPictureDir(ky::Q(KyGetResPath()));
  engine.Prepare(aPrepared);
}

// The order matters: the path check, then a trial preparation so that a faulty expression stops
// the save before anything is written, then the write. The saved copy and flags change only after
// all three succeed.
bool TfrmReportDesigner::SaveTo(const QString& aFileName) {
  const QString path = ReportFilePath(aFileName);
  if (path.isEmpty()) {
    KyMessageError(ky::Format("报表文件【%s】不在报表目录中！", ky::S(aFileName).c_str()), "");
    return false;
  }
  try {
    TKyPreparedReport prepared;
    PrepareOnce(false, prepared);
  } catch (const std::exception& e) {
    KyMessageError("报表检查出错，报表未保存！", e.what());
    return false;
  }
  try {
    KySaveReportTemplate(FReport, path);
  } catch (const std::exception& e) {
    KyMessageError(ky::Format("保存报表文件【%s】出错！", ky::S(path).c_str()), e.what());
    return false;
  }
  FSaved = FReport;
  FModified = false;
  FWasSaved = true;
  return true;
}

// Returns whether the save succeeded; CanClose depends on this.
bool TfrmReportDesigner::tbnSaveClick() { return SaveTo(FFileName); }

// FFileName and the caption change only after the new name was saved to.
void TfrmReportDesigner::tbnSaveAsClick() {
  const QString name = gNameAsker(FFileName, this);
  if (name.isEmpty() || !SaveTo(name)) return;
  FFileName = name;
  ShowCaption();
}

void TfrmReportDesigner::AddObject(int aKind) {
  // The target band is the selected one, else the detail data band, else a detail data band
  // created here bound to "DetailDataSet".
  int b = pnlDesign->SelectedBand();
  if (b < 0) b = pnlDesign->BandIndex(bkDetailData);
  if (b < 0) {
    FReport.Band(bkDetailData).DataSet = QStringLiteral("DetailDataSet");
    pnlDesign->Refresh();
    b = pnlDesign->BandIndex(bkDetailData);
  }
  TKyReportBand& band = FReport.Bands[size_t(b)];
  const QSizeF size = aKind == akPicture ? QSizeF(64, 64) : aKind == akLine ? QSizeF(96, 0) : QSizeF(96, 20);
  // The first place on the grid, row by row, that no object takes.
  const double width = FReport.PrintableRect().width();
  // Both rectangles are widened by 1 up and down, so a zero-height line still intersects, and
  // objects that merely touch vertically count as overlapping.
  auto taken = [&](const QRectF& aRect) {
    for (const TKyReportObject& o : band.Objects) {
      const QRectF r = ky::ReportObjectRect(o).normalized().adjusted(0, -1, 0, 1);
      if (r.intersects(aRect.adjusted(0, -1, 0, 1))) return true;
    }
    return false;
  };
  std::optional<QPointF> place;
  // Rows step by GridStep and columns by twice that; a place must fit inside the band height and
  // the printable width.
  for (double y = 0; !place && y + size.height() <= band.Height; y += ky::ReportDesignSurface::GridStep)
    for (double x = 0; !place && x + size.width() <= width; x += 2 * ky::ReportDesignSurface::GridStep)
      if (!taken(QRectF(QPointF(x, y), size))) place = QPointF(x, y);
  if (!place) {
    // A full band grows below its lowest object.
    double bottom = 0;
    for (const TKyReportObject& o : band.Objects) bottom = std::max(bottom, ky::ReportObjectRect(o).normalized().bottom());
    // With a step of 8, a lowest bottom of 37 gives y 40; the band grows to hold the object, at
    // least 4 high so a line stays visible.
    place = QPointF(0, std::ceil(bottom / ky::ReportDesignSurface::GridStep) * ky::ReportDesignSurface::GridStep);
    band.Height = std::max(band.Height, place->y() + std::max(size.height(), 4.0));
  }
  const QString name =
      FreeName(aKind == akPicture ? QStringLiteral("Picture") : aKind == akLine ? QStringLiteral("Line")
                                                                               : QStringLiteral("Memo"));
  const QRectF rect(*place, size);
  if (aKind == akPicture) band.AddPicture(rect).Name = name;
  else if (aKind == akLine) band.AddLine(rect).Name = name;
  else {
    TKyReportMemo& memo = band.AddMemo(rect, QString());
    memo.Name = name;
    // A new text cell takes the page's font.
    memo.Font = FReport.Page.Font;
  }
  FModified = true;
  pnlDesign->Refresh();
  // The new object is last in band.Objects, hence size − 1.
  pnlDesign->Select(b, int(band.Objects.size()) - 1);
  SelectionChanged();
  pnlDesign->setFocus();
}

void TfrmReportDesigner::tbnFontClick() {
  TKyReportMemo* memo = CurrentMemo();
  if (!memo) return;
  TKyReportFont font = memo->Font;
  // A cancelled dialog or an unchanged font leaves the form unmodified.
  if (!gFontAsker(font, this) || font == memo->Font) return;
  ChangeMemo([&font](TKyReportMemo& aMemo) { aMemo.Font = font; });
}

// Does nothing without a selected memo; otherwise applies the change, marks the form modified, and
// redraws the surface and the inspector.
void TfrmReportDesigner::ChangeMemo(const std::function<void(TKyReportMemo&)>& aChange) {
  TKyReportMemo* memo = CurrentMemo();
  if (!memo) return;
  aChange(*memo);
  FModified = true;
  pnlDesign->Refresh();
  pnlInspector->Reload();
}

void TfrmReportDesigner::tbnFrameClick() {
  ChangeMemo([](TKyReportMemo& aMemo) {
    // If all four sides are visible the frame is turned off; otherwise all four are turned on,
    // keeping the left width when that side is visible and using 1 when it is not.
    const bool all =
        aMemo.FrameLeft.Visible && aMemo.FrameTop.Visible && aMemo.FrameRight.Visible && aMemo.FrameBottom.Visible;
    aMemo.SetFrame(!all, aMemo.FrameLeft.Visible ? aMemo.FrameLeft.Width : 1);
  });
}

void TfrmReportDesigner::SetHAlign(TKyHAlign aAlign) {
  ChangeMemo([aAlign](TKyReportMemo& aMemo) { aMemo.HAlign = aAlign; });
}

void TfrmReportDesigner::SetVAlign(TKyVAlign aAlign) {
  ChangeMemo([aAlign](TKyReportMemo& aMemo) { aMemo.VAlign = aAlign; });
}

void TfrmReportDesigner::tbnPreviewClick() {
  auto prepared = std::make_shared<TKyPreparedReport>();
  try {
    PrepareOnce(true, *prepared);
  } catch (const std::exception& e) {
    KyMessageError("生成报表出错！", e.what());
    return;
  }
  // The pages with every variable and field showing its own name.
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("frmDesignPreview"));
  dialog.setWindowTitle(QStringLiteral("预览 - ") + QFileInfo(FFileName).fileName());
  dialog.resize(880, 760);
  auto* column = new QVBoxLayout(&dialog);
  auto* scroll = new QScrollArea(&dialog);
  scroll->setBackgroundRole(QPalette::Dark);
  auto* pages = new QWidget;
  auto* list = new QVBoxLayout(pages);
  list->setSpacing(12);
  // At most 20 pages are rendered, whatever the prepared count.
  for (int i = 0; i < int(prepared->Pages.size()) && i < 20; ++i) {
    auto* page = new QLabel(pages);
    page->setPixmap(QPixmap::fromImage(KyRenderPreparedPage(*prepared, i)));
    list->addWidget(page, 0, Qt::AlignHCenter);
  }
  scroll->setWidget(pages);
  column->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* close = ky::AddButton(buttons, QStringLiteral("关闭"), "btnClose");
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
  column->addLayout(buttons);
  dialog.exec();
}

// Unmodified closes at once. Yes closes only if the save succeeds; No closes without saving; any
// other answer keeps the designer open.
bool TfrmReportDesigner::CanClose() {
  if (!FModified) return true;
  switch (KyMessageQuestionEx("报表已修改，是否保存？")) {
  case mrYes: return tbnSaveClick();
  case mrNo: return true;
  default: return false;
  }
}

// The close action comes here too, so unsaved changes are always asked about before closing.
void TfrmReportDesigner::reject() {
  if (CanClose()) TfrmBase::reject();
}

// Returns 0 and replaces aReport with the last saved copy, not the unsaved edits, when any save
// succeeded. It returns −1 when nothing was saved, or a negative code from RunModal, which is
// reported when it carries an error text.
int KyDesignReport(TKyReport& aReport, const QString& aFileName, const QStringList& aVariables,
                   const QStringList& aFields, QWidget* aParent) {
  auto make = [&] { return std::make_unique<TfrmReportDesigner>(aReport, aFileName, aVariables, aFields, aParent); };
  auto result = [&](TfrmReportDesigner& aDesigner) {
    if (!aDesigner.WasSaved()) return -1;
    aReport = aDesigner.SavedReport();
    return 0;
  };
  std::string error;
  const int rc = ky::RunModal(frmReportDesigner, "%s", error, make, result);
  if (rc < 0 && !error.empty()) KyMessageError(ky::Format("加载%s窗体出错！", "报表设计"), error);
  return rc;
}
