/*
 * A non-editable combo box of colour swatches: an optional default row at index 0, the sixteen
 * named colours, any custom colours, and a last "自定义..." row that opens a colour asker instead of
 * being selected. Real colours sit in the item data, while the default and custom rows carry no
 * colour and are marked by their own roles. FLast remembers the last real choice so that a
 * cancelled asker can restore it. SelectedColorChanged reports selection changes.
 */
#include "RzColorEdit.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

#include <utility>

namespace {

// The sixteen named colours of the forms, in the order users know them.
const std::pair<const char*, QRgb> kNamedColors[] = {
    {"黑色", 0x000000}, {"栗色", 0x800000}, {"绿色", 0x008000}, {"橄榄色", 0x808000},
    {"藏青色", 0x000080}, {"紫色", 0x800080}, {"蓝绿色", 0x008080}, {"灰色", 0x808080},
    {"银色", 0xC0C0C0}, {"红色", 0xFF0000}, {"酸橙色", 0x00FF00}, {"黄色", 0xFFFF00},
    {"蓝色", 0x0000FF}, {"紫红色", 0xFF00FF}, {"浅绿色", 0x00FFFF}, {"白色", 0xFFFFFF},
};

// Marks the entries that are no colour.
enum { kDefaultRole = Qt::UserRole + 1, kCustomRole };

QIcon Swatch(const QColor& aColor) {
  QPixmap pixmap(16, 12);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(Qt::gray);
  // An invalid colour, the default row's, is drawn as a hatched box.
  p.setBrush(aColor.isValid() ? QBrush(aColor) : QBrush(Qt::white, Qt::BDiagPattern));
  p.drawRect(0, 0, 15, 11);
  return QIcon(pixmap);
}

QColor AskWithDialog(const QColor& aInitial, QWidget* aParent) {
  return QColorDialog::getColor(aInitial.isValid() ? aInitial : QColor(Qt::white), aParent, QStringLiteral("颜色"));
}

// Replaceable through SetColorAsker; a null asker restores the dialog.
TRzColorEdit::ColorAsker gAsker = AskWithDialog;

} // namespace

TRzColorEdit::TRzColorEdit(QWidget* aParent) : QComboBox(aParent) {
  setEditable(false);
  Rebuild();
  connect(this, &QComboBox::activated, this, &TRzColorEdit::Chosen);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int aIndex) {
    if (itemData(aIndex, kCustomRole).toBool()) return; // "自定义..." asks first
    FLast = aIndex;
    emit SelectedColorChanged(SelectedColor());
  });
}

void TRzColorEdit::SetColorAsker(ColorAsker aAsker) { gAsker = aAsker ? aAsker : AskWithDialog; }

void TRzColorEdit::Rebuild() {
  // The current colour is kept across the rebuild. The blocker lasts to the end, so
  // SetSelectedColor's index change is silent too, and an invalid colour lands on the default row
  // when shown, otherwise on no row.
  const QColor keep = count() ? SelectedColor() : QColor();
  const QSignalBlocker block(this);
  clear();
  if (FShowDefault) {
    addItem(Swatch(QColor()), QStringLiteral("默认"));
    setItemData(0, true, kDefaultRole);
  }
  for (const auto& [name, rgb] : kNamedColors) addItem(Swatch(QColor(rgb)), QString::fromUtf8(name), QColor(rgb));
  addItem(QStringLiteral("自定义..."));
  setItemData(count() - 1, true, kCustomRole);
  FLast = -1;
  SetSelectedColor(keep);
}

void TRzColorEdit::SetShowDefaultColor(bool a) {
  if (FShowDefault == a) return;
  FShowDefault = a;
  Rebuild();
}

QColor TRzColorEdit::SelectedColor() const {
  const int i = currentIndex();
  if (i < 0 || itemData(i, kDefaultRole).toBool() || itemData(i, kCustomRole).toBool()) return QColor();
  return itemData(i).value<QColor>();
}

int TRzColorEdit::IndexOf(const QColor& aColor) const {
  for (int i = 0; i < count(); ++i) {
    const QVariant v = itemData(i);
    // Rows without colour data, the default and custom rows, are skipped, and alpha is ignored in
    // the comparison.
    if (v.isValid() && v.value<QColor>().rgb() == aColor.rgb()) return i;
  }
  return -1;
}

// A custom colour goes just before "自定义...", named by its hex code.
int TRzColorEdit::AddCustom(const QColor& aColor) {
  // With the default row shown there are 18 rows, so the first custom colour goes in at 17 and
  // moves "自定义..." to 18.
  const int at = count() - 1;
  insertItem(at, Swatch(aColor), aColor.name(QColor::HexRgb).toUpper(), aColor);
  return at;
}

void TRzColorEdit::SetSelectedColor(const QColor& aColor) {
  int index = -1;
  if (!aColor.isValid()) index = FShowDefault ? 0 : -1;
  else if ((index = IndexOf(aColor)) < 0) {
    // Blocked so the insertion itself reports no index change; setCurrentIndex below then does.
    const QSignalBlocker block(this);
    index = AddCustom(aColor);
  }
  setCurrentIndex(index);
  FLast = index;
}

void TRzColorEdit::Chosen(int aIndex) {
  if (!itemData(aIndex, kCustomRole).toBool()) return;
  // The asker starts from the last real colour; after the default row or no row it gets an invalid
  // colour, which AskWithDialog turns into white.
  const QColor previous = FLast >= 0 ? itemData(FLast).value<QColor>() : QColor();
  const QColor picked = gAsker(previous, this);
  const int last = FLast;
  if (picked.isValid()) SetSelectedColor(picked);
  else setCurrentIndex(last); // cancelled: the colour stays
  if (picked.isValid()) emit SelectedColorChanged(picked);
}
