/*
 * Keeps FCodes and FNames the same length, and keeps a QStringListModel with one "code +
 * FItemSplit + name" row per entry, so row i of the model is index i of both lists. Rebuild
 * regenerates the model after any bulk change, while AddCode appends a single row in place. A pick
 * from the drop-down and a pick from the completer both end in Pick, which selects the row and
 * writes the entry's code or name into the edit. Value, SetText and SetValue map text back to a
 * row by searching the codes first and the names second.
 */
#include "KyCodeSelect.h"

#include "KyPubFunction.h"

#include <QAbstractProxyModel>
#include <QCompleter>
#include <QStringListModel>

namespace {

// Only ltInLimit and ltNotInLimit filter anything; any other limit type returns the text
// unchanged. The text goes through std::string because KyDeleteInValidChar works on it.
QString Filtered(const QString& aText, int aLimitType, const QString& aLimitText) {
  if (aLimitType != ltInLimit && aLimitType != ltNotInLimit) return aText;
  std::string text = aText.toStdString();
  KyDeleteInValidChar(text, aLimitText.toStdString(), aLimitType);
  return QString::fromStdString(text);
}

} // namespace

TKyCodeSelect::TKyCodeSelect(QWidget* aParent) : QComboBox(aParent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  FEdit = new TRzEdit(this);
  // FEdit becomes the combo's line edit, so its limit type, limit text and max length act while
  // the user types.
  setLineEdit(FEdit);
  // The list holds one display string per entry; the completer narrows the
  // same model by substring, so typing never rebuilds the list.
  setModel(new QStringListModel(this));
  FCompleter = new QCompleter(model(), this);
  FCompleter->setCompletionMode(QCompleter::PopupCompletion);
  FCompleter->setFilterMode(Qt::MatchContains);
  FCompleter->setCaseSensitivity(Qt::CaseInsensitive);
  FCompleter->setMaxVisibleItems(15);
  setCompleter(FCompleter);
  connect(FCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this, [this](const QModelIndex& aIndex) {
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(FCompleter->completionModel());
    // The completer's index points into its filtered proxy, so it is mapped back to the source
    // row, which is the row in FCodes. For example, if typing narrows the list to one entry shown
    // at proxy row 0 that is row 7 of the list, mapToSource gives 7.
    const QModelIndex source = proxy ? proxy->mapToSource(aIndex) : aIndex;
    if (source.isValid()) Pick(source.row());
  });
  // The edit takes the completion's display text after the pick; show the
  // picked entry's code (or name) instead.
  connect(FCompleter, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString&) {
    // currentIndex may be -1 when nothing was picked, hence the range check before indexing the
    // lists.
    if (currentIndex() >= 0 && currentIndex() < Count()) setEditText(EditTextFor(currentIndex()));
  });
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int aRow) { Pick(aRow); });
}

void TKyCodeSelect::SetLists(const QStringList& aCodes, const QStringList& aNames) {
  FCodes = aCodes;
  FNames = aNames;
  while (FNames.size() < FCodes.size()) FNames << QString();
  while (FCodes.size() < FNames.size()) FCodes << QString();
  Rebuild();
}

void TKyCodeSelect::AddCode(const QString& aCode, const QString& aName) {
  FCodes << aCode;
  FNames << aName;
  auto* list = static_cast<QStringListModel*>(model());
  const int row = list->rowCount();
  list->insertRows(row, 1);
  // Appending straight to the model skips Rebuild, so the current selection and the edit text stay
  // as they were.
  list->setData(list->index(row), aCode + FItemSplit + aName);
}

void TKyCodeSelect::ClearLists() {
  FCodes.clear();
  FNames.clear();
  Rebuild();
}

void TKyCodeSelect::Rebuild() {
  QStringList shown;
  shown.reserve(FCodes.size());
  for (qsizetype i = 0; i < FCodes.size(); ++i) shown << FCodes[i] + FItemSplit + FNames[i];
  // The text is read before setStringList resets the selection, then put back unless the lists are
  // now empty.
  const QString text = currentText();
  static_cast<QStringListModel*>(model())->setStringList(shown);
  // No row stays selected, because after a rebuild an old index may name a different entry.
  setCurrentIndex(-1);
  setEditText(FCodes.isEmpty() ? QString() : text);
}

// The caller must pass a row in [0, Count()); Pick and Value check this before calling.
QString TKyCodeSelect::EditTextFor(int aRow) const { return FShowCode ? FCodes[aRow] : FNames[aRow]; }

void TKyCodeSelect::Pick(int aRow) {
  if (aRow < 0 || aRow >= Count()) return;
  if (currentIndex() != aRow) setCurrentIndex(aRow);
  setEditText(EditTextFor(aRow));
}

int TKyCodeSelect::FindRow(const QString& aText) const {
  if (aText.isEmpty()) return -1;
  // A code match wins over a name match: if "01" is the code of row 2 and the name of row 0, the
  // result is 2.
  if (const qsizetype row = FCodes.indexOf(aText); row >= 0) return static_cast<int>(row);
  return static_cast<int>(FNames.indexOf(aText));
}

void TKyCodeSelect::SetText(const QString& aText) {
  const int row = FindRow(aText);
  // The selection moves only when the text names an entry, and is cleared when it names none; the
  // edit takes aText either way.
  if (row >= 0 && currentIndex() != row) setCurrentIndex(row);
  if (row < 0) setCurrentIndex(-1);
  setEditText(aText);
}

QString TKyCodeSelect::Value() const {
  const QString text = currentText();
  const int current = currentIndex();
  // The selected row counts only while the edit shows its code, its name or its full display
  // string. Once the user has edited the text, the lookup below decides instead of reporting the
  // old selection.
  if (current >= 0 && current < Count() && (text == EditTextFor(current) || text == itemText(current)))
    return FCodes[current];
  const int row = FindRow(text);
  return row >= 0 ? FCodes[row] : QString();
}

bool TKyCodeSelect::SetValue(const QString& aCode) {
  const qsizetype row = FCodes.indexOf(aCode);
  if (row < 0) return false;
  Pick(static_cast<int>(row));
  return true;
}

void TKyCodeSelect::SetLimitType(int a) {
  FLimitType = a;
  FEdit->SetLimitType(a);
}

void TKyCodeSelect::SetLimitText(const QString& a) {
  FLimitText = a;
  FEdit->SetLimitText(a);
}

void TKyCodeSelect::SetMaxLength(int a) {
  // A negative length is stored as 0, meaning no limit.
  FMaxLength = a < 0 ? 0 : a;
  // Qt's 0 would refuse every character; here 0 means no limit.
  FEdit->setMaxLength(FMaxLength == 0 ? 32767 : FMaxLength);
}

void TKyCodeSelect::SetAlignment(int a) {
  FAlignment = a;
  FEdit->setAlignment(Qt::AlignVCenter |
                      (a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft));
}

void TKyCodeSelect::SetItemSplit(const QString& a) {
  FItemSplit = a;
  Rebuild();
}

void TKyCodeSelect::RemoveInvalidChars() {
  // The edit keeps naming the entry it named, by its cleaned code or name.
  const QString text = currentText();
  const qsizetype codeRow = FCodes.indexOf(text);
  // The row is remembered before cleaning so the edit can show that entry's cleaned text. For
  // example, if "-" is refused, the code "A-01" becomes "A01". Text naming no entry is filtered by
  // the edit's own rules instead.
  const qsizetype nameRow = codeRow >= 0 ? -1 : FNames.indexOf(text);
  for (QString& code : FCodes) code = Filtered(code, FCodeLimitType, FCodeLimitText);
  for (QString& name : FNames) name = Filtered(name, FLimitType, FLimitText);
  Rebuild();
  SetText(codeRow >= 0 ? FCodes[codeRow] : nameRow >= 0 ? FNames[nameRow] : FEdit->FilterText(text));
}
