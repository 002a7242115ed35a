/*
 * Builds the two-page print options dialog and carries a TPrintOptionInfo through it: ShowOptions
 * fills the fields, the handlers keep paper type, size and orientation consistent while the user
 * edits, and ReadOptions collects the fields again so btnOKClick can check the margins and, when
 * required, save. The FFilling flag is shared by every handler so that changes the dialog makes
 * itself are not treated as the user's. Fonts are kept in FFonts rather than in widgets, are
 * changed through the replaceable gFontAsker and are drawn by ShowFont. Init must build FPapers
 * before ShowOptions runs, because the paper combo box is indexed by it.
 */
#include "KyFormPrintConfig.h"

#include "KyDialogParts.h"
#include "KyFormFunction.h"
#include "KyHelp.h"
#include "KyMessage.h"
#include "KyPrintOptions.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KySysConfig.h"
#include "RzCheckBox.h"
#include "RzColorEdit.h"
#include "RzComboBox.h"
#include "RzGroupBox.h"
#include "RzNumericEdit.h"
#include "RzPageControl.h"
#include "RzPanel.h"
#include "RzRadioButton.h"
#include "RzTabSheet.h"

#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Passed by reference to ky::RunModal in LoadPrintConfig; nothing else in this file reads or sets
// it.
TfrmPrintConfig* frmPrintConfig = nullptr;

// Qt's font dialog has no colour: it is embedded, with the colour box below
// it, in a dialog of its own, so that a font is chosen with its colour as the
// system's users know it.
bool AskWithFontDialog(QFont& aFont, QColor& aColor, QWidget* aParent) {
  QDialog dialog(aParent);
  dialog.setWindowTitle(QStringLiteral("字体"));
  auto* column = new QVBoxLayout(&dialog);
  // Started on the face that really draws the font (the dialog lists
  // installed families only).
  QFont start = aFont;
  start.setFamily(QFontInfo(aFont).family());
  auto* fonts = new QFontDialog(start, &dialog);
  // NoButtons because the surrounding dialog supplies its own OK and Cancel; the non-native dialog
  // is needed so that it can be embedded as a widget.
  fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  // Without the Widget flag the font dialog would stay a separate top-level window instead of
  // sitting inside the column layout.
  fonts->setWindowFlags(Qt::Widget);
  column->addWidget(fonts, 1);
  auto* row = new QHBoxLayout;
  auto* color = new TRzColorEdit(&dialog);
  color->setObjectName(QStringLiteral("cbbFontColor"));
  color->SetShowDefaultColor(false);
  color->SetSelectedColor(aColor);
  auto* label = new QLabel(QStringLiteral("颜色(&C):"), &dialog);
  label->setBuddy(color);
  row->addWidget(label);
  row->addWidget(color);
  row->addStretch();
  QPushButton* ok = ky::AddButton(row, QStringLiteral("确定"), "btnOK");
  QPushButton* cancel = ky::AddButton(row, QStringLiteral("取消"), "btnCancel");
  column->addLayout(row);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  ok->setDefault(true);
  // For "新宋体" the dialog shows the face standing in for it, and only the
  // styles that face has: what the user leaves as shown stays as it was.
  const QFont shown = fonts->currentFont();
  // On cancel aFont and aColor are left exactly as they came in.
  if (dialog.exec() != QDialog::Accepted) return false;
  const QFont chosen = fonts->currentFont();
  if (chosen.family() != shown.family()) aFont.setFamilies({chosen.family()});
  // pointSize() is -1 for a font sized in pixels, so such a result never overwrites the stored
  // size.
  if (chosen.pointSize() != shown.pointSize() && chosen.pointSize() > 0) aFont.setPointSize(chosen.pointSize());
  if (chosen.bold() != shown.bold() || chosen.italic() != shown.italic()) {
    aFont.setBold(chosen.bold());
    aFont.setItalic(chosen.italic());
  }
  // Underline and strike-out are copied every time, because the shown face cannot alter them.
  aFont.setUnderline(chosen.underline());
  aFont.setStrikeOut(chosen.strikeOut());
  // The colour is returned even when unchanged; btnFontClick compares it with the original itself.
  aColor = color->SelectedColor();
  return true;
}

// The font asker currently in use; SetFontAsker replaces it, and passing null restores
// AskWithFontDialog.
TfrmPrintConfig::FontAsker gFontAsker = AskWithFontDialog;

// The options each font of the second page shows, in TFontKind order, with
// the caption of its row.
struct FontRow {
  TKyFont TPrintOptionInfo::*Member;
  const char* Caption;
};
// Indexed by TFontKind in the constructor, ShowOptions and ReadOptions, so the order of the
// entries must follow the enum.
constexpr FontRow kFontRows[TfrmPrintConfig::fkCount] = {
    {&TPrintOptionInfo::ReportFont, "报表字体:"},       {&TPrintOptionInfo::PageHeaderFont, "页眉字体:"},
    {&TPrintOptionInfo::PageFooterFont, "页脚字体:"},   {&TPrintOptionInfo::TitleHeaderFont, "标题字体:"},
    {&TPrintOptionInfo::TitleDataFont, "参数字体:"},    {&TPrintOptionInfo::DetailHeaderFont, "表头字体:"},
    {&TPrintOptionInfo::DetailDataFont, "数据字体:"},   {&TPrintOptionInfo::DetailFooterFont, "表尾字体:"},
};

// Sizes are compared in hundredths of a centimetre, the precision the
// fields show, so that 14.85 + 14.85 is exactly 29.70.
long long Hundredths(double aCm) { return std::llround(aCm * 100); }

// Converts millimetres to centimetres, rounded to two decimals: 148.5 mm gives 1485 / 100 = 14.85,
// and 297.04 mm gives 2970 / 100 = 29.70.
double RoundCm(double aMm) { return std::round(aMm * 10) / 100; }

// A sheet of paper with a folded corner and lines of text: the picture
// beside each orientation.
QPixmap PagePicture(bool aLandscape) {
  // Landscape is the portrait size with its sides swapped.
  const QSize size = aLandscape ? QSize(46, 34) : QSize(34, 46);
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  // One pixel is subtracted so the outline's right and bottom edges fall inside the pixmap.
  const int w = size.width() - 1, h = size.height() - 1, fold = 8;
  // A pentagon whose top-right corner is cut off by the fold.
  const QPoint sheet[] = {{0, 0}, {w - fold, 0}, {w, fold}, {w, h}, {0, h}};
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.setBrush(Qt::white);
  p.drawPolygon(sheet, 5);
  // These two lines draw the inside edges of the folded corner.
  p.drawLine(w - fold, 0, w - fold, fold);
  p.drawLine(w - fold, fold, w, fold);
  p.setPen(QColor(0x1f, 0x4e, 0x9c));
  // Text lines every 4 px, starting below the fold. For portrait, h is 45, so y runs 12, 16, … 40,
  // which is eight lines.
  for (int y = fold + 4; y < h - 3; y += 4) p.drawLine(5, y, w - 5, y);
  return pixmap;
}

// An orientation's picture and its radio button, added to aRow.
void AddOrientation(QHBoxLayout* aRow, QWidget* aParent, bool aLandscape, QLabel*& aPicture,
                    TRzRadioButton*& aButton) {
  // The suffix gives both widgets their object names, e.g. imgPortrait and rbtPortrait.
  const QString name = aLandscape ? QStringLiteral("Landscape") : QStringLiteral("Portrait");
  aPicture = new QLabel(aParent);
  aPicture->setObjectName(QStringLiteral("img") + name);
  aPicture->setPixmap(PagePicture(aLandscape));
  aButton = new TRzRadioButton(aParent);
  aButton->setObjectName(QStringLiteral("rbt") + name);
  aButton->setText(aLandscape ? QStringLiteral("横向") : QStringLiteral("纵向"));
  aRow->addWidget(aPicture);
  aRow->addWidget(aButton);
}

TRzNumericEdit* CentimetreEdit(QWidget* aParent, const char* aName) {
  auto* edit = new TRzNumericEdit(aParent);
  edit->setObjectName(QString::fromLatin1(aName));
  // Values are always displayed with two decimals, which matches the precision Hundredths compares
  // at.
  edit->SetDisplayFormat(QStringLiteral("0.00"));
  // A size or margin is never negative and has at most two decimals: other
  // text cannot be typed at all.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}(\\.\\d{0,2})?")), edit));
  edit->setFixedWidth(72);
  return edit;
}

QLabel* Caption(QWidget* aParent, const char* aText, QWidget* aBuddy = nullptr) {
  auto* label = new QLabel(QString::fromUtf8(aText), aParent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (aBuddy) label->setBuddy(aBuddy);
  return label;
}

TRzTabSheet* Page(TRzPageControl* aPages, const char* aName, const char* aCaption) {
  auto* page = new TRzTabSheet;
  page->setObjectName(QString::fromLatin1(aName));
  aPages->addTab(page, QString::fromUtf8(aCaption));
  return page;
}

TRzGroupBox* Group(QWidget* aParent, const char* aName, const char* aTitle) {
  auto* group = new TRzGroupBox(aParent);
  group->setObjectName(QString::fromLatin1(aName));
  group->setTitle(QString::fromUtf8(aTitle));
  return group;
}

// Two label-and-field pairs per row (columns 0-1 and 3-4): the paper's and
// the margins' fields stand under one another.
QGridLayout* PairGrid(QWidget* aGroup) {
  auto* grid = new QGridLayout(aGroup);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  grid->setColumnMinimumWidth(0, 80);
  grid->setColumnMinimumWidth(2, 30);
  grid->setColumnMinimumWidth(3, 80);
  grid->setColumnStretch(5, 1);
  return grid;
}

TRzColorEdit* ColorEdit(QWidget* aParent, const char* aName) {
  auto* edit = new TRzColorEdit(aParent);
  edit->setObjectName(QString::fromLatin1(aName));
  edit->setFixedWidth(110);
  return edit;
}

} // namespace

TfrmPrintConfig::TfrmPrintConfig(bool aSaveAlways, QWidget* aParent) : TfrmBase(aParent), FSaveAlways(aSaveAlways) {
  setObjectName(QStringLiteral("frmPrintConfig"));
  setWindowTitle(aSaveAlways ? QStringLiteral("打印选项") : QStringLiteral("页面设置"));
  SetFixedDialog(480, 420, "PrintOption");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  TRzPanel* panel = ky::MakeGradientPanel(this);
  panel->setObjectName(QStringLiteral("pnlMain"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(8);
  pgcOption = new TRzPageControl(panel);
  pgcOption->setObjectName(QStringLiteral("pgcOption"));
  column->addWidget(pgcOption, 1);

  // --- 打印纸张 -------------------------------------------------------------
  tabPaper = Page(pgcOption, "tabPaper", "打印纸张");
  auto* paperPage = new QVBoxLayout(tabPaper);
  paperPage->setContentsMargins(10, 10, 10, 10);
  paperPage->setSpacing(8);

  auto* grpPaper = Group(tabPaper, "grpPaper", "纸张");
  auto* paperGrid = PairGrid(grpPaper);
  cbbPaperType = new TRzComboBox(grpPaper);
  cbbPaperType->setObjectName(QStringLiteral("cbbPaperType"));
  edtPaperWidth = CentimetreEdit(grpPaper, "edtPaperWidth");
  edtPaperHeight = CentimetreEdit(grpPaper, "edtPaperHeight");
  paperGrid->addWidget(Caption(grpPaper, "纸张类型:", cbbPaperType), 0, 0);
  paperGrid->addWidget(cbbPaperType, 0, 1, 1, 4);
  paperGrid->addWidget(Caption(grpPaper, "宽度(厘米):", edtPaperWidth), 1, 0);
  paperGrid->addWidget(edtPaperWidth, 1, 1);
  paperGrid->addWidget(Caption(grpPaper, "高度(厘米):", edtPaperHeight), 1, 3);
  paperGrid->addWidget(edtPaperHeight, 1, 4);
  paperPage->addWidget(grpPaper);

  auto* grpMargin = Group(tabPaper, "grpMargin", "页边距(厘米)");
  auto* marginGrid = PairGrid(grpMargin);
  edtTopMargin = CentimetreEdit(grpMargin, "edtTopMargin");
  edtBottomMargin = CentimetreEdit(grpMargin, "edtBottomMargin");
  edtLeftMargin = CentimetreEdit(grpMargin, "edtLeftMargin");
  edtRightMargin = CentimetreEdit(grpMargin, "edtRightMargin");
  const struct {
    const char* Caption;
    TRzNumericEdit* Edit;
  } margins[] = {{"上:", edtTopMargin}, {"下:", edtBottomMargin}, {"左:", edtLeftMargin}, {"右:", edtRightMargin}};
  for (int i = 0; i < 4; ++i) {
    // i / 2 picks the row and (i % 2) * 3 the column pair: top goes to row 0, columns 0–1; bottom
    // to row 0, columns 3–4; left to row 1, columns 0–1; right to row 1, columns 3–4.
    marginGrid->addWidget(Caption(grpMargin, margins[i].Caption, margins[i].Edit), i / 2, (i % 2) * 3);
    marginGrid->addWidget(margins[i].Edit, i / 2, (i % 2) * 3 + 1);
  }
  paperPage->addWidget(grpMargin);

  auto* grpOrientation = Group(tabPaper, "grpOrientation", "方向");
  auto* orientationRow = new QHBoxLayout(grpOrientation);
  orientationRow->setSpacing(8);
  orientationRow->addSpacing(20);
  AddOrientation(orientationRow, grpOrientation, false, imgPortrait, rbtPortrait);
  orientationRow->addSpacing(50);
  AddOrientation(orientationRow, grpOrientation, true, imgLandscape, rbtLandscape);
  orientationRow->addStretch();
  paperPage->addWidget(grpOrientation);

  chkDirectPrint = new TRzCheckBox(tabPaper);
  chkDirectPrint->setObjectName(QStringLiteral("chkDirectPrint"));
  chkDirectPrint->setText(QStringLiteral("直接打印模式(不提示打印对话框)"));
  paperPage->addWidget(chkDirectPrint);
  paperPage->addStretch();

  // --- 字体颜色 -------------------------------------------------------------
  tabFont = Page(pgcOption, "tabFont", "字体颜色");
  auto* fontGrid = new QGridLayout(tabFont);
  fontGrid->setContentsMargins(12, 12, 12, 12);
  fontGrid->setHorizontalSpacing(6);
  fontGrid->setVerticalSpacing(8);
  // Used only for object names, and must follow the TFontKind order just as kFontRows does.
  const char* const fontNames[fkCount] = {"ReportFont",    "PageHeaderFont",   "PageFooterFont", "TitleHeaderFont",
                                          "TitleDataFont", "DetailHeaderFont", "DetailDataFont", "DetailFooterFont"};
  int row = 0;
  // row normally advances with k, but the extra alternate-row colour row pushes every later font
  // down one row, so fkDetailFooter lands on row 8.
  for (int k = 0; k < fkCount; ++k, ++row) {
    auto* text = new QLabel(tabFont);
    text->setObjectName(QStringLiteral("lbl") + QLatin1String(fontNames[k]));
    text->setFrameShape(QFrame::StyledPanel);
    text->setFrameShadow(QFrame::Sunken);
    text->setAutoFillBackground(true);
    text->setBackgroundRole(QPalette::Base);
    text->setMinimumHeight(22);
    text->setIndent(4);
    auto* button = new QToolButton(tabFont);
    button->setObjectName(QStringLiteral("btn") + QLatin1String(fontNames[k]));
    button->setText(QStringLiteral("..."));
    button->setToolTip(QStringLiteral("字体"));
    button->setFixedSize(24, 22);
    lblFonts[size_t(k)] = text;
    btnFonts[size_t(k)] = button;
    fontGrid->addWidget(Caption(tabFont, kFontRows[k].Caption), row, 0);
    fontGrid->addWidget(text, row, 1);
    fontGrid->addWidget(button, row, 2);
    const auto kind = TFontKind(k);
    // kind is captured by value, so each button still reports its own font after the loop has
    // finished.
    connect(button, &QToolButton::clicked, this, [this, kind] { btnFontClick(kind); });

    TRzColorEdit** color = nullptr;
    const char* colorName = nullptr;
    switch (kind) {
    case fkReport: color = &cbbReportColor, colorName = "cbbReportColor"; break;
    case fkDetailHeader: color = &cbbDetailHeaderColor, colorName = "cbbDetailHeaderColor"; break;
    case fkDetailData: color = &cbbDetailDataColor, colorName = "cbbDetailDataColor"; break;
    case fkDetailFooter: color = &cbbDetailFooterColor, colorName = "cbbDetailFooterColor"; break;
    default: break;
    }
    // Only four kinds have a background colour box; continue still runs the loop increment, so row
    // keeps pace.
    if (!color) continue;
    *color = ColorEdit(tabFont, colorName);
    fontGrid->addWidget(Caption(tabFont, "背景颜色:", *color), row, 3);
    fontGrid->addWidget(*color, row, 4);
    if (kind == fkDetailData) {
      ++row;
      cbbDetailDataSepRowColor = ColorEdit(tabFont, "cbbDetailDataSepRowColor");
      fontGrid->addWidget(Caption(tabFont, "隔 行 色:", cbbDetailDataSepRowColor), row, 3);
      fontGrid->addWidget(cbbDetailDataSepRowColor, row, 4);
    }
  }
  fontGrid->setColumnStretch(1, 1);
  fontGrid->setColumnMinimumWidth(3, 16);
  // After the loop, row is one past the last used row (9), and stretching it pushes all rows to
  // the top of the page.
  fontGrid->setRowStretch(row, 1);

  // --- buttons --------------------------------------------------------------
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(6);
  chkDefault = new TRzCheckBox(panel);
  chkDefault->setObjectName(QStringLiteral("chkDefault"));
  chkDefault->setText(QStringLiteral("设为默认(&D)"));
  // In save-always mode confirming saves anyway, so the checkbox would have nothing to choose.
  chkDefault->setVisible(!aSaveAlways);
  bottom->addWidget(chkDefault);
  bottom->addStretch();
  btnRestore = ky::AddButton(bottom, QStringLiteral("还原初始值(&R)"), "btnRestore");
  btnRestore->setFixedWidth(100);
  btnOK = ky::AddButton(bottom, QStringLiteral("确定(&O)"), "btnOK");
  btnCancel = ky::AddButton(bottom, QStringLiteral("取消(&C)"), "btnCancel");
  btnHelp = ky::AddButton(bottom, QStringLiteral("帮助(&H)"), "btnHelp");
  column->addLayout(bottom);
  outer->addWidget(panel);
  // Without this, whichever push button has focus would take Enter; this way Enter always means
  // OK.
  for (QPushButton* b : {btnRestore, btnOK, btnCancel, btnHelp}) b->setAutoDefault(false);
  btnOK->setDefault(true);

  // Choices made by the user only: the dialog's own filling is told apart by FFilling.
  connect(cbbPaperType, &QComboBox::currentIndexChanged, this, [this] { cbbPaperTypeChange(); });
  // In an exclusive pair a click toggles both radio buttons, so listening to one of them gives
  // exactly one call per change.
  connect(rbtLandscape, &QRadioButton::toggled, this, [this] { rbtOrientationClick(); });
  // Typed sizes only: the edits' own reformatting ("21" to "21.00") is no new size.
  for (TRzNumericEdit* e : {edtPaperWidth, edtPaperHeight})
    connect(e, &QLineEdit::textEdited, this, [this] { edtPaperSizeChange(); });
  connect(btnRestore, &QPushButton::clicked, this, [this] { btnRestoreClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [this] { KyShowHelp(HelpKeyword); });
}

void TfrmPrintConfig::SetFontAsker(FontAsker aAsker) { gFontAsker = aAsker ? aAsker : AskWithFontDialog; }

std::vector<TfrmPrintConfig::TPaperInfo> TfrmPrintConfig::PaperList() {
  // The user-defined paper must stay at index 0: ShowPaperSize, rbtOrientationClick and
  // edtPaperSizeChange all treat index 0 as "custom".
  std::vector<TPaperInfo> papers{{QStringLiteral("自定义大小"), ky::kUserPaperType, 0, 0}};
  QPrinterInfo printer = QPrinterInfo::defaultPrinter();
  // Falls back to the first installed printer when no default is set.
  if (printer.isNull() && !QPrinterInfo::availablePrinters().isEmpty()) printer = QPrinterInfo::availablePrinters().first();
  QList<QPageSize> sizes;
  if (!printer.isNull()) sizes = printer.supportedPageSizes();
  if (sizes.isEmpty())
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
      if (id != int(QPageSize::Custom)) sizes.append(QPageSize(QPageSize::PageSizeId(id)));
  // Seeded with the user-defined number so that a printer size sharing it is dropped rather than
  // taken for the custom paper.
  std::set<int> numbers{ky::kUserPaperType};
  for (const QPageSize& size : sizes) {
    // A size without a number of its own cannot be told apart from the
    // user-defined paper by the number the options keep.
    const int number = size.windowsId();
    // Sizes with no number, and any number already seen, are skipped; the first size with a given
    // number wins.
    if (number <= 0 || !numbers.insert(number).second) continue;
    const QSizeF mm = size.size(QPageSize::Millimeter);
    // Stored upright with the shorter side as the width, whatever way the driver reports it;
    // ShowPaperSize turns the sheet later.
    papers.push_back({size.name(), number, RoundCm(std::min(mm.width(), mm.height())),
                      RoundCm(std::max(mm.width(), mm.height()))});
  }
  return papers;
}

QString TfrmPrintConfig::InitErrorMessage() const { return QStringLiteral("初始化打印选项窗体出错！"); }

QString TfrmPrintConfig::Init() {
  QString error = TfrmBase::Init();
  if (error.isEmpty()) {
    try {
      // The base made every input read-only; here each is the user's to change.
      for (QWidget* w : findChildren<QWidget*>())
        if (ky::IsInputControl(w)) ky::SetControlReadOnly(w, false);
      // Clearing and refilling the combo box fires currentIndexChanged, which FFilling keeps away
      // from cbbPaperTypeChange.
      FFilling = true;
      FPapers = PaperList();
      cbbPaperType->clear();
      for (const TPaperInfo& p : FPapers) cbbPaperType->AddItemValue(p.Name, QString::number(p.Number));
      FFilling = false;
      // Runs after FPapers is built, because ShowOptions looks the stored paper number up in it.
      ShowOptions(PrintOptions);
      chkDefault->setChecked(false);
      pgcOption->setCurrentIndex(0);
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
    // Also reached after an exception, which may have left the flag set partway through the fill.
    FFilling = false;
  }
  if (!error.isEmpty()) StartInitFailure(error);
  return error;
}

// Built on every call, pairing each colour box with its option member; the boxes exist only once
// the constructor has run.
std::vector<TfrmPrintConfig::ColorBox> TfrmPrintConfig::ColorBoxes() const {
  return {{cbbReportColor, &TPrintOptionInfo::ReportColor},
          {cbbDetailHeaderColor, &TPrintOptionInfo::DetailHeaderColor},
          {cbbDetailDataColor, &TPrintOptionInfo::DetailDataColor},
          {cbbDetailDataSepRowColor, &TPrintOptionInfo::AlternateRowColor},
          {cbbDetailFooterColor, &TPrintOptionInfo::DetailFooterColor}};
}

void TfrmPrintConfig::ShowOptions(const TPrintOptionInfo& aOptions) {
  FFilling = true;
  const auto paper = std::find_if(FPapers.begin(), FPapers.end(),
                                  [&](const TPaperInfo& p) { return p.Number == aOptions.PaperType; });
  // A paper number that is not in the list shows as the user-defined paper, and the stored sizes
  // are still shown below.
  cbbPaperType->setCurrentIndex(paper == FPapers.end() ? 0 : int(paper - FPapers.begin()));
  (aOptions.Orientation == 1 ? rbtLandscape : rbtPortrait)->setChecked(true);
  // The fields take no sign: a negative value handed in shows as 0.
  const std::pair<TRzNumericEdit*, double> sizes[] = {
      {edtPaperWidth, aOptions.PaperWidth},   {edtPaperHeight, aOptions.PaperHeight},
      {edtTopMargin, aOptions.TopMargin},     {edtBottomMargin, aOptions.BottomMargin},
      {edtLeftMargin, aOptions.LeftMargin},   {edtRightMargin, aOptions.RightMargin}};
  // NaN and infinity are shown as 0, as a negative value is.
  for (const auto& [edit, value] : sizes) edit->SetValue(std::isfinite(value) ? std::max(0.0, value) : 0.0);
  chkDirectPrint->setChecked(aOptions.DirectPrint);
  for (int k = 0; k < fkCount; ++k) {
    // FFonts holds the working copies; the labels only display them, and ReadOptions reads from
    // FFonts.
    FFonts[size_t(k)] = aOptions.*kFontRows[k].Member;
    ShowFont(TFontKind(k));
  }
  for (const ColorBox& box : ColorBoxes()) {
    // Remembers the original optional value so that ReadOptions can hand it to ToTColor next to
    // whatever the box then shows.
    FShownColors.*box.Member = aOptions.*box.Member;
    // An empty option is shown as an invalid QColor.
    box.Edit->SetSelectedColor(aOptions.*box.Member ? ky::ToQColor(*(aOptions.*box.Member)) : QColor());
  }
  FFilling = false;
}

void TfrmPrintConfig::ShowFont(TFontKind aKind) {
  const TKyFont& font = FFonts[size_t(aKind)];
  QLabel* text = lblFonts[size_t(aKind)];
  text->setText(ky::FontText(font));
  // The face and styles of the font at the dialog's size: a 20-point title
  // font would not fit its row.
  QFont shown = ky::ToQFont(font);
  // A fixed 9 points regardless of the real size; the description text still states the real size.
  shown.setPointSize(9);
  text->setFont(shown);
  // On its Base background a label writes in the Text role.
  QPalette pal = text->palette();
  pal.setColor(text->foregroundRole(), ky::FontColor(font));
  text->setPalette(pal);
}

bool TfrmPrintConfig::Landscape() const { return rbtLandscape->isChecked(); }

void TfrmPrintConfig::ShowPaperSize(int aIndex) {
  // Index 0 (user-defined) keeps whatever sizes are in the fields, and -1 or any index past the
  // list is ignored.
  if (aIndex <= 0 || aIndex >= int(FPapers.size())) return;
  const TPaperInfo& paper = FPapers[size_t(aIndex)];
  // The previous flag is restored rather than cleared, so a caller that was already filling stays
  // protected.
  const bool filling = FFilling;
  FFilling = true;
  // In landscape the sides swap: A4 stored as 21.00 × 29.70 shows width 29.70 and height 21.00.
  edtPaperWidth->SetValue(Landscape() ? paper.Height : paper.Width);
  edtPaperHeight->SetValue(Landscape() ? paper.Width : paper.Height);
  FFilling = filling;
}

void TfrmPrintConfig::cbbPaperTypeChange() {
  if (FFilling) return;
  ShowPaperSize(cbbPaperType->currentIndex());
}

void TfrmPrintConfig::rbtOrientationClick() {
  if (FFilling) return;
  // A listed paper is recomputed from its upright size; only the custom paper needs its fields
  // swapped.
  if (cbbPaperType->currentIndex() > 0) {
    ShowPaperSize(cbbPaperType->currentIndex());
    return;
  }
  // A user-defined sheet is turned: its sides change places.
  FFilling = true;
  // The field texts are swapped exactly as shown, so no value is reformatted or rounded on the
  // way.
  const QString width = edtPaperWidth->text();
  edtPaperWidth->setText(edtPaperHeight->text());
  edtPaperHeight->setText(width);
  FFilling = false;
}

void TfrmPrintConfig::edtPaperSizeChange() {
  if (FFilling) return;
  FFilling = true;
  // Typing a size means the sheet is no longer the listed paper; FFilling stops cbbPaperTypeChange
  // from reacting to this switch.
  cbbPaperType->setCurrentIndex(0);
  FFilling = false;
}

void TfrmPrintConfig::btnFontClick(TFontKind aKind) {
  TKyFont& font = FFonts[size_t(aKind)];
  QFont chosen = ky::ToQFont(font);
  const QColor before = ky::FontColor(font);
  QColor color = before;
  // A cancelled dialog leaves the stored font unchanged.
  if (!gFontAsker(chosen, color, this)) return;
  // An untouched colour keeps its text: "clWindowText" follows the desktop.
  const std::string colorText =
      !color.isValid() || color.rgb() == before.rgb() ? font.Color : ky::ColorToString(ky::ToTColor(color));
  // The font is rebuilt from the chosen QFont together with the colour text chosen above.
  font = ky::ToKyFont(chosen, colorText);
  ShowFont(aKind);
}

void TfrmPrintConfig::btnRestoreClick() {
  try {
    // Reset values for everything, with the paper number then adjusted to the current list.
    TPrintOptionInfo initial = ky::InitialPrintOptions();
    // The printer's "A4" whatever number its driver gives it.
    const auto a4 = std::find_if(FPapers.begin(), FPapers.end(),
                                 [](const TPaperInfo& p) { return p.Name == QLatin1String("A4"); });
    // When the list has no paper named A4, the paper number from the initial options is kept.
    if (a4 != FPapers.end()) initial.PaperType = a4->Number;
    ShowOptions(initial);
  } catch (const std::exception& e) {
    // ShowOptions may throw while FFilling is still set; it is cleared here so the handlers work
    // again.
    FFilling = false;
    KyMessageError("还原打印选项初始值出错！", e.what());
  }
}

void TfrmPrintConfig::ReadOptions(TPrintOptionInfo& aOptions) const {
  const int paper = cbbPaperType->currentIndex();
  // With no valid selection the options fall back to the user-defined paper number.
  aOptions.PaperType = paper >= 0 && paper < int(FPapers.size()) ? FPapers[size_t(paper)].Number : ky::kUserPaperType;
  aOptions.PaperWidth = edtPaperWidth->Value();
  aOptions.PaperHeight = edtPaperHeight->Value();
  aOptions.Orientation = Landscape() ? 1 : 0;
  aOptions.TopMargin = edtTopMargin->Value();
  aOptions.BottomMargin = edtBottomMargin->Value();
  aOptions.LeftMargin = edtLeftMargin->Value();
  aOptions.RightMargin = edtRightMargin->Value();
  aOptions.DirectPrint = chkDirectPrint->isChecked();
  for (int k = 0; k < fkCount; ++k) aOptions.*kFontRows[k].Member = FFonts[size_t(k)];
  for (const ColorBox& box : ColorBoxes())
    aOptions.*box.Member = ky::ToTColor(box.Edit->SelectedColor(), FShownColors.*box.Member);
}

void TfrmPrintConfig::btnOKClick() {
  // Starting from PrintOptions keeps any option the dialog does not show.
  TPrintOptionInfo options = PrintOptions;
  ReadOptions(options);
  // Compared in whole hundredths: with a 29.70 height, margins of 14.85 + 14.85 give 2970 ≥ 2970
  // and are rejected.
  if (Hundredths(options.TopMargin) + Hundredths(options.BottomMargin) >= Hundredths(options.PaperHeight)) {
    KyMessageInformation("上下边距之和必须小于纸张高度！");
    pgcOption->setCurrentWidget(tabPaper);
    edtTopMargin->setFocus();
    return;
  }
  if (Hundredths(options.LeftMargin) + Hundredths(options.RightMargin) >= Hundredths(options.PaperWidth)) {
    KyMessageInformation("左右边距之和必须小于纸张宽度！");
    pgcOption->setCurrentWidget(tabPaper);
    edtLeftMargin->setFocus();
    return;
  }
  // The preset message is what gets reported when no configuration is loaded; otherwise
  // SavePrintOptions supplies its own error text on failure.
  if (FSaveAlways || chkDefault->isChecked()) {
    std::string error = "系统配置信息尚未加载！";
    if (!gKySysConfig || ky::SavePrintOptions(*gKySysConfig, options, error) != 0) {
      KyMessageError("保存打印选项配置信息出错！", error);
      return;
    }
  }
  // PrintOptions is only updated after the checks, and the save if one was needed, have succeeded.
  PrintOptions = options;
  accept();
}

int LoadPrintConfig(bool aSaveAlways, TPrintOptionInfo& aOptions) {
  // make gives the new dialog the caller's options; confirmed copies the result back only when the
  // dialog was accepted.
  auto make = [&] {
    auto dialog = std::make_unique<TfrmPrintConfig>(aSaveAlways);
    dialog->PrintOptions = aOptions;
    return dialog;
  };
  auto confirmed = [&](TfrmPrintConfig& aDialog) {
    if (aDialog.result() != QDialog::Accepted) return -1;
    aOptions = aDialog.PrintOptions;
    return 0;
  };
  std::string error;
  // A negative return means cancellation or a load failure; an error is shown only when error text
  // was set.
  const int rc = ky::RunModal(frmPrintConfig, "%s", error, make, confirmed);
  if (rc < 0 && !error.empty()) KyMessageError(ky::Format("加载%s窗体出错！", "打印选项"), error);
  return rc;
}
