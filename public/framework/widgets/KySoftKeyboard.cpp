/*
 * Builds a popup of character keys for a TKyPassEdit and passes each click straight to the edit's
 * SoftKeyInput, SoftKeyBackspace or ClearPassWord. Popup rebuilds everything on each opening from
 * the edit's AllowedChars, shuffled with the system random generator. Letters allowed in both
 * cases share one key whose label and output follow the caps toggle. Each button stores its
 * character and whether it may be upper-cased as properties, which both the click handler and
 * UpdateCaps read.
 */
#include "KySoftKeyboard.h"

#include "KyPassEdit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kColumns = 12;
const char* kCharProperty = "kyChar";
const char* kCaseProperty = "kyCaseable";

bool IsLower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool IsUpper(char32_t c) { return c >= U'A' && c <= U'Z'; }

QString KeyText(char32_t c) {
  // The blank gets the open-box symbol as its face, and '&' is doubled because a button caption
  // would otherwise take it as a mnemonic marker.
  if (c == U' ') return QStringLiteral("\u2423"); // the blank needs a visible face
  const QString text = QString::fromUcs4(&c, 1);
  return text == QLatin1String("&") ? QStringLiteral("&&") : text;
}

} // namespace

TKySoftKeyboard::TKySoftKeyboard(TKyPassEdit* aEdit) : QFrame(aEdit, Qt::Popup), FEdit(aEdit) {
  setFrameShape(QFrame::StyledPanel);
  setWindowTitle(QStringLiteral("软键盘"));
  // Clicks on the keys must not take the focus away from the edit's cursor.
  setFocusPolicy(Qt::NoFocus);
}

void TKySoftKeyboard::Popup(const QPoint& aPos) {
  Build();
  move(aPos);
  show();
}

void TKySoftKeyboard::Build() {
  // Deleting the old layout and every direct child widget discards the previous keys; FUpper
  // resets because the new caps button starts unchecked.
  delete layout();
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  FKeys.clear();
  FUpper = false;

  // One key per letter when both cases are allowed (the caps key picks the
  // case), otherwise one key per allowed character.
  const std::vector<char32_t> allowed = FEdit ? FEdit->AllowedChars() : std::vector<char32_t>{};
  auto has = [&](char32_t c) { return std::find(allowed.begin(), allowed.end(), c) != allowed.end(); };
  FChars.clear();
  for (char32_t c : allowed) {
    // An upper-case letter is skipped when its lower case is allowed too, so 'a' and 'A' make one
    // caseable key, while an 'A' allowed alone keeps its own key, which caps does not affect.
    if (IsUpper(c) && has(c + 32)) continue;
    FChars.push_back(c);
  }
  std::shuffle(FChars.begin(), FChars.end(), *QRandomGenerator::system());

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(3);
  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  column->addLayout(grid);
  for (std::size_t i = 0; i < FChars.size(); ++i) {
    const char32_t c = FChars[i];
    auto* key = new QPushButton(KeyText(c), this);
    key->setFocusPolicy(Qt::NoFocus);
    key->setFixedSize(28, 26);
    key->setProperty(kCharProperty, uint(c));
    key->setProperty(kCaseProperty, IsLower(c) && has(c - 32));
    connect(key, &QPushButton::clicked, this, [this, key] {
      if (!FEdit) return;
      char32_t c = char32_t(key->property(kCharProperty).toUInt());
      if (FUpper && key->property(kCaseProperty).toBool()) c -= 32;
      FEdit->SoftKeyInput(c);
    });
    // Keys fill rows of twelve: key 13 goes to row 1, column 1.
    grid->addWidget(key, int(i) / kColumns, int(i) % kColumns);
    FKeys.push_back(key);
  }

  auto* row = new QHBoxLayout;
  column->addLayout(row);
  auto command = [this, row](const QString& aCaption) {
    auto* key = new QPushButton(aCaption, this);
    key->setFocusPolicy(Qt::NoFocus);
    row->addWidget(key);
    return key;
  };
  FCaps = command(QStringLiteral("大写"));
  FCaps->setCheckable(true);
  connect(FCaps, &QPushButton::toggled, this, [this](bool aOn) {
    FUpper = aOn;
    UpdateCaps();
  });
  FBackspace = command(QStringLiteral("退格"));
  connect(FBackspace, &QPushButton::clicked, this, [this] {
    if (FEdit) FEdit->SoftKeyBackspace();
  });
  FClear = command(QStringLiteral("清空"));
  connect(FClear, &QPushButton::clicked, this, [this] {
    if (FEdit) FEdit->ClearPassWord();
  });
  FClose = command(QStringLiteral("关闭"));
  connect(FClose, &QPushButton::clicked, this, &QWidget::hide);
  adjustSize();
}

void TKySoftKeyboard::UpdateCaps() {
  for (QPushButton* key : FKeys) {
    char32_t c = char32_t(key->property(kCharProperty).toUInt());
    if (FUpper && key->property(kCaseProperty).toBool()) c -= 32;
    key->setText(KeyText(c));
  }
}
