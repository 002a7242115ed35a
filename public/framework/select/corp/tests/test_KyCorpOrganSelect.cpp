// The corporation and organ selection dialogs against the gallery's bank:
// the organ dialog's start-up from the caller's record, several organs
// taken and joined, the corporation dialog's organ field filled from the
// organ dialog and narrowing the next query, single selection into a text
// field; and the bank's two look-ups asked directly for what each kind of
// user may see.
#include "KyBankSim.h"
#include "KyBankSimDb.h"
#include "KyBankSimLookups.h"
#include "KyBankSimTable.h"

#include "KyFormAccountSelect.h"
#include "KyFormCorprationSelect.h"
#include "KyFormInformation.h"
#include "KyFormOrganSelect.h"
#include "KyGalleryBank.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KyGuiTestSupport.h"
#include "KyQtText.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyXMLDoc.h"
#include "NextGrid.h"
#include "RzButtonEdit.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace seed = kysim::seed;

namespace {

// All are 20-digit codes sharing the prefix "1000000000000000000" with A and B, which the prefix
// case relies on.
constexpr char kCorpC[] = "10000000000000000003"; // related to corporation A
constexpr char kCorpD[] = "10000000000000000004"; // at the Pudong sub-branch
constexpr char kCorpE[] = "10000000000000000005"; // at the Haidian sub-branch
// Inserted by SetUpTestSuite at organ 0101 under the bank's corporation code, for the organ
// look-up as seen by a bank user below the head office.
constexpr char kBranchBankUser[] = "9002";        // a bank user at the Shanghai branch (fixture)

using Fields = std::vector<std::pair<std::string, std::string>>;

// The suite shares one bank, one database handle and one last-request record across all its tests.
class CorpOrganSelect : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    // Each request's text replaces lastRequest under the watched lock, which LastBody takes too.
    bank = std::make_unique<ky::GalleryBank>([](const std::string& aRequest) {
      const std::lock_guard<std::mutex> lock(watched);
      lastRequest = aRequest;
    });
    std::string error;
    // Logged in as user 0001 of corporation A; the dialog tests expect the rows that user may see.
    ASSERT_EQ(0, bank->LogIn("0001", error)) << error;
    gKySysConfig->SetTimeout(10);
    // A second handle on the bank's database file, used for the fixture row and the direct look-up
    // calls.
    db = std::make_unique<kysim::Db>(bank->Bank().DatabaseFile());
    // The row is only read by the look-ups; no test logs in as this user.
    db->Prepare("INSERT INTO users (corp_code, user_code, user_name, org_code, privilege_flag, check_mode, "
                "user_kind, pwd_salt, pwd_hash, pwd_iterations) VALUES (?, ?, '钱分行', '0101', '0', '0', '0', "
                "'-', '-', 1)")
        .BindAll(seed::kBankCorpCode, kBranchBankUser)
        .Run();
  }
  static void TearDownTestSuite() {
    // Closed in reverse order of creation: the database handle first, then the bank.
    db.reset();
    bank.reset();
  }

  // The body fields of the last request the bank received, in order.
  static Fields LastBody() {
    std::string text;
    {
      const std::lock_guard<std::mutex> lock(watched);
      // Copied under the lock and parsed after it is released, so the bank's callback never waits
      // on XML parsing.
      text = lastRequest;
    }
    TKyXMLDoc doc(text);
    Fields body;
    // Only element children count, so text or comment nodes inside body are skipped; a blank
    // condition gives "".
    for (TKyXMLNode c = doc.GetPathNode("body").first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) body.emplace_back(c.name(), ky::NodeText(c));
    return body;
  }

  static std::vector<std::string> Column(const TNextGrid* aGrid, int aCol) {
    std::vector<std::string> texts;
    // Every row, top to bottom; column 1 holds the codes in both grids here.
    for (int r = 0; r < aGrid->RowCount(); ++r) texts.push_back(ky::S(aGrid->CellText(r, aCol)));
    return texts;
  }

  static inline std::unique_ptr<ky::GalleryBank> bank;
  static inline std::unique_ptr<kysim::Db> db;
  static inline std::mutex watched;
  static inline std::string lastRequest;
};

// ---- The bank's look-ups ---------------------------------------------------

struct LookupCase {
  const char* Name;
  const char* TrCode;
  // The corporation the request is made as; seed::kBankCorpCode stands for a bank user.
  const char* Corp;
  const char* User;
  Fields Body;
  std::vector<std::string> Codes; // first column of the answer
  const char* RefusalField = nullptr; // refused as an illegal condition in this field
};

// Calls the handlers straight on the database, with no dialog, so each case shows exactly what
// that kind of user is answered.
TEST_F(CorpOrganSelect, BankLookupsKeepEachUserInsideWhatItMaySee) {
  const std::string A = seed::kCorpA, B = seed::kCorpB, C = kCorpC, D = kCorpD, E = kCorpE;
  const std::vector<std::string> allOrgans = {"0100", "0101", "0102", "0103", "0111", "0112", "0121", "0131"};
  // The expected codes are compared as ordered vectors, so each case also checks the answer order.
  const std::vector<LookupCase> cases = {
      {"corporate user: own and related", "200016", seed::kCorpA, "0001", {}, {A, C}},
      {"bank user: every customer", "200016", seed::kBankCorpCode, "9001", {}, {A, B, C, D, E}},
      {"organ list", "200016", seed::kBankCorpCode, "9001", {{"org_code_list", "0111/0102"}}, {B, D}},
      {"organ list, corporate scope", "200016", seed::kCorpA, "0001", {{"org_code_list", "0111/0102"}}, {}},
      {"another corporation's code", "200016", seed::kCorpB, "0001", {{"vela_corp_no", A}}, {}},
      {"code prefix", "200016", seed::kBankCorpCode, "9001", {{"vela_corp_no", "1000000000000000000"}}, {A, B, C, D, E}},
      {"core-customer number", "200016", seed::kBankCorpCode, "9001", {{"host_cust_no", "880000000004"}}, {D}},
      {"name", "200016", seed::kBankCorpCode, "9001", {{"corp_cn_name", "上海"}}, {A, C, D}},
      {"name with '<'", "200016", seed::kCorpA, "0001", {{"corp_cn_name", "上海<"}}, {}, "corp_cn_name"},
      {"letter in the code", "200016", seed::kCorpA, "0001", {{"vela_corp_no", "1000a"}}, {}, "vela_corp_no"},
      {"'|' in the organ list", "200016", seed::kCorpA, "0001", {{"org_code_list", "0101|0111"}}, {}, "org_code_list"},
      {"bank user: every organ", "200015", seed::kBankCorpCode, "9001", {}, allOrgans},
      {"bank user at the head office, grade limit", "200015", seed::kBankCorpCode, "9001", {{"grade_limit", "1"}},
       allOrgans},
      {"bank user at a branch", "200015", seed::kBankCorpCode, kBranchBankUser, {}, allOrgans},
      {"bank user at a branch, grade limit", "200015", seed::kBankCorpCode, kBranchBankUser, {{"grade_limit", "1"}},
       {"0101", "0111", "0112"}},
      {"corporate user: its organ and below", "200015", seed::kCorpA, "0001", {}, {"0101", "0111", "0112"}},
      {"corporate user, grade limit", "200015", seed::kCorpB, "0001", {{"grade_limit", "1"}}, {"0102", "0121"}},
      {"grade", "200015", seed::kBankCorpCode, "9001", {{"org_grade", "3"}}, {"0111", "0112", "0121", "0131"}},
      {"code and name", "200015", seed::kBankCorpCode, "9001", {{"org_code", "011"}, {"org_name", "徐汇"}}, {"0112"}},
      {"organ outside the corporation's", "200015", seed::kCorpA, "0001", {{"org_code", "0102"}}, {}},
      {"'-' in the code", "200015", seed::kCorpA, "0001", {{"org_code", "01-"}}, {}, "org_code"},
      {"'&' in the name", "200015", seed::kCorpA, "0001", {{"org_name", "A&B"}}, {}, "org_name"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::map<std::string, std::string> body(c.Body.begin(), c.Body.end());
    // Conditions the case leaves out read as "", just like a blank field the dialogs send.
    const kysim::LookupRequest request{c.TrCode, c.Corp, c.User, [&body](const std::string& aName) {
                                         const auto it = body.find(aName);
                                         return it == body.end() ? std::string() : it->second;
                                       }};
    const kysim::LookupHandler handler = kysim::FindLookup(c.TrCode);
    ASSERT_NE(handler, nullptr);
    try {
      // A handler either returns a table or throws LookupRefusal. A case with RefusalField must
      // end in the catch branch, and one without must not.
      const kysim::Table t = handler(*db, request);
      EXPECT_EQ(c.RefusalField, nullptr) << "not refused";
      std::vector<std::string> codes;
      for (const auto& row : t.Rows) codes.push_back(row.at(0));
      EXPECT_EQ(codes, c.Codes);
      // Checked for empty answers too, since the dialogs' grid columns bind to these names.
      EXPECT_EQ(t.Names, std::string(c.TrCode) == "200016"
                             ? (std::vector<std::string>{"vela_corp_no", "corp_cn_name", "ORG_NAME", "ORG_CODE",
                                                         "host_cust_no"})
                             : (std::vector<std::string>{"org_code", "org_name", "org_grade", "org_isn"}));
    } catch (const kysim::LookupRefusal& r) {
      ASSERT_NE(c.RefusalField, nullptr) << r.Info;
      // Every refusal here is for illegal characters, and Ext names the field that held them.
      EXPECT_EQ(r.Info, "查询条件含有非法字符");
      EXPECT_EQ(r.Ext, c.RefusalField);
    }
  }
}

// ---- The organ dialog ------------------------------------------------------

TEST_F(CorpOrganSelect, OrganDialogStartsFromTheCallersRecord) {
  struct Case {
    const char* Grade;
    bool Editable;
    int Index; // the grade list's selection: 0 "全部", then the seed's grades
  };
  // "7" is no grade in list "9", so nothing is selected (-1). "" selects "全部" at 0. "3" with
  // Editable false exercises the read-only path.
  const Case cases[] = {{"2", true, 2}, {"", true, 0}, {"7", true, -1}, {"3", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Grade);
    TOrgSelectInfo info;
    info.OrgCode = "0101";
    info.OrgName = "上海";
    info.OrgGrade = c.Grade;
    info.GradeEditable = c.Editable;
    bool seen = false;
    // Registered before LoadOrganSelect because the modal dialog blocks the call; the handler
    // checks the start-up and then cancels.
    kytest::OnNextModalOf("TfrmOrganSelect", [&](QWidget* w) {
      auto* d = static_cast<TfrmOrganSelect*>(w);
      seen = true;
      EXPECT_EQ(d->windowTitle(), "机构选择");
      EXPECT_EQ(d->edtOrgCode->text(), "0101");
      EXPECT_EQ(d->edtOrgName->text(), "上海");
      QStringList grades;
      for (int i = 0; i < d->cbbOrgGrade->count(); ++i) grades << d->cbbOrgGrade->itemText(i);
      EXPECT_EQ(grades, (QStringList{"全部", "总行", "分行", "支行"}));
      EXPECT_EQ(d->cbbOrgGrade->currentIndex(), c.Index);
      EXPECT_EQ(d->cbbOrgGrade->ReadOnly(), !c.Editable);
      EXPECT_FALSE(d->edtOrgCode->isReadOnly());
      EXPECT_EQ(d->focusWidget(), d->edtOrgCode);
      d->btnClose->click();
    });
    EXPECT_EQ(LoadOrganSelect(info, false, false), -1);
    EXPECT_TRUE(seen);
    EXPECT_EQ(info.OrgCode, "0101"); // cancelled: the record as it was
  }
}

TEST_F(CorpOrganSelect, SeveralOrgansComeBackJoined) {
  TOrgSelectInfo info;
  // Reserved1 lies outside what TakeResults writes, so it must come back unchanged.
  info.Reserved1 = "kept";
  kytest::OnNextModalOf("TfrmOrganSelect", [&](QWidget* w) {
    auto* d = static_cast<TfrmOrganSelect*>(w);
    d->btnQuery->click();
    // Blank conditions are still sent, and grade_limit goes as "1" because LoadOrganSelect was
    // asked for it.
    EXPECT_EQ(LastBody(), (Fields{{"org_code", ""}, {"org_name", ""}, {"org_grade", ""}, {"grade_limit", "1"}}));
    // Corporation A's user at the Shanghai branch: that branch and below.
    EXPECT_EQ(Column(d->grdList, 1), (std::vector<std::string>{"0101", "0111", "0112"}));
    EXPECT_EQ(Column(d->grdList, 3), (std::vector<std::string>{"分行", "支行", "支行"}));
    EXPECT_TRUE(d->grdList->Column(d->colSelect).Visible);
    EXPECT_EQ(d->grdList->currentIndex().row(), 0);
    // After a query every row starts ticked, so unticking row 1 leaves rows 0 and 2.
    d->SetRowChecked(1, false);
    d->btnOK->click();
  });
  // Rows 0 and 2 come back in grid order: codes and grades joined by "/", names by ";".
  ASSERT_EQ(LoadOrganSelect(info, true, true), 0);
  EXPECT_EQ(info.OrgCode, "0101/0112");
  EXPECT_EQ(info.OrgName, "模拟银行上海分行;模拟银行上海徐汇支行");
  EXPECT_EQ(info.OrgGrade, "2/3");
  EXPECT_EQ(info.Reserved1, "kept");
}

// ---- The corporation dialog ------------------------------------------------

// Chooses the organs at aRows in the organ dialog the find button (or
// Alt+Down in the field) opens.
void ChooseOrgans(TfrmCorprationSelect* aCorp, const std::vector<int>& aRows, bool aByKey = false) {
  // Registered before the trigger, since the organ dialog opens modally inside that call.
  kytest::OnNextModalOf("TfrmOrganSelect", [aRows](QWidget* w) {
    auto* d = static_cast<TfrmOrganSelect*>(w);
    // Checks that the corporation dialog's organ button asks for several organs and the grade
    // limit.
    EXPECT_TRUE(d->Multiple);
    EXPECT_TRUE(d->GradeLimit);
    d->btnQuery->click();
    for (int r = 0; r < d->grdList->RowCount(); ++r)
      d->SetRowChecked(r, std::find(aRows.begin(), aRows.end(), r) != aRows.end());
    d->btnOK->click();
  });
  if (!aByKey) {
    aCorp->edtOpenOrgan->Button()->trigger();
    return;
  }
  QTest::keyClick(aCorp->edtOpenOrgan, Qt::Key_Down, Qt::AltModifier);
}

TEST_F(CorpOrganSelect, ChosenOrgansNarrowTheCorporationQuery) {
  // code starts as "old" so the final checks show it was overwritten.
  std::string code = "old", name, orgCode, orgName, hostCustNo;
  kytest::OnNextModalOf("TfrmCorprationSelect", [&](QWidget* w) {
    auto* d = static_cast<TfrmCorprationSelect*>(w);
    EXPECT_EQ(d->windowTitle(), "企业选择");
    EXPECT_EQ(d->edtOpenOrgan->text(), "所有机构");
    EXPECT_EQ(d->edtOpenOrgan->Value(), "");
    EXPECT_EQ(d->focusWidget(), d->edtCorpCode);
    d->btnQuery->click();
    // Unnarrowed, the corporate user sees its own corporation and the related one.
    EXPECT_EQ(Column(d->grdList, 1), (std::vector<std::string>{seed::kCorpA, kCorpC}));

    // Two organs: their names shown, their codes behind, both sent.
    ChooseOrgans(d, {0, 1});
    EXPECT_EQ(d->edtOpenOrgan->text(), "模拟银行上海分行;模拟银行上海浦东支行");
    EXPECT_EQ(d->edtOpenOrgan->Value(), "0101/0111");
    d->btnQuery->click();
    EXPECT_EQ(LastBody(), (Fields{{"vela_corp_no", ""},
                                  {"host_cust_no", ""},
                                  {"corp_cn_name", ""},
                                  {"org_code_list", "0101/0111"}}));
    // Both corporations keep accounts at 0101, so narrowing to 0101 and 0111 leaves the same two
    // rows.
    EXPECT_EQ(Column(d->grdList, 1), (std::vector<std::string>{seed::kCorpA, kCorpC}));

    // Only the sub-branch, where neither corporation keeps its accounts:
    // nothing to take.
    ChooseOrgans(d, {1}, true);
    EXPECT_EQ(d->edtOpenOrgan->Value(), "0111");
    d->btnQuery->click();
    // With an empty grid, OK reports that nothing is chosen and the dialog stays open.
    EXPECT_EQ(d->grdList->RowCount(), 0);
    std::string told;
    kytest::OnNextModalOf("TfrmInformation", [&](QWidget* i) {
      told = ky::S(static_cast<TfrmInformation*>(i)->Message);
      static_cast<TfrmInformation*>(i)->btnOK->click();
    });
    d->btnOK->click();
    EXPECT_EQ(told, "请先选择企业！");
    EXPECT_TRUE(d->isVisible());

    // A blank organ text names no organs any more.
    d->edtOpenOrgan->setText(" ");
    EXPECT_EQ(d->edtOpenOrgan->Value(), "");
    d->btnQuery->click();
    EXPECT_EQ(d->grdList->RowCount(), 2);
    d->btnOK->click(); // both rows are ticked after a query
  });
  ASSERT_EQ(KyLoadCorprationSelect(code, name, orgCode, orgName, hostCustNo, true), 0);
  // Joined in grid order, each organ code and name sitting at the same position as its
  // corporation.
  EXPECT_EQ(code, std::string(seed::kCorpA) + "/" + kCorpC);
  EXPECT_EQ(name, "上海甲实业有限公司;上海甲实业子公司");
  EXPECT_EQ(orgCode, "0101/0101");
  EXPECT_EQ(orgName, "模拟银行上海分行;模拟银行上海分行");
  EXPECT_EQ(hostCustNo, "880000000001/880000000003");
}

TEST_F(CorpOrganSelect, SingleSelectionFillsTheCallersField) {
  TRzEdit field;
  // Text already in the field is replaced by the choice.
  field.setText(QStringLiteral("所有企业"));
  kytest::OnNextModalOf("TfrmCorprationSelect", [&](QWidget* w) {
    auto* d = static_cast<TfrmCorprationSelect*>(w);
    // No check column: its width goes to the name column.
    EXPECT_FALSE(d->grdList->Column(d->colSelect).Visible);
    EXPECT_EQ(d->grdList->Column(2).Width, 250 + 60);
    d->edtCorpName->setText(QStringLiteral("子公司"));
    d->btnQuery->click();
    EXPECT_EQ(d->grdList->RowCount(), 1);
    // In single selection, Return in the grid confirms the current row.
    QTest::keyClick(d->grdList, Qt::Key_Return);
  });
  ASSERT_EQ(KyLoadCorprationSelect(&field, false), 0);
  EXPECT_EQ(field.text(), "上海甲实业子公司");
  // The hidden value gets the code and the text the name.
  EXPECT_EQ(field.Value(), kCorpC);

  // The organ dialog's field form: a double-click takes the current row.
  TRzEdit organ;
  kytest::OnNextModalOf("TfrmOrganSelect", [&](QWidget* w) {
    auto* d = static_cast<TfrmOrganSelect*>(w);
    // Without the limit, corporation A's user still sees only 0101 and below; grade 3 leaves 0111
    // and 0112, so row 1 is 0112.
    d->cbbOrgGrade->SetValue(QStringLiteral("3"));
    d->btnQuery->click();
    EXPECT_EQ(d->grdList->RowCount(), 2);
    d->grdList->setCurrentIndex(d->grdList->model()->index(1, 2));
    // The double-click takes the current row, with no ticks involved.
    d->grdListDblClick();
  });
  ASSERT_EQ(KyLoadOrganSelect(&organ, false, false), 0);
  EXPECT_EQ(organ.text(), "模拟银行上海徐汇支行");
  EXPECT_EQ(organ.Value(), "0112");
}

// ---- From the account dialog -----------------------------------------------

TEST_F(CorpOrganSelect, AccountDialogTakesItsCorporationFromHere) {
  TAccountInfo account;
  kytest::OnNextModalOf("TfrmAccountSelect", [&](QWidget* w) {
    auto* d = static_cast<TfrmAccountSelect*>(w);
    // Nested: the corporation dialog opens modally from within the account dialog's handler, so
    // its handler must be set before the button is triggered.
    kytest::OnNextModalOf("TfrmCorprationSelect", [](QWidget* c) {
      auto* corp = static_cast<TfrmCorprationSelect*>(c);
      EXPECT_FALSE(corp->Multiple);
      corp->btnQuery->click();
      corp->grdList->setCurrentIndex(corp->grdList->model()->index(1, 2));
      corp->grdListDblClick();
      // Closed only if the double-click left it open, so the account handler can go on.
      if (corp->isVisible()) corp->btnClose->click();
    });
    d->edtCorpName->Button()->trigger();
    EXPECT_EQ(d->edtCorpName->text(), "上海甲实业子公司");
    EXPECT_EQ(d->edtCorpName->Value(), kCorpC);
    // The account query asks for that corporation's accounts.
    d->btnQuery->click();
    Fields body = LastBody();
    // The chosen corporation's code must be among the account request's body fields, wherever it
    // sits.
    EXPECT_TRUE(std::find(body.begin(), body.end(), std::pair<std::string, std::string>{"vela_corp_no", kCorpC}) !=
                body.end());
    d->btnClose->click();
  });
  // The account dialog is closed without confirming, so -1.
  EXPECT_EQ(KyLoadAccountSelect(account, false), -1);
}

} // namespace
