// The forms' own small widgets: the restricted edit, the combo box with code
// values and the password edit with its soft keyboard.
#include "KyGuiTestSupport.h"
#include "KyImage.h"
#include "KyPassEdit.h"
#include "KySoftKeyboard.h"
#include "RzColorEdit.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

namespace {

// Types aText one character at a time as the keyboard would deliver it
// (QTest's own typing knows only ASCII keys).
void Type(QWidget* aWidget, const QString& aText) {
  // Key code 0 with the character as the event's text, so the widget sees typed text rather than a
  // known key; a release follows each press.
  for (QChar c : aText) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(aWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(aWidget, &release);
  }
}

class WidgetTest : public ::testing::Test {
protected:
  // Each test calls kytest::App first, before any widget is made.
  void SetUp() override { kytest::App(); }
};

// Typing and pasting go through the same restriction, Chinese characters
// judged whole.
TEST_F(WidgetTest, EditRestrictsTypedAndPastedText) {
  // Each case runs twice, typed into one edit and pasted into another, and must leave the same
  // characters. For example, ltNotInLimit with limit "文" turns "中文国" into "中国".
  struct Case {
    int type;
    const char* limit;
    const char* input;
    const char* expected;
  } cases[] = {
      {ltNotInLimit, "&\"<>[]|/", "a&b<中>文|c", "ab中文c"},
      {ltInLimit, "0123456789", "12a3中4", "1234"},
      {ltInLimit, "中国", "中文国人", "中国"},
      {ltNotInLimit, "文", "中文国", "中国"},
      {ltNoLimit, "abc", "x&y中", "x&y中"},
  };
  for (const Case& c : cases) {
    TRzEdit typed;
    typed.SetLimitType(c.type);
    typed.SetLimitText(QString::fromUtf8(c.limit));
    Type(&typed, QString::fromUtf8(c.input));
    EXPECT_EQ(typed.text().toStdString(), c.expected) << "typed " << c.input;

    TRzEdit pasted;
    pasted.SetLimitType(c.type);
    pasted.SetLimitText(QString::fromUtf8(c.limit));
    // Text put in by the program is not restricted: "<>" stays even where "<>" is banned, so the
    // expected pasted text is "<>" plus the filtered input.
    pasted.setText(QStringLiteral("<>"));
    // Moves the cursor to the end without selecting, so the paste is appended.
    pasted.end(false);
    QApplication::clipboard()->setText(QString::fromUtf8(c.input));
    QTest::keyClick(&pasted, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pasted.text().toStdString(), std::string("<>") + c.expected) << "pasted " << c.input;
  }
}

// setText keeps barred characters until RemoveInvalidChars drops them; Value is a separate string
// that neither step touches, and it can also be read as the "Value" property.
TEST_F(WidgetTest, EditCleanUpAndHiddenValue) {
  TRzEdit edit;
  edit.SetLimitType(ltNotInLimit);
  edit.SetLimitText(QStringLiteral("|&"));
  edit.setText(QStringLiteral("A|B&中"));
  edit.SetValue(QStringLiteral("6222000011112222"));
  EXPECT_EQ(edit.text(), QStringLiteral("A|B&中"));
  edit.RemoveInvalidChars();
  EXPECT_EQ(edit.text(), QStringLiteral("AB中"));
  EXPECT_EQ(edit.Value(), QStringLiteral("6222000011112222"));
  EXPECT_EQ(edit.property("Value").toString(), QStringLiteral("6222000011112222"));
}

// Trace of the values: [01,14]; inserting at 0 gives [13,01,14]; addItem appends ""; index 99
// appends 27; removing index 1 drops 01, leaving [13,14,"",27].
TEST_F(WidgetTest, ComboKeepsValuesParallelToItems) {
  TRzComboBox combo;
  combo.AddItemValue(QStringLiteral("人民币"), QStringLiteral("01"));
  combo.AddItemValue(QStringLiteral("美元"), QStringLiteral("14"));
  combo.InsertItemValue(0, QStringLiteral("港币"), QStringLiteral("13"));
  combo.addItem(QStringLiteral("无代码")); // through the plain list: empty value
  // An index past the end appends.
  combo.InsertItemValue(99, QStringLiteral("日元"), QStringLiteral("27"));
  combo.removeItem(1);
  EXPECT_EQ(combo.Values(), (QStringList{"13", "14", "", "27"}));
  EXPECT_EQ(combo.itemText(1), QStringLiteral("美元"));
  ASSERT_TRUE(combo.SetValue(QStringLiteral("27")));
  EXPECT_EQ(combo.currentText(), QStringLiteral("日元"));
  EXPECT_EQ(combo.Value(), QStringLiteral("27"));
  // An unknown code returns false and leaves the current item as it was.
  EXPECT_FALSE(combo.SetValue(QStringLiteral("99")));
  EXPECT_EQ(combo.Value(), QStringLiteral("27"));
  // With no current item the value is a null QString.
  combo.setCurrentIndex(-1);
  EXPECT_EQ(combo.Value(), QString());
  combo.ClearItems();
  EXPECT_TRUE(combo.Values().isEmpty());
}

// Each code pair is (value, caption). The caption "冻结<>" loses its barred "<>", the all entry
// leads with an empty value, and with codes shown an item reads value, split, caption, as in "0 |
// 正常".
TEST_F(WidgetTest, ComboFillShowsCodesAndTheAllEntry) {
  const std::vector<std::pair<QString, QString>> codes = {{"0", "正常"}, {"1", "冻结<>"}};
  struct Case {
    bool showAll, showCode;
    QString split;
    QStringList items;
    QStringList values;
  } cases[] = {
      {false, false, "-", {"正常", "冻结"}, {"0", "1"}},
      {false, true, "-", {"0-正常", "1-冻结"}, {"0", "1"}},
      {true, true, " | ", {"全部", "0 | 正常", "1 | 冻结"}, {"", "0", "1"}},
      {true, false, "-", {"全部", "正常", "冻结"}, {"", "0", "1"}},
  };
  for (const Case& c : cases) {
    TRzComboBox combo;
    combo.SetItemShowAll(c.showAll);
    combo.SetItemAllText(QStringLiteral("全部"));
    combo.SetItemShowCode(c.showCode);
    combo.SetItemSplit(c.split);
    combo.SetLimitType(ltNotInLimit);
    combo.SetLimitText(QStringLiteral("<>"));
    // A leftover item that must be gone once FillCodeItems has run.
    combo.addItem(QStringLiteral("旧项"));
    combo.FillCodeItems(codes);
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(combo.Values(), c.values);
    // After filling, the first entry is current; that is the all entry when it is shown.
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.Value(), c.values.front());
  }
}

TEST_F(WidgetTest, EditableComboRestrictsTyping) {
  TRzComboBox combo;
  combo.setEditable(true);
  combo.SetLimitType(ltInLimit);
  combo.SetLimitText(QStringLiteral("0123456789"));
  // Typing goes to the combo's own line edit, where only digits are kept.
  Type(combo.lineEdit(), QStringLiteral("1a2中3"));
  EXPECT_EQ(combo.currentText(), QStringLiteral("123"));
}

TEST_F(WidgetTest, ReadOnlyComboKeepsItsEntry) {
  TRzComboBox combo;
  combo.AddItemValue(QStringLiteral("甲"), QStringLiteral("1"));
  combo.AddItemValue(QStringLiteral("乙"), QStringLiteral("2"));
  combo.setCurrentIndex(0);
  combo.SetReadOnly(true);
  // While read-only, Key_Down leaves the index at 0; after SetReadOnly(false) the same key selects
  // index 1.
  QTest::keyClick(&combo, Qt::Key_Down);
  EXPECT_EQ(combo.currentIndex(), 0);
  combo.SetReadOnly(false);
  QTest::keyClick(&combo, Qt::Key_Down);
  EXPECT_EQ(combo.currentIndex(), 1);
}

// 95 characters: 26 upper-case and 26 lower-case letters, 10 digits, and 33 others starting with a
// blank.
const char* kLoginChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 `~!@#$%^&*()_+|-=\\{}[]:\";'<>?,./";

// The text holds one decoy per character, never a character of the password
// (case ignored), and shows only masks.
void ExpectDecoy(const TKyPassEdit& aEdit, const std::string& aPassWord) {
  const QString text = aEdit.text();
  ASSERT_EQ(text.size(), qsizetype(aPassWord.size()));
  for (qsizetype i = 0; i < text.size(); ++i)
    EXPECT_NE(text.at(i).toLower(), QChar(aPassWord[std::size_t(i)]).toLower()) << "position " << i;
  // Password echo mode, so displayText shows masks and must differ from the decoy text.
  EXPECT_EQ(aEdit.echoMode(), QLineEdit::Password);
  EXPECT_NE(aEdit.displayText(), text);
}

TEST_F(WidgetTest, PassEditKeepsThePasswordOutOfItsText) {
  TKyPassEdit edit;
  edit.SetLimitText(QString::fromLatin1(kLoginChars));
  EXPECT_EQ(edit.toolTip(), QStringLiteral("为安全起见,建议使用软键盘!"));
  QSignalSpy edited(&edit, &QLineEdit::textEdited);
  // "中" is outside kLoginChars and is dropped, so the password is "Ab1 x"; the spy shows
  // textEdited still fires.
  Type(&edit, QStringLiteral("Ab1中 x"));
  EXPECT_EQ(edit.PassWord(), "Ab1 x"); // the Chinese character is not allowed
  ExpectDecoy(edit, "Ab1 x");
  EXPECT_GT(edited.count(), 0);

  // Editing in the middle keeps buffer and text in step.
  edit.setCursorPosition(2);
  // Cursor at 2 in "Ab1 x": Backspace removes "b", Delete removes "1", and "Z" goes in at 1,
  // giving "AZ x".
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::keyClick(&edit, Qt::Key_Delete);
  Type(&edit, QStringLiteral("Z"));
  EXPECT_EQ(edit.PassWord(), "AZ x");
  ExpectDecoy(edit, "AZ x");
  edit.setSelection(1, 2);
  // The selection (1, 2) covers "Z " in "AZ x"; typing "9" replaces it, giving "A9x".
  Type(&edit, QStringLiteral("9"));
  EXPECT_EQ(edit.PassWord(), "A9x");
  ExpectDecoy(edit, "A9x");

  // Undo or cut would change the decoys behind the buffer's back.
  QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(edit.PassWord(), "A9x");
  ExpectDecoy(edit, "A9x");

  QApplication::clipboard()->setText(QStringLiteral("p中q"));
  edit.end(false);
  // The pasted "p中q" goes through the same filter, so only "pq" is appended.
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.PassWord(), "A9xpq");

  edit.setMaxLength(6);
  // With maxLength 6 and five characters held, only the "1" of "123" fits.
  Type(&edit, QStringLiteral("123"));
  EXPECT_EQ(edit.PassWord(), "A9xpq1");
}

TEST_F(WidgetTest, PassEditSetPassWordShowsADecoy) {
  TKyPassEdit edit;
  edit.SetLimitText(QString::fromLatin1(kLoginChars));
  edit.SetPassWord("Secret#1");
  EXPECT_EQ(edit.PassWord(), "Secret#1");
  ExpectDecoy(edit, "Secret#1");
  // Two letters only: the decoy still differs from each character.
  edit.SetLimitText(QStringLiteral("aA"));
  // The decoys for "aAa" must come from outside the two allowed letters, since each must differ
  // from its character with case ignored.
  edit.SetPassWord("aAa");
  ExpectDecoy(edit, "aAa");
}

TEST_F(WidgetTest, PassEditWithMustUseSoftKeyboardRefusesKeys) {
  TKyPassEdit edit;
  edit.SetLimitText(QString::fromLatin1(kLoginChars));
  edit.SetMustUseSoftKeyboard(true);
  // Typed keys and a paste are both refused.
  Type(&edit, QStringLiteral("abc"));
  QApplication::clipboard()->setText(QStringLiteral("xyz"));
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.PassWord(), "");
  EXPECT_EQ(edit.text(), QString());

  edit.ShowSoftKeyboard();
  TKySoftKeyboard* keyboard = edit.SoftKeyboard();
  ASSERT_NE(keyboard, nullptr);
  EXPECT_TRUE(keyboard->isVisible());
  // Finds the character key whose "kyChar" property holds aChar's code, or null.
  auto key = [&](char aChar) -> QPushButton* {
    for (QPushButton* k : keyboard->CharKeys())
      if (k->property("kyChar").toUInt() == uint(aChar)) return k;
    return nullptr;
  };
  // Letters have one key each; the caps key chooses the case.
  EXPECT_EQ(key('A'), nullptr);
  ASSERT_NE(key('a'), nullptr);
  // "a" is clicked before caps, then "b" after it gives "B"; "&" and "7" come out as they are,
  // giving "aB&7".
  QTest::mouseClick(key('a'), Qt::LeftButton);
  keyboard->CapsKey()->click();
  QTest::mouseClick(key('b'), Qt::LeftButton);
  QTest::mouseClick(key('&'), Qt::LeftButton);
  QTest::mouseClick(key('7'), Qt::LeftButton);
  EXPECT_EQ(edit.PassWord(), "aB&7");
  ExpectDecoy(edit, "aB&7");
  // Backspace drops the last character; Clear empties both the password and the decoy text.
  keyboard->BackspaceKey()->click();
  EXPECT_EQ(edit.PassWord(), "aB&");
  keyboard->ClearKey()->click();
  EXPECT_EQ(edit.PassWord(), "");
  EXPECT_EQ(edit.text(), QString());
}

TEST_F(WidgetTest, SoftKeyboardOrderChangesWhenReopened) {
  TKyPassEdit edit;
  edit.SetLimitText(QString::fromLatin1(kLoginChars));
  // Shows the keyboard, records its keys' characters in button order, and hides it again.
  auto order = [&] {
    edit.ShowSoftKeyboard();
    std::vector<uint> chars;
    for (QPushButton* k : edit.SoftKeyboard()->CharKeys()) chars.push_back(k->property("kyChar").toUInt());
    edit.SoftKeyboard()->hide();
    return chars;
  };
  const std::vector<uint> first = order();
  // The 95 login characters less the 26 upper-case letters that share keys with lower-case ones:
  // 26 + 10 + 33 = 69.
  EXPECT_EQ(first.size(), 26u + 10u + 33u); // letters folded, digits, blank and marks
  bool changed = false;
  // Up to five reopenings, so a layout repeated by chance does not fail the test.
  for (int i = 0; i < 5 && !changed; ++i) changed = order() != first;
  EXPECT_TRUE(changed);
}

TEST_F(WidgetTest, ClearingWipesThePassword) {
  TKyPassEdit edit;
  edit.SetPassWord("abc");
  edit.clear(); // through the plain edit
  EXPECT_EQ(edit.PassWord(), "");
  EXPECT_EQ(edit.PassLength(), 0);
  edit.SetPassWord("abc");
  edit.setText(QStringLiteral("zzzz")); // text put in by the program
  // Program-set text discards the password.
  EXPECT_EQ(edit.PassWord(), "");
  edit.SetPassWord("abc");
  edit.ClearPassWord();
  EXPECT_EQ(edit.PassWord(), "");
  EXPECT_EQ(edit.text(), QString());
}

} // namespace

namespace {
// The asker's answer; an invalid QColor plays the part of a cancel.
QColor gAsked;
QColor AskFor(const QColor&, QWidget*) { return gAsked; }
} // namespace

TEST_F(WidgetTest, ColorEditOffersDefaultNamedAndCustomColours) {
  TRzColorEdit edit;
  EXPECT_FALSE(edit.SelectedColor().isValid()); // "默认" leads
  EXPECT_EQ(edit.currentText(), QStringLiteral("默认"));
  // 0xFF0000 is a listed colour, so it is selected under its name.
  edit.SetSelectedColor(QColor(0xFF0000));
  EXPECT_EQ(edit.currentText(), QStringLiteral("红色"));
  const int listed = edit.count();
  edit.SetSelectedColor(QColor(0x123456)); // not listed: joins the list
  EXPECT_EQ(edit.currentText(), QStringLiteral("#123456"));
  // The new entry goes in before "自定义...", which stays last.
  EXPECT_EQ(edit.count(), listed + 1);
  EXPECT_EQ(edit.itemText(edit.count() - 1), QStringLiteral("自定义..."));

  // "自定义..." asks; a cancel keeps the colour there was.
  TRzColorEdit::SetColorAsker(AskFor);
  QSignalSpy changed(&edit, &TRzColorEdit::SelectedColorChanged);
  gAsked = QColor();
  edit.setCurrentIndex(edit.count() - 1);
  // Choosing "自定义..." as a user would: select it, then emit activated for it.
  emit edit.activated(edit.count() - 1);
  EXPECT_EQ(edit.SelectedColor(), QColor(0x123456));
  gAsked = QColor(0x00AA00);
  edit.setCurrentIndex(edit.count() - 1);
  emit edit.activated(edit.count() - 1);
  TRzColorEdit::SetColorAsker(nullptr);
  EXPECT_EQ(edit.SelectedColor(), QColor(0x00AA00));
  ASSERT_FALSE(changed.isEmpty());
  // The last change signal carries the chosen colour.
  EXPECT_EQ(changed.last().at(0).value<QColor>(), QColor(0x00AA00));

  // Without "默认" no colour selects nothing.
  edit.SetShowDefaultColor(false);
  EXPECT_EQ(edit.SelectedColor(), QColor(0x00AA00));
  edit.SetSelectedColor(QColor());
  // An invalid colour then matches no entry, so the index is -1.
  EXPECT_EQ(edit.currentIndex(), -1);
}

// A 40×20 picture in a 100×100 image: stretching fills 100×100, proportional scaling by 100/40 =
// 2.5 gives 100×50, and Picture keeps the 40×20 original.
TEST_F(WidgetTest, ImageStretchesACopyAndKeepsItsPicture) {
  QPixmap picture(40, 20);
  picture.fill(Qt::blue);
  TImage image;
  image.resize(100, 100);
  image.SetPicture(picture);
  EXPECT_EQ(image.pixmap().size(), QSize(40, 20));
  image.SetStretch(true);
  EXPECT_EQ(image.pixmap().size(), QSize(100, 100));
  image.SetProportional(true);
  EXPECT_EQ(image.pixmap().size(), QSize(100, 50));
  EXPECT_EQ(image.Picture().size(), QSize(40, 20));
  // A failed load returns false and keeps the picture.
  EXPECT_FALSE(image.LoadFromFile(QStringLiteral("/nonexistent/logo.png")));
  EXPECT_EQ(image.Picture().size(), QSize(40, 20));
}
