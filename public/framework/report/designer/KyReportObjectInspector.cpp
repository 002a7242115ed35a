/*
 * Shows the properties of the object or band selected on the design surface, and writes each edit
 * straight back into it. Every editor is one row of a form, tagged with the kinds of selection it
 * belongs to, and ShowRows hides the rows that do not fit. ShowObject keeps the band and object
 * pointers it is given and fills the editors while FFilling is set, so their change signals do not
 * write back. Each editor's signal calls Store with the part it edits, which changes that part of
 * the kept object in place and emits Changed. The pointers are written through later, so they must
 * stay valid as long as they are shown.
 */
#include "KyReportObjectInspector.h"

#include "KyQtText.h"
#include "KyReportDesignSurface.h"
#include "KySysPath.h"
#include "RzColorEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include <cmath>

namespace {

// These are bit flags: a row tagged rkObject shows for any of the three object kinds.
enum TRowKind { rkMemo = 1, rkPicture = 2, rkLine = 4, rkBand = 8, rkObject = rkMemo | rkPicture | rkLine };

// This sets the object name and returns the same pointer with its own type, so the widget can be
// created, named and assigned in one expression.
template <class W> W* Named(W* aWidget, const char* aName) {
  aWidget->setObjectName(QString::fromLatin1(aName));
  return aWidget;
}

// The item texts are UTF-8, and their order fixes the index that Store casts back to an enum.
QComboBox* Choice(QWidget* aParent, const char* aName, std::initializer_list<const char*> aItems) {
  auto* box = Named(new QComboBox(aParent), aName);
  for (const char* item : aItems) box->addItem(QString::fromUtf8(item));
  return box;
}

// The combo boxes list the alignments in the order of TKyHAlign / TKyVAlign.
constexpr const char* kHAligns[] = {"左对齐", "右对齐", "居中"};
constexpr const char* kVAligns[] = {"顶端", "底端", "居中"};

} // namespace

namespace ky {

QDoubleSpinBox* ReportObjectInspector::Number(const char* aName, double aMin, double aMax) {
  auto* edit = Named(new QDoubleSpinBox(this), aName);
  edit->setRange(aMin, aMax);
  edit->setDecimals(2);
  // With keyboard tracking on, each keystroke emits valueChanged, so the object follows the value
  // while it is typed.
  edit->setKeyboardTracking(true);
  return edit;
}

void ReportObjectInspector::AddRow(const QString& aCaption, QWidget* aField) { FForm->addRow(aCaption, aField); }

ReportObjectInspector::ReportObjectInspector(QWidget* aParent) : QWidget(aParent) {
  setObjectName(QStringLiteral("pnlInspector"));
  FForm = new QFormLayout(this);
  FForm->setContentsMargins(6, 6, 6, 6);
  FForm->setSpacing(5);
  FForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

  lblKind = Named(new QLabel(this), "lblKind");
  QFont bold = lblKind->font();
  bold.setBold(true);
  lblKind->setFont(bold);
  edtName = Named(new QLineEdit(this), "edtName");
  edtLeft = Number("edtLeft", -100000, 100000);
  edtTop = Number("edtTop", -100000, 100000);
  edtWidth = Number("edtWidth", -100000, 100000);
  edtHeight = Number("edtHeight", -100000, 100000);
  memText = Named(new QPlainTextEdit(this), "memText");
  memText->setMinimumHeight(70);
  memText->setMaximumHeight(110);
  lstNames = Named(new QListWidget(this), "lstNames");
  lstNames->setMaximumHeight(110);
  lstNames->setToolTip(QStringLiteral("双击插入到文本中"));
  cbbHAlign = Choice(this, "cbbHAlign", {kHAligns[0], kHAligns[1], kHAligns[2]});
  cbbVAlign = Choice(this, "cbbVAlign", {kVAligns[0], kVAligns[1], kVAligns[2]});
  chkWordWrap = Named(new QCheckBox(QStringLiteral("自动换行"), this), "chkWordWrap");
  chkStretch = Named(new QCheckBox(QStringLiteral("自动伸展"), this), "chkStretch");
  cbbFillColor = Named(new TRzColorEdit(this), "cbbFillColor");
  auto* frames = new QWidget(this);
  auto* frameRow = new QHBoxLayout(frames);
  frameRow->setContentsMargins(0, 0, 0, 0);
  chkFrameLeft = Named(new QCheckBox(QStringLiteral("左"), frames), "chkFrameLeft");
  chkFrameTop = Named(new QCheckBox(QStringLiteral("上"), frames), "chkFrameTop");
  chkFrameRight = Named(new QCheckBox(QStringLiteral("右"), frames), "chkFrameRight");
  chkFrameBottom = Named(new QCheckBox(QStringLiteral("下"), frames), "chkFrameBottom");
  for (QCheckBox* c : {chkFrameLeft, chkFrameTop, chkFrameRight, chkFrameBottom}) frameRow->addWidget(c);
  frameRow->addStretch();
  edtFrameWidth = Number("edtFrameWidth", 0, 100);
  cbbFormatKind = Choice(this, "cbbFormatKind", {"无", "数字", "日期时间"});
  edtFormatMask = Named(new QLineEdit(this), "edtFormatMask");
  edtFormatMask->setPlaceholderText(QStringLiteral(",0.00 或 yyyy-MM-dd"));
  edtHighlight = Named(new QLineEdit(this), "edtHighlight");
  edtHighlight->setPlaceholderText(QStringLiteral("<Line#> mod 2"));
  cbbHighlightColor = Named(new TRzColorEdit(this), "cbbHighlightColor");
  cbbPictureFile = Named(new QComboBox(this), "cbbPictureFile");
  edtLineWidth = Number("edtLineWidth", 0, 100);
  cbbLineColor = Named(new TRzColorEdit(this), "cbbLineColor");
  cbbLineColor->SetShowDefaultColor(false);
  edtBandHeight = Number("edtBandHeight", 0, 100000);

  // Each widget's kind mask is kept in FRows next to it, so ShowRows can look the row up again by
  // widget.
  const std::pair<const char*, std::pair<QWidget*, int>> rows[] = {
      {"", {lblKind, rkObject | rkBand}},
      {"名称:", {edtName, rkObject}},
      {"左:", {edtLeft, rkObject}},
      {"上:", {edtTop, rkObject}},
      {"宽:", {edtWidth, rkObject}},
      {"高:", {edtHeight, rkObject}},
      {"文本:", {memText, rkMemo}},
      {"变量/字段:", {lstNames, rkMemo}},
      {"水平对齐:", {cbbHAlign, rkMemo}},
      {"垂直对齐:", {cbbVAlign, rkMemo}},
      {"", {chkWordWrap, rkMemo}},
      {"", {chkStretch, rkMemo}},
      {"填充颜色:", {cbbFillColor, rkMemo}},
      {"边框:", {frames, rkMemo}},
      {"边框宽度:", {edtFrameWidth, rkMemo}},
      {"显示格式:", {cbbFormatKind, rkMemo}},
      {"格式:", {edtFormatMask, rkMemo}},
      {"高亮条件:", {edtHighlight, rkMemo}},
      {"高亮颜色:", {cbbHighlightColor, rkMemo}},
      {"图片文件:", {cbbPictureFile, rkPicture}},
      {"线宽:", {edtLineWidth, rkLine}},
      {"线条颜色:", {cbbLineColor, rkLine}},
      {"区域高度:", {edtBandHeight, rkBand}},
  };
  for (const auto& [caption, row] : rows) {
    AddRow(QString::fromUtf8(caption), row.first);
    FRows.push_back(row);
  }

  // Each editor writes its own property only: a value the editor shows
  // rounded (a position of 37.795 pixels) stays as it is until it is edited.
  auto store = [this](TPart aPart) {
    // One lambda is made for each part, so each editor stores only its own part.
    return [this, aPart] {
      if (!FFilling) Store(aPart);
    };
  };
  connect(edtName, &QLineEdit::textEdited, this, store(ptName));
  connect(edtLeft, &QDoubleSpinBox::valueChanged, this, store(ptLeft));
  connect(edtTop, &QDoubleSpinBox::valueChanged, this, store(ptTop));
  connect(edtWidth, &QDoubleSpinBox::valueChanged, this, store(ptWidth));
  connect(edtHeight, &QDoubleSpinBox::valueChanged, this, store(ptHeight));
  for (QCheckBox* c : {chkFrameLeft, chkFrameTop, chkFrameRight, chkFrameBottom})
    connect(c, &QCheckBox::toggled, this, store(ptFrame));
  connect(edtFrameWidth, &QDoubleSpinBox::valueChanged, this, store(ptFrame));
  for (QLineEdit* e : {edtFormatMask, edtHighlight}) connect(e, &QLineEdit::textEdited, this, store(ptOther));
  for (QDoubleSpinBox* e : {edtLineWidth, edtBandHeight}) connect(e, &QDoubleSpinBox::valueChanged, this, store(ptOther));
  // textChanged also fires on insertPlainText, so a name inserted from the list is stored too.
  connect(memText, &QPlainTextEdit::textChanged, this, store(ptOther));
  for (QComboBox* c : {cbbHAlign, cbbVAlign, cbbFormatKind, cbbPictureFile})
    connect(c, &QComboBox::currentIndexChanged, this, store(ptOther));
  for (QCheckBox* c : {chkWordWrap, chkStretch}) connect(c, &QCheckBox::toggled, this, store(ptOther));
  for (TRzColorEdit* c : {cbbFillColor, cbbHighlightColor, cbbLineColor})
    connect(c, &TRzColorEdit::SelectedColorChanged, this, store(ptOther));
  connect(lstNames, &QListWidget::itemDoubleClicked, this, &ReportObjectInspector::InsertName);
  ShowObject(nullptr, nullptr);
}

void ReportObjectInspector::SetNames(const QStringList& aVariables, const QStringList& aFields,
                                     const QString& aDataSet) {
  lstNames->clear();
  for (const QString& v : aVariables) {
    auto* item = new QListWidgetItem(v, lstNames);
    // A variable is inserted as "[name]". A field of data set Q named Amount is listed as
    // "Q.Amount" and inserted as [<Q."Amount">].
    item->setData(Qt::UserRole, QStringLiteral("[%1]").arg(v));
  }
  for (const QString& f : aFields) {
    auto* item = new QListWidgetItem(aDataSet + QLatin1Char('.') + f, lstNames);
    item->setData(Qt::UserRole, QStringLiteral("[<%1.\"%2\">]").arg(aDataSet, f));
  }
}

void ReportObjectInspector::InsertName(QListWidgetItem* aItem) {
  // Names can only be inserted while a text cell is selected. The text goes in at the cursor, not
  // at the end.
  if (!aItem || !std::get_if<TKyReportMemo>(FObject)) return;
  memText->insertPlainText(aItem->data(Qt::UserRole).toString());
  memText->setFocus();
}

void ReportObjectInspector::FillPictures() {
  cbbPictureFile->clear();
  // The empty first item stands for no file.
  cbbPictureFile->addItem(QString());
  // Only the pictures of the report's picture directory can be chosen.
  const QString dir = Q(KyGetResPath());
  QStringList files;
  // Both cases of the extension are matched, and subdirectories are searched. A file at
  // dir/logos/a.png is listed as "logos/a.png", relative to the picture directory.
  QDirIterator it(dir, {QStringLiteral("*.png"), QStringLiteral("*.PNG")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(dir).relativeFilePath(it.next());
  files.sort();
  cbbPictureFile->addItems(files);
}

void ReportObjectInspector::ShowRows() {
  int kind = 0;
  if (std::get_if<TKyReportMemo>(FObject)) kind = rkMemo;
  else if (std::get_if<TKyReportPicture>(FObject)) kind = rkPicture;
  else if (std::get_if<TKyReportLine>(FObject)) kind = rkLine;
  else if (FBand) kind = rkBand;
  // With nothing selected the kind is 0 and every row is hidden; ShowObject then shows the caption
  // row again by itself.
  for (const auto& [widget, kinds] : FRows) FForm->setRowVisible(widget, (kinds & kind) != 0);
}

void ReportObjectInspector::ShowObject(TKyReportBand* aBand, TKyReportObject* aObject) {
  FBand = aBand;
  FObject = aObject;
  FFilling = true;
  ShowRows();
  if (aObject) {
    const QRectF& r = ReportObjectRect(*aObject);
    edtLeft->setValue(r.left());
    edtTop->setValue(r.top());
    edtWidth->setValue(r.width());
    edtHeight->setValue(r.height());
  }
  if (auto* m = std::get_if<TKyReportMemo>(aObject)) {
    lblKind->setText(QStringLiteral("文本"));
    edtName->setText(m->Name);
    // Setting the text only when it differs keeps the cursor and the editor's undo history while
    // the user types, since each keystroke stores the text and can lead back here.
    if (memText->toPlainText() != m->Text) memText->setPlainText(m->Text);
    cbbHAlign->setCurrentIndex(int(m->HAlign));
    cbbVAlign->setCurrentIndex(int(m->VAlign));
    chkWordWrap->setChecked(m->WordWrap);
    chkStretch->setChecked(m->Stretch);
    cbbFillColor->SetSelectedColor(m->FillColor);
    const std::pair<QCheckBox*, const TKyReportFrameLine*> sides[] = {
        {chkFrameLeft, &m->FrameLeft}, {chkFrameTop, &m->FrameTop}, {chkFrameRight, &m->FrameRight},
        {chkFrameBottom, &m->FrameBottom}};
    // The frame width shown is that of the last visible side, in the order left, top, right,
    // bottom. When no side is visible it is 1.
    double width = 1;
    for (const auto& [box, line] : sides) {
      box->setChecked(line->Visible);
      if (line->Visible) width = line->Width;
    }
    edtFrameWidth->setValue(width);
    cbbFormatKind->setCurrentIndex(int(m->DisplayFormat.Kind));
    edtFormatMask->setText(m->DisplayFormat.Mask);
    edtHighlight->setText(m->HighlightCondition);
    cbbHighlightColor->SetSelectedColor(m->HighlightColor);
  } else if (auto* p = std::get_if<TKyReportPicture>(aObject)) {
    lblKind->setText(QStringLiteral("图片"));
    edtName->setText(p->Name);
    FillPictures();
    int index = cbbPictureFile->findText(p->FileName);
    // A file name not found in the directory is still added to the list, so choosing other fields
    // does not replace it with the empty item.
    if (index < 0 && !p->FileName.isEmpty()) {
      cbbPictureFile->addItem(p->FileName);
      index = cbbPictureFile->count() - 1;
    }
    // An empty file name selects the empty first item.
    cbbPictureFile->setCurrentIndex(std::max(0, index));
  } else if (auto* l = std::get_if<TKyReportLine>(aObject)) {
    lblKind->setText(QStringLiteral("线条"));
    edtName->setText(l->Name);
    edtLineWidth->setValue(l->Width);
    cbbLineColor->SetSelectedColor(l->Color);
  } else if (aBand) {
    lblKind->setText(BandCaption(aBand->Kind));
    edtBandHeight->setValue(aBand->Height);
  } else {
    lblKind->setText(QStringLiteral("(未选择)"));
    FForm->setRowVisible(lblKind, true);
  }
  // With neither a band nor an object, the whole panel is disabled.
  setEnabled(aBand || aObject);
  FFilling = false;
}

void ReportObjectInspector::Store(TPart aPart) {
  // Width and height are set without moving the left and top edges.
  if (FObject) {
    QRectF& rect = ReportObjectRect(*FObject);
    switch (aPart) {
    case ptLeft: rect.moveLeft(edtLeft->value()); break;
    case ptTop: rect.moveTop(edtTop->value()); break;
    case ptWidth: rect.setWidth(edtWidth->value()); break;
    case ptHeight: rect.setHeight(edtHeight->value()); break;
    default: break;
    }
  }
  // Surrounding spaces are dropped from the name.
  if (FObject && aPart == ptName) std::visit([this](auto& aItem) { aItem.Name = edtName->text().trimmed(); }, *FObject);
  if (auto* m = std::get_if<TKyReportMemo>(FObject); m && aPart == ptFrame) {
    const std::pair<QCheckBox*, TKyReportFrameLine*> sides[] = {
        {chkFrameLeft, &m->FrameLeft}, {chkFrameTop, &m->FrameTop}, {chkFrameRight, &m->FrameRight},
        {chkFrameBottom, &m->FrameBottom}};
    // The one width in the editor is given to all four sides, visible or not.
    for (const auto& [box, line] : sides) {
      line->Visible = box->isChecked();
      line->Width = edtFrameWidth->value();
    }
  }
  // Parts other than ptOther stop here, so a value that another editor shows rounded is not
  // written back by this edit.
  if (aPart != ptOther) {
    emit Changed();
    return;
  }
  // Every cell property is written from its editor at once, whichever of them changed.
  if (auto* m = std::get_if<TKyReportMemo>(FObject)) {
    m->Text = memText->toPlainText();
    m->HAlign = TKyHAlign(cbbHAlign->currentIndex());
    m->VAlign = TKyVAlign(cbbVAlign->currentIndex());
    m->WordWrap = chkWordWrap->isChecked();
    m->Stretch = chkStretch->isChecked();
    m->FillColor = cbbFillColor->SelectedColor();
    m->DisplayFormat.Kind = TKyDisplayKind(cbbFormatKind->currentIndex());
    m->DisplayFormat.Mask = edtFormatMask->text();
    m->HighlightCondition = edtHighlight->text();
    m->HighlightColor = cbbHighlightColor->SelectedColor();
  } else if (auto* p = std::get_if<TKyReportPicture>(FObject)) {
    const QString file = cbbPictureFile->currentText();
    if (file != p->FileName) {
      p->FileName = file;
      p->Png.clear(); // a file chosen replaces the picture kept in the template
    }
  } else if (auto* l = std::get_if<TKyReportLine>(FObject)) {
    // The width only once edited: the editor shows one decimal.
    if (std::abs(l->Width - edtLineWidth->value()) >= 0.05) l->Width = edtLineWidth->value();
    // An invalid color from the editor leaves the line's color as it was.
    if (cbbLineColor->SelectedColor().isValid()) l->Color = cbbLineColor->SelectedColor();
  } else if (FBand) {
    // As with the line width, a height of 40.123 shown as 40.12 is kept unless the height editor
    // itself is changed by 0.05 or more.
    if (std::abs(FBand->Height - edtBandHeight->value()) >= 0.05) FBand->Height = edtBandHeight->value();
  }
  emit Changed();
}

} // namespace ky
