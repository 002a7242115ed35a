// The public-code lists on the forms' controls and the code selector, over a
// public-code table of the test's own; the flag test and the bank-code list.
#include "KyCodeLoaders.h"
#include "KyCodeSelect.h"
#include "KyGuiTestSupport.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "RzCheckList.h"
#include "RzComboBox.h"
#include "RzListBox.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

// Failures show texts, not bytes.
inline void PrintTo(const QString& aText, std::ostream* aOut) { *aOut << '"' << aText.toStdString() << '"'; }

namespace {

// A public-code table in gKyPubCodeQuery for the test, put back afterwards.
class CodeLists : public ::testing::Test {
protected:
  void SetUp() override {
    kytest::App();
    FSaved = gKyPubCodeQuery;
    FPub.LoadFromString("DICTTYPE|SERINO|VALUE|", 3, 0);
    gKyPubCodeQuery = &FPub;
    Add("12", "01", "人民币");
    Add("1", "02", "另一类型");
    Add("12", "14", "美元");
  }
  void TearDown() override { gKyPubCodeQuery = FSaved; }

  // Rows are added field by field, so values may hold what the "|" text
  // form could not carry.
  void Add(const std::string& aType, const std::string& aCode, const std::string& aValue) {
    FPub.Append();
    const int row = FPub.RecordCount();
    FPub.UpdateFieldValue("DICTTYPE", row, aType);
    FPub.UpdateFieldValue("SERINO", row, aCode);
    FPub.UpdateFieldValue("VALUE", row, aValue);
  }

  TKyStrQuery FPub;
  TKyStrQuery* FSaved = nullptr;
};

TEST(CodeFlags, LimitFlagInBothModes) {
  struct Case {
    const char* Mask;
    const char* Flags;
    bool Any;
    bool All;
  };
  const Case cases[] = {
      {"", "", true, true},          {"0000", "", true, true},       // no position asked for
      {"0101", "01", true, false},   // position 4 is beyond the flags: "0"
      {"0101", "0101", true, true},  {"0101", "1010", false, false}, {"1", "1111", true, true},
      {"0011", "0010", true, false}, {"1", "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Any, KyCheckLimitFlag(c.Mask, c.Flags, true)) << c.Mask << " / " << c.Flags;
    EXPECT_EQ(c.All, KyCheckLimitFlag(c.Mask, c.Flags, false)) << c.Mask << " / " << c.Flags;
  }
}

TEST(CodeFlags, BankCodeListCutAtSlashes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ky::SplitBankCodeList("102/105/"), (V{"102", "105"}));
  EXPECT_EQ(ky::SplitBankCodeList("102/105"), (V{"102", "105"}));
  EXPECT_EQ(ky::SplitBankCodeList("102/105/x"), (V{"102", "105"})); // one character left is no code
  EXPECT_EQ(ky::SplitBankCodeList("102//105"), (V{"102", "105"}));
  EXPECT_EQ(ky::SplitBankCodeList("/"), V{});
  EXPECT_EQ(ky::SplitBankCodeList(""), V{});
}

// Every list control, with and without the "all" entry and the codes: the
// items, the values beside them, the separator each control joins with, and
// the first entry selected.
TEST_F(CodeLists, FillersOnEveryControl) {
  struct Case {
    bool ShowAll;
    bool ShowCode;
    QStringList Items; // with "<>" where the control's separator goes
    QStringList Values;
  };
  const Case cases[] = {
      {false, false, {"人民币", "美元"}, {"01", "14"}},
      {true, false, {"全部", "人民币", "美元"}, {"", "01", "14"}},
      {true, true, {"全部", "01<>人民币", "14<>美元"}, {"", "01", "14"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Items.join(",").toStdString());
    auto expect = [&](const QString& aSplit) {
      QStringList items = c.Items;
      items.replaceInStrings("<>", aSplit);
      return items;
    };
    TRzComboBox combo;
    combo.SetItemSplit(":");
    combo.AddItemValue("旧的", "old");
    KyFillPubCodeToComboBox("12", combo, c.ShowAll, "全部", c.ShowCode);
    QStringList comboItems;
    for (int i = 0; i < combo.count(); ++i) comboItems << combo.itemText(i);
    EXPECT_EQ(comboItems, expect(":"));
    EXPECT_EQ(combo.Values(), c.Values);
    EXPECT_EQ(combo.currentIndex(), 0);

    TRzListBox list;
    KyFillPubCodeToListBox("12", list, c.ShowAll, "全部", c.ShowCode);
    EXPECT_EQ(list.Items(), expect("-")); // the default separator
    EXPECT_EQ(list.Values(), c.Values);
    EXPECT_EQ(list.currentRow(), 0);

    TRzCheckList checks;
    checks.SetItemSplit(" / ");
    checks.AddCheckItem("旧的", "old", true);
    KyFillPubCodeToCheckList("12", checks, c.ShowAll, "全部", c.ShowCode);
    EXPECT_EQ(checks.Items(), expect(" / "));
    EXPECT_EQ(checks.Values(), c.Values);
    EXPECT_TRUE(checks.CheckedValues().isEmpty());

    std::vector<std::string> items{"旧的"}, values{"old"};
    KyFillPubCodeToList("12", items, &values, c.ShowAll, "全部", c.ShowCode);
    std::vector<std::string> want;
    for (const QString& s : expect(" | ")) want.push_back(s.toStdString());
    EXPECT_EQ(items, want);
    EXPECT_EQ(values.size(), items.size());
  }

  // A type without codes empties the controls; nothing is selected.
  TRzComboBox combo;
  combo.AddItemValue("旧的", "old");
  KyFillPubCodeToComboBox("999", combo, false, "", false);
  EXPECT_EQ(combo.count(), 0);
  EXPECT_EQ(combo.Value(), "");
}

// Names and codes holding separators, tabs and long texts stay as
// they are in both lists and in step; only what a restriction refuses is
// removed, codes by CodeLimitType and names by LimitType.
TEST_F(CodeLists, HostileNamesInTheCodeSelector) {
  const std::string longName(4000, 'x');
  Add("77", "A#1", "名称#含分隔符 - 和/斜杠");
  Add("77", "B 2", "第一行\t第二行");
  Add("77", "C-3", longName);
  Add("77", "", "无代码");

  TKyCodeSelect select;
  KyFillPubCodeToCodeSelect("77", select);
  EXPECT_EQ(select.Codes(), (QStringList{"A#1", "B 2", "C-3", ""}));
  EXPECT_EQ(select.Names(),
            (QStringList{"名称#含分隔符 - 和/斜杠", "第一行\t第二行", QString::fromStdString(longName), "无代码"}));
  EXPECT_TRUE(select.SetValue("C-3"));
  EXPECT_EQ(select.Text(), "C-3");
  EXPECT_EQ(select.Value(), "C-3");

  select.SetCodeLimitType(ltNotInLimit);
  select.SetCodeLimitText("#- ");
  select.SetLimitType(ltNotInLimit);
  select.SetLimitText("#\t");
  KyFillPubCodeToCodeSelect("77", select);
  EXPECT_EQ(select.Codes(), (QStringList{"A1", "B2", "C3", ""}));
  EXPECT_EQ(select.Names(),
            (QStringList{"名称含分隔符 - 和/斜杠", "第一行第二行", QString::fromStdString(longName), "无代码"}));

  // A picked entry keeps naming its code through the clean-up.
  select.SetValue("B2");
  select.RemoveInvalidChars();
  EXPECT_EQ(select.Value(), "B2");

  // The combo box's own clean-up runs on the texts it is filled with.
  TRzComboBox combo;
  combo.SetLimitType(ltNotInLimit);
  combo.SetLimitText("#");
  KyFillPubCodeToComboBox("77", combo, false, "", true);
  EXPECT_EQ(combo.itemText(0), "A1-名称含分隔符 - 和/斜杠");
  EXPECT_EQ(combo.ItemValue(0), "A#1");
}

// 1,500 entries: filled in one step, narrowed as the user types a part of a
// code or a name, picked from the drop-down with the keyboard; the edit
// shows the code (or the name) and Value gives the code.
TEST_F(CodeLists, CodeSelectorWithFifteenHundredEntries) {
  for (int i = 0; i < 1500; ++i)
    Add("88", QString("6222%1").arg(i, 6, 10, QChar('0')).toStdString(),
        QString("账户%1号").arg(i).toStdString());

  TKyCodeSelect select;
  select.resize(300, 24);
  select.show();
  QElapsedTimer clock;
  clock.start();
  KyFillPubCodeToCodeSelect("88", select);
  EXPECT_LT(clock.elapsed(), 1000) << "filling 1,500 entries";
  ASSERT_EQ(select.Count(), 1500);
  EXPECT_EQ(select.itemText(1234), "6222001234 - 账户1234号");

  QCompleter* completer = select.Completer();
  clock.restart();
  QTest::keyClicks(select.lineEdit(), "000149");
  completer->setCompletionPrefix(select.lineEdit()->text());
  EXPECT_LT(clock.elapsed(), 1000) << "narrowing 1,500 entries";
  EXPECT_EQ(completer->completionCount(), 1) << select.lineEdit()->text().toStdString();

  // By a part of a name, ignoring nothing but case: 账户149号 and 账户1490..1499号.
  select.lineEdit()->clear();
  completer->setCompletionPrefix("户149");
  EXPECT_EQ(completer->completionCount(), 11);

  // Picked from the drop-down: the second offer is 账户1490号.
  completer->complete();
  QAbstractItemView* popup = completer->popup();
  ASSERT_TRUE(popup->isVisible());
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_EQ(select.Value(), "6222001490");
  EXPECT_EQ(select.Text(), "6222001490");

  select.SetShowCode(false);
  EXPECT_TRUE(select.SetValue("6222000007"));
  EXPECT_EQ(select.Text(), "账户7号");
  EXPECT_EQ(select.Value(), "6222000007");

  // Typed text that names no entry has no code.
  select.SetText("无此账户");
  EXPECT_EQ(select.Value(), "");
  select.SetText("6222000008");
  EXPECT_EQ(select.Value(), "6222000008");
}

// MaxLength 0 is no limit (Qt's own 0 would refuse every character).
TEST_F(CodeLists, CodeSelectorMaxLength) {
  TKyCodeSelect select;
  select.SetMaxLength(0);
  QTest::keyClicks(select.lineEdit(), "1234567890");
  EXPECT_EQ(select.Text(), "1234567890");
  select.SetMaxLength(4);
  select.lineEdit()->clear();
  QTest::keyClicks(select.lineEdit(), "1234567890");
  EXPECT_EQ(select.Text(), "1234");
}

} // namespace
