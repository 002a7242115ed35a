// The rate dialog on the offscreen platform, its rate types and base types
// as the gallery's bank (KyBankSim in this process) hands them to a user at
// login: the tier grid's edge cases as one table, what each rate type
// enables, a new tiered schedule typed into the cells and saved, a wrong
// order of starts refused, a schedule only shown.
#include "KyFormFunction.h"
#include "KyFormRateEdit.h"
#include "KyGalleryBank.h"
#include "KyGuiTestSupport.h"
#include "KyMessageCatcher.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "RzComboBox.h"
#include "RzNumericEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <array>

namespace {

using kytest::OnNextModalOf;

// The amount maximum as a double. A tier ending here is the schedule's open end, shown as kInf in
// the grid, and the open row saved from the grid comes back with this end amount.
constexpr double kBound = 9999999999999.99;
const char* const kInf = "无限大";

using Row = std::array<const char*, 3>; // start, end, rate
using Grid = std::array<Row, 5>;

// One application and one logged-in bank serve every test in the suite; the rate-type and
// base-type lists the form offers come from that login.
class RateEditTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    bank = std::make_unique<ky::GalleryBank>();
    gKySysConfig->SetTimeout(10);
    // The login brings the rate types and base types with the public codes.
    std::string error;
    ASSERT_EQ(bank->LogIn("0001", error), 0) << error;
  }
  static void TearDownTestSuite() { bank.reset(); }

  // Tier i gets the pair's end amount and rate; tiers beyond the pairs keep their defaults, which
  // the expected grids show as blank rows.
  static TRateInfo Tiered(std::vector<std::pair<double, double>> aTiers) {
    TRateInfo info;
    info.RateType = "1";
    info.BaseType = "1";
    for (std::size_t i = 0; i < aTiers.size(); ++i) info.Tiers[i] = {aTiers[i].first, aTiers[i].second};
    return info;
  }
  static void ExpectGrid(const TfrmRateEdit& aForm, const Grid& aExpected) {
    // A row left out of a Case's Expected is filled with null pointers, so it is checked as three
    // empty cells. Columns are offset by one to skip the number column kColNo.
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(aForm.CellText(r, c + 1), QString::fromUtf8(aExpected[r][c] ? aExpected[r][c] : ""))
            << "row " << r + 1 << " column " << c + 1;
  }
  // Types aText into a cell the way the user does: the cell's editor, Enter.
  static void TypeInto(TfrmRateEdit& aForm, int aRow, int aColumn, const QString& aText, bool aEnter = true) {
    QTableWidget* grid = aForm.grdList;
    grid->setFocus();
    grid->setCurrentCell(aRow, aColumn);
    // editItem opens the cell's editor; processEvents lets it appear before it is searched for.
    grid->editItem(grid->item(aRow, aColumn));
    QCoreApplication::processEvents();
    // The cell's editor: the one line edit the grid shows now (the focus
    // follows only when the window is the active one).
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;
    // An ASSERT here returns only from this helper, so the calling test carries on after the
    // failure is recorded.
    ASSERT_NE(editor, nullptr) << "no editor on row " << aRow + 1 << " column " << aColumn;
    // Selecting first makes the typed text replace the cell's text instead of being inserted into
    // it.
    editor->selectAll();
    QTest::keyClicks(editor, aText);
    // With aEnter false the text stays uncommitted in the editor, so a caller can check what
    // another action does with it.
    if (!aEnter) return;
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
  }

  // Created in SetUpTestSuite and released in TearDownTestSuite, so one bank serves every test.
  static inline std::unique_ptr<ky::GalleryBank> bank;
};

// Each case builds a fresh form, so edits never carry over from one case to the next.
TEST_F(RateEditTest, TierGridEdgeCases) {
  const TRateInfo atBound = Tiered({{kBound, 3.5}});
  const TRateInfo two = Tiered({{1000, 2}, {kBound, 2.5}});
  const TRateInfo three = Tiered({{1000, 1}, {5000, 2}, {kBound, 3}});
  const TRateInfo five = Tiered({{1000, 1}, {5000, 2}, {10000, 3}, {50000, 4}, {kBound, 5}});
  struct Edit {
    int Row, Column;
    const char* Text;
  };
  struct Case {
    const char* Name;
    TRateInfo Record;
    std::vector<Edit> Edits;
    std::vector<std::string> Messages;
    Grid Expected;
  };
  const std::string rateRange = "利率有效数值区间为0.000% 至 99.999%！";
  const std::string endRange = "截止金额有效数值区间为0.00 至 9,999,999,999,999.99！";
  const std::string startRange = "起始金额有效数值区间为0.00 至 9,999,999,999,999.99！";
  const int S = TfrmRateEdit::kColStart, E = TfrmRateEdit::kColEnd, R = TfrmRateEdit::kColRate;
  // Worked example for "an end between two finite ends": 2000.456 typed into row 1's end is cut to
  // 2,000.45, which also becomes row 2's start, while row 2's end of 5,000.00 stays. In "an end at
  // zero", a 0 in row 2's end makes row 2 the open tier and clears row 3. A refused amount leaves
  // a single open row that keeps the first rate.
  const Case cases[] = {
      {"first tier ending at the bound is one open row", atBound, {}, {}, {{{"0.00", kInf, "3.500%"}}}},
      {"five tiers, the fifth open", five, {}, {},
       {{{"0.00", "1,000.00", "1.000%"}, {"1,000.00", "5,000.00", "2.000%"}, {"5,000.00", "10,000.00", "3.000%"},
         {"10,000.00", "50,000.00", "4.000%"}, {"50,000.00", kInf, "5.000%"}}}},
      {"a rate is cut, not rounded", atBound, {{0, R, "12.3456"}}, {}, {{{"0.00", kInf, "12.345%"}}}},
      {"a rate above the maximum", atBound, {{0, R, "150"}}, {rateRange}, {{{"0.00", kInf, "99.999%"}}}},
      {"a minus sign is out of range", atBound, {{0, R, "-5"}}, {rateRange}, {{{"0.00", kInf, "0.000%"}}}},
      {"a rate on a row without amounts", atBound, {{2, R, "5"}}, {}, {{{"0.00", kInf, "3.500%"}}}},
      {"row 2's start moves row 1's end", two, {{1, S, "500"}}, {},
       {{{"0.00", "500.00", "2.000%"}, {"500.00", kInf, "2.500%"}}}},
      {"an end makes the next row the open one", atBound, {{0, E, "1000"}}, {},
       {{{"0.00", "1,000.00", "3.500%"}, {"1,000.00", kInf, "0.000%"}}}},
      {"an end between two finite ends moves only the boundary", three, {{0, E, "2000.456"}}, {},
       {{{"0.00", "2,000.45", "1.000%"}, {"2,000.45", "5,000.00", "2.000%"}, {"5,000.00", kInf, "3.000%"}}}},
      {"an end at zero closes the schedule there", three, {{1, E, "0"}}, {},
       {{{"0.00", "1,000.00", "1.000%"}, {"1,000.00", kInf, "2.000%"}}}},
      {"a negative end", three, {{0, E, "-1000"}}, {endRange}, {{{"0.00", kInf, "1.000%"}}}},
      {"an end above the bound", two, {{0, E, "10000000000000"}}, {endRange}, {{{"0.00", kInf, "2.000%"}}}},
      {"a start at zero closes the previous row", three, {{2, S, "0"}}, {},
       {{{"0.00", "1,000.00", "1.000%"}, {"1,000.00", kInf, "2.000%"}}}},
      {"a start too large for any number", three, {{1, S, "99999999999999999999"}}, {startRange},
       {{{"0.00", kInf, "1.000%"}}}},
      {"row 4's end reaches row 5", five, {{3, E, "60000"}}, {},
       {{{"0.00", "1,000.00", "1.000%"}, {"1,000.00", "5,000.00", "2.000%"}, {"5,000.00", "10,000.00", "3.000%"},
         {"10,000.00", "60,000.00", "4.000%"}, {"60,000.00", kInf, "5.000%"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TfrmRateEdit form(akEdit);
    // Assigned before show(), so the grid holds this record when the edits begin.
    form.RateInfo = c.Record;
    form.show();
    // Created after show(), so only messages raised by the edits are caught.
    kytest::MessageCatcher messages;
    // Calls the handler directly with the raw text, without opening a cell editor.
    for (const Edit& e : c.Edits) form.grdListAfterEdit(e.Row, e.Column, QString::fromUtf8(e.Text));
    EXPECT_EQ(messages.Messages, c.Messages);
    ExpectGrid(form, c.Expected);
  }
}

TEST_F(RateEditTest, EachRateTypeEnablesItsInputs) {
  TfrmRateEdit form(akEdit);
  form.show();
  // The bank's codes, the first chosen for a record without a type.
  ASSERT_EQ(form.cbbRateType->count(), 4);
  EXPECT_EQ(form.cbbRateType->Value(), QStringLiteral("0"));
  EXPECT_EQ(form.cbbRateType->itemText(1), QStringLiteral("按金额分段计息"));
  EXPECT_EQ(form.cbbBaseType->Value(), QStringLiteral("1"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("利率设置"));
  EXPECT_EQ(form.size(), QSize(467, 326));
  EXPECT_EQ(form.lblHint->text(),
            QStringLiteral("1.利率数值有效区间为(0.000% 至 99.999%)\n2.浮动比例数值有效区间为(-99.99% 至 99.99%)"));
  EXPECT_FALSE(form.edtAmount->isVisible());
  struct Case {
    const char* Code;
    bool Rate, Base, Percent, Tiers;
  } cases[] = {{"0", true, false, false, false},
               {"2", false, true, true, false},
               {"1", false, false, false, true},
               {"3", false, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    // The ASSERT stops the test when a code is missing, because every check after it depends on
    // the switch having happened.
    ASSERT_TRUE(form.cbbRateType->SetValue(QString::fromLatin1(c.Code)));
    EXPECT_EQ(form.edtRate->isEnabled(), c.Rate);
    EXPECT_EQ(form.cbbBaseType->isEnabled(), c.Base);
    EXPECT_EQ(form.edtPercent->isEnabled(), c.Percent);
    // Only the tier types "1" and "3" leave the grid writable.
    EXPECT_EQ(!ky::IsControlReadOnly(form.grdList), c.Tiers);
  }
  // The row rule: row 1's start and row 5's end are the schedule's own.
  auto editable = [&](int aRow, int aColumn) {
    return bool(form.grdList->item(aRow, aColumn)->flags() & Qt::ItemIsEditable);
  };
  // Even a form without a record starts row 1 at 0.00.
  EXPECT_EQ(form.CellText(0, TfrmRateEdit::kColStart), QStringLiteral("0.00"));
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(editable(r, TfrmRateEdit::kColNo));
    EXPECT_EQ(editable(r, TfrmRateEdit::kColStart), r != 0);
    EXPECT_EQ(editable(r, TfrmRateEdit::kColEnd), r != 4);
    EXPECT_TRUE(editable(r, TfrmRateEdit::kColRate));
  }
}

TEST_F(RateEditTest, NewTieredScheduleIsTypedAndSaved) {
  TRateInfo info; // a new schedule: nothing chosen yet
  // Rate is the only value set, and it shows as 1.250% with the rate field's three decimals.
  info.Rate = 1.25;
  std::vector<std::string> seen;
  // The lambda runs while KyLoadRateEdit's modal dialog is open, and that call returns only after
  // the dialog closes, so the messages are copied out through seen.
  OnNextModalOf("TfrmRateEdit", [&](QWidget* w) {
    auto* form = qobject_cast<TfrmRateEdit*>(w);
    // frmRateEdit points at the dialog only while it is shown; after the call it is null again.
    EXPECT_EQ(frmRateEdit, form);
    EXPECT_EQ(form->focusWidget(), form->cbbRateType);
    EXPECT_EQ(form->edtRate->text(), QStringLiteral("1.250%"));
    kytest::MessageCatcher messages;
    // A rate out of the field's bounds is brought back into them.
    form->edtRate->setFocus();
    form->edtRate->selectAll();
    // 150 exceeds 99.999, so the field takes the maximum and raises the range message once.
    QTest::keyClicks(form->edtRate, QStringLiteral("150"));
    QTest::keyClick(form->edtRate, Qt::Key_Return);
    EXPECT_EQ(form->edtRate->text(), QStringLiteral("99.999%"));
    // Type "3" is a tier type, which makes the grid writable for the cells typed next.
    form->cbbRateType->SetValue(QStringLiteral("3"));
    TypeInto(*form, 0, TfrmRateEdit::kColEnd, QStringLiteral("100000"));
    TypeInto(*form, 0, TfrmRateEdit::kColRate, QStringLiteral("1.5"));
    // The reduction drops the grouping comma, so this end is 500000.
    TypeInto(*form, 1, TfrmRateEdit::kColEnd, QStringLiteral("500,000"));
    TypeInto(*form, 1, TfrmRateEdit::kColRate, QStringLiteral("2"));
    // The last rate is still in its editor when OK is pressed.
    TypeInto(*form, 2, TfrmRateEdit::kColRate, QStringLiteral("2.75"), false);
    // The expected rate of 2.75 for tier 3 shows that saving takes the text still left in the
    // editor.
    form->btnSave->click();
    seen = messages.Messages;
  });
  ASSERT_EQ(KyLoadRateEdit(akEdit, info, "RateHelp"), 0);
  EXPECT_EQ(seen, std::vector<std::string>{"利率数值有效区间为(0.000% 至 99.999%)！"});
  EXPECT_EQ(frmRateEdit, nullptr);
  EXPECT_EQ(info.RateType, "3");
  EXPECT_EQ(info.BaseType, "1");
  // The plain rate is kept as entered, even though the schedule is tiered.
  EXPECT_DOUBLE_EQ(info.Rate, 99.999);
  // Tier 3 was left open, so its end comes back as kBound; the unused tiers are zeros.
  const std::pair<double, double> tiers[] = {{100000, 1.5}, {500000, 2}, {kBound, 2.75}, {0, 0}, {0, 0}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(info.Tiers[i].EndAmount, tiers[i].first);
    EXPECT_DOUBLE_EQ(info.Tiers[i].TierRate, tiers[i].second);
  }
}

// Each case fills a fresh tiered form through the handler, then presses save and expects one
// refusal, the form still open and the offending cell current.
TEST_F(RateEditTest, IncompleteOrUnorderedTiersAreRefused) {
  struct Case {
    const char* Name;
    std::vector<std::tuple<int, int, const char*>> Edits;
    std::string Message;
    int Row, Column;
  } cases[] = {
      {"row 1 without its end and rate", {}, "第1段的起始金额、截止金额、利率必须均不为空！", 0, TfrmRateEdit::kColEnd},
      {"a start below the one before",
       {{0, TfrmRateEdit::kColEnd, "1000"}, {0, TfrmRateEdit::kColRate, "1"}, {1, TfrmRateEdit::kColEnd, "5000"},
        {1, TfrmRateEdit::kColRate, "2"}, {2, TfrmRateEdit::kColRate, "3"}, {2, TfrmRateEdit::kColStart, "500"}},
       "起始金额第3段必须大于第2段！", 2, TfrmRateEdit::kColStart},
  };
  // In the second case, row 3's start of 500 lies below row 2's start of 1,000.00, which was
  // carried from row 1's end, so the refusal names row 3 and focuses its start.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TfrmRateEdit form(akEdit);
    // Type "1" is a tier type, so saving checks the grid.
    form.RateInfo.RateType = "1";
    form.show();
    for (const auto& [row, column, text] : c.Edits) form.grdListAfterEdit(row, column, QString::fromUtf8(text));
    // Started after the edits, so only the save's message is counted.
    kytest::MessageCatcher messages;
    form.btnSave->click();
    EXPECT_EQ(messages.Messages, std::vector<std::string>{c.Message});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.grdList->currentRow(), c.Row);
    EXPECT_EQ(form.grdList->currentColumn(), c.Column);
  }
}

// akView keeps the caller's record whatever the form holds. Closing an akEdit dialog without OK
// returns -1 and leaves the record as it was.
TEST_F(RateEditTest, ViewShowsTheScheduleAndGivesNothingBack) {
  TRateInfo info = Tiered({{1000, 1}, {kBound, 2}});
  info.Rate = 3;
  const TRateInfo before = info;
  OnNextModalOf("TfrmRateEdit", [&](QWidget* w) {
    auto* form = qobject_cast<TfrmRateEdit*>(w);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("利率属性"));
    // HelpKeyword comes from the keyword argument.
    EXPECT_EQ(form->HelpKeyword, "RateView");
    EXPECT_TRUE(ky::IsControlReadOnly(form->cbbRateType));
    EXPECT_TRUE(ky::IsControlReadOnly(form->grdList));
    // Row 2 ends at kBound in the record, so it shows as the open end.
    EXPECT_EQ(form->CellText(1, TfrmRateEdit::kColEnd), QString::fromUtf8(kInf));
    // Whatever the form holds, a view returns nothing.
    form->RateInfo.Rate = 7;
    form->btnSave->click();
  });
  // OK still returns 0 in akView; only the write-back is skipped.
  EXPECT_EQ(KyLoadRateEdit(akView, info, "RateView"), 0);
  EXPECT_EQ(info.Rate, before.Rate);
  EXPECT_EQ(info.Tiers[0].EndAmount, before.Tiers[0].EndAmount);

  // btnClose ends the dialog without saving.
  OnNextModalOf("TfrmRateEdit", [&](QWidget* w) { qobject_cast<TfrmRateEdit*>(w)->btnClose->click(); });
  info.RateType = "0";
  EXPECT_EQ(KyLoadRateEdit(akEdit, info, "RateEdit"), -1);
  EXPECT_EQ(info.RateType, "0");
}

} // namespace
