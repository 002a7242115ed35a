// The exchange-bank, bank and opening-bank selection dialogs against the
// gallery's bank (KyBankSim on loopback ports, a corporate user logged in,
// the public codes as the bank holds them): the look-ups themselves as a
// table of requests, then the dialogs driven through their loaders — single
// and multiple choices, the condition messages, the opening bank's locks
// and area modes, and a second "查询" while a query runs.
#include "KyFormExchBankSelect.h"
#include "KyFormNetBankSelect.h"
#include "KyFormOpenBankSelect.h"

#include "KyBankSim.h"
#include "KyEnvelope.h"
#include "KyFormInformation.h"
#include "KyGalleryBank.h"
#include "KyGuiTestSupport.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyXMLDoc.h"
#include "NextGrid.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QMetaObject>
#include <QPushButton>
#include <QtTest/QTest>

#include <map>
#include <mutex>

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& aText, std::ostream* aOut) { *aOut << '"' << aText.toStdString() << '"'; }
// PrintTo lives in Qt's namespace so googletest finds it through argument-dependent lookup when it
// prints a QString.
QT_END_NAMESPACE

namespace {

// The corporate user logged in for the whole suite and again after each change to parameter 197.
constexpr char kUser[] = "0001";

// All tests share one gallery bank, a count of requests per trade code and an optional hook on
// each request.
class SelectBank : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // kytest::App comes first so that an application object exists before any widget or the bank
    // is created.
    kytest::App();
    // Watch is handed to the bank as its observer of requests, so every trade the client sends
    // gets counted.
    bank = std::make_unique<ky::GalleryBank>(&Watch);
    std::string error;
    ASSERT_EQ(0, bank->LogIn(kUser, error)) << error;
    gKySysConfig->SetTimeout(10);
  }
  static void TearDownTestSuite() { bank.reset(); }

  // Puts parameter 197 back to "0" with a fresh login, so a case that changed it cannot affect the
  // next test.
  void TearDown() override { SetCityMode("0"); }

  // Runs on the bank's thread for every request.
  static void Watch(const std::string& aRequest) {
    // Requests are counted by their head's tr_code, for example "200030" for an exchange-bank
    // look-up.
    const std::string code = TKyXMLDoc(aRequest).GetChildNodeText("head", "tr_code");
    std::function<void(const std::string&)> hook;
    {
      const std::lock_guard lock(mutex);
      ++requests[code];
      // The hook is copied under the lock and called outside it. The non-recursive mutex would
      // otherwise deadlock a hook that calls Requests or OnRequest.
      hook = onRequest;
    }
    if (hook) hook(code);
  }
  static int Requests(const std::string& aCode) {
    const std::lock_guard lock(mutex);
    // operator[] inserts a zero count, so a code never requested reads as 0.
    return requests[aCode];
  }
  // Passing an empty function removes the hook.
  static void OnRequest(std::function<void(const std::string&)> aHook) {
    const std::lock_guard lock(mutex);
    onRequest = std::move(aHook);
  }

  // System parameter 197 at the bank, taken by a new login.
  static void SetCityMode(const std::string& aValue) {
    bank->Bank().SetParameter(197, aValue);
    std::string error;
    // The ASSERT returns only from this helper, not from the calling test, when the login fails.
    ASSERT_EQ(0, bank->LogIn(kUser, error)) << error;
  }

  // The next information message's text; the box is closed.
  static void CatchInformation(std::string& aText) {
    // Must be registered before the click that raises the message box, because the box is modal
    // and the click does not return until the box closes.
    kytest::OnNextModalOf("TfrmInformation", [&aText](QWidget* w) {
      auto* info = static_cast<TfrmInformation*>(w);
      aText = ky::S(info->Message);
      // Pressing OK closes the box, so the click that raised it returns and the test goes on.
      info->btnOK->click();
    });
  }

  // Runs aHand on the dialog of class aClass once it is up.
  template <class Dialog>
  static void Drive(const char* aClass, std::function<void(Dialog&)> aHand) {
    // The handler is registered before the loader opens the dialog, so aHand runs inside the
    // dialog's modal loop. The loader's return code then reflects how aHand closed the dialog.
    kytest::OnNextModalOf(aClass, [aHand](QWidget* w) { aHand(*static_cast<Dialog*>(w)); });
  }

  static void Query(TKyBankLookupDialog& aDialog, const QString& aNo, const QString& aName) {
    // An empty QString clears the field, so one helper covers a number-only, name-only or combined
    // query.
    aDialog.edtBankNo->setText(aNo);
    aDialog.edtBankName->setText(aName);
    aDialog.btnQuery->click();
  }
  static QStringList Column(const TKyLookupDialog& aDialog, int aCol) {
    QStringList cells;
    // Grid rows count from 0 here, unlike the 1-based records of TKyStrQuery.
    for (int r = 0; r < aDialog.grdList->RowCount(); ++r) cells << aDialog.grdList->CellText(r, aCol);
    return cells;
  }
  static QStringList Texts(const TRzComboBox& aList) {
    QStringList texts;
    // Display texts; the codes behind them come from Values.
    for (int i = 0; i < aList.count(); ++i) texts << aList.itemText(i);
    return texts;
  }

  static inline std::unique_ptr<ky::GalleryBank> bank;
  // The mutex guards requests and onRequest, because Watch runs on the bank's thread while the
  // tests read them on the GUI thread.
  static inline std::mutex mutex;
  static inline std::map<std::string, int> requests;
  static inline std::function<void(const std::string&)> onRequest;
};

// ---- The bank's look-ups ---------------------------------------------------

struct LookupCase {
  // The trade code placed in the request head's tr_code.
  const char* TrCode;
  // Name and value pairs appended under body in this order.
  std::vector<std::pair<const char*, const char*>> Body;
  const char* Refusal; // the message the client makes of a refusal, or nullptr for a table
  // The number of records expected in the answer when there is no refusal.
  int Rows;
  const char* FirstNo;   // the first row's number, or nullptr
  const char* FirstName; // the first row's name, or nullptr
};

// Each case sends its trade straight through KySubmitTrade, without a dialog. This checks the
// bank's answers and refusals against the conditions the dialogs later send.
TEST_F(SelectBank, LookupsAnswerTheDirectoryByTheirConditions) {
  const LookupCase cases[] = {
      {"200030", {{"bank_no", ""}, {"bank_name", " "}}, "交换行号、交换行名必须至少输入一项！", 0, nullptr, nullptr},
      {"200030", {{"bank_no", "3310"}}, nullptr, 5, "331001020001", "第一模拟银行杭州分行营业部"},
      {"200030", {{"bank_name", "南京"}}, nullptr, 5, "301001020001", "第一模拟银行南京分行营业部"},
      {"200030", {{"bank_no", "3310"}, {"bank_name", "南京"}}, nullptr, 0, nullptr, nullptr},
      {"200030", {{"bank_name", "杭州-"}}, "查询条件含有非法字符！", 0, nullptr, nullptr},
      // The user's text is never a pattern.
      {"200030", {{"bank_name", "%"}}, nullptr, 0, nullptr, nullptr},
      {"200022", {}, "行号、行名必须至少输入一项！", 0, nullptr, nullptr},
      {"200022", {{"bank_no", "102"}}, nullptr, 12, nullptr, nullptr},
      {"200022", {{"bank_name", "苏州工业园区"}}, nullptr, 2, nullptr, "第二模拟银行苏州工业园区支行"},
      {"200022", {{"bank_no", "1023310<"}}, "查询条件含有非法字符！", 0, nullptr, nullptr},
      // The bank's own branches: only this bank's type has any.
      {"200017", {{"bank_type", "3013310"}}, nullptr, 4, nullptr, "模拟银行杭州分行营业部"},
      {"200017", {{"bank_type", "1023310"}}, nullptr, 0, nullptr, nullptr},
      {"200017", {{"bank_type", "301"}}, nullptr, 24, nullptr, nullptr},
      // The national directory.
      {"900900", {{"bank_type", "1023310"}}, nullptr, 2, nullptr, "第一模拟银行杭州分行营业部"},
      {"900900", {{"bank_type", "1033310"}, {"bank_name", "滨江"}}, nullptr, 1, "103331000128", "第二模拟银行杭州滨江支行"},
      {"900900", {{"bank_type", "1033310"}, {"bank_no", "1033310000"}}, nullptr, 1, nullptr, "第二模拟银行杭州分行营业部"},
      {"900900", {{"bank_type", "103/"}}, "查询条件含有非法字符！", 0, nullptr, nullptr},
  };
  for (const LookupCase& c : cases) {
    // Labels a failure with the trade code and the first body value, since several cases share a
    // trade code.
    SCOPED_TRACE(std::string(c.TrCode) + " " + (c.Body.empty() ? "" : c.Body.front().second));
    std::unique_ptr<TKyXMLDoc> doc;
    std::string message, detail;
    // KyInitXMLHead builds the request head for the logged-in user; tr_code is then overwritten
    // for the case.
    ASSERT_EQ(0, KyInitXMLHead(doc, message)) << message;
    doc->UpdateChildNodeText("head", "tr_code", c.TrCode);
    for (const auto& [name, value] : c.Body) doc->AppendChildNode("body", name, value);
    std::unique_ptr<TKyStrQuery> answer;
    const int rc = KySubmitTrade(doc, answer, message, detail, nullptr, false, nullptr, nullptr);
    if (c.Refusal) {
      // A refusal gives -1, and the message is the text the client makes of it.
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(message, c.Refusal);
      continue;
    }
    ASSERT_EQ(rc, 0) << message << " " << detail;
    // The opening-bank trades answer with the lower-case columns bank_no and bankname, and the
    // others with BANK_NO and BANK_NAME. These match the column names passed to each dialog's
    // constructor.
    const bool open = std::string(c.TrCode) == "200017" || std::string(c.TrCode) == "900900";
    const std::string noField = open ? "bank_no" : "BANK_NO", nameField = open ? "bankname" : "BANK_NAME";
    // A missing answer counts as zero rows.
    const int rows = answer ? answer->RecordCount() : 0;
    ASSERT_EQ(rows, c.Rows);
    if (rows == 0) continue;
    // Field numbers are 1-based, so field 1 is the number and field 2 the name.
    ASSERT_EQ(answer->FieldCount(), 2);
    EXPECT_EQ(answer->GetFieldName(1), noField);
    EXPECT_EQ(answer->GetFieldName(2), nameField);
    if (c.FirstNo) EXPECT_EQ(answer->GetFieldValue(1, 1), c.FirstNo);
    if (c.FirstName) EXPECT_EQ(answer->GetFieldValue(2, 1), c.FirstName);
    // An opening bank's number begins with its type and city.
    std::string type;
    // Only the opening-bank cases carry bank_type. For the others type stays empty, and rfind("",
    // 0) is 0, so only the 12-character length is checked.
    for (const auto& [name, value] : c.Body)
      if (std::string(name) == "bank_type") type = value;
    for (int r = 1; r <= rows; ++r) {
      const std::string no = answer->GetFieldValue(1, r);
      EXPECT_EQ(no.size(), 12u) << no;
      // For bank_type "3013310" every number must start with "3013310". For "301" alone, the 24
      // branches need only start with "301".
      EXPECT_EQ(no.rfind(type, 0), 0u) << no;
    }
  }
}

// ---- Exchange banks and banks ----------------------------------------------

TEST_F(SelectBank, ExchangeBankSingleChoiceTakesTheRowConfirmedWithEnter) {
  bool checked = false;
  Drive<TfrmExchBankSelect>("TfrmExchBankSelect", [&](TfrmExchBankSelect& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("交换行选择"));
    // The same 524 by 360 size is expected of the opening-bank dialog.
    EXPECT_EQ(d.size(), QSize(524, 360));
    EXPECT_EQ(d.focusWidget(), d.edtBankName);
    EXPECT_FALSE(d.grdList->Column(d.colSelect).Visible);
    // In single selection the hidden tick column's 60 are added to the name column's 295.
    EXPECT_EQ(d.grdList->Column(d.colSelect + 2).Width, 295 + 60); // the name column takes colSelect's width
    // The spaces around the name are part of the condition sent. The five Hangzhou rows still come
    // back.
    Query(d, QString(), QStringLiteral(" 杭州 "));
    EXPECT_EQ(Column(d, d.colSelect + 2),
              QStringList({QStringLiteral("第一模拟银行杭州分行营业部"), QStringLiteral("第二模拟银行杭州分行营业部"),
                           QStringLiteral("第三模拟银行杭州分行营业部"), QStringLiteral("第四模拟银行杭州分行营业部"),
                           QStringLiteral("模拟银行杭州分行营业部")}));
    EXPECT_EQ(d.grdList->currentIndex().row(), 0); // the first row is current after a query
    // Row 1 of the five is made current so that Return picks a row other than the default first
    // one.
    d.grdList->setCurrentIndex(d.grdList->model()->index(1, d.colSelect + 1));
    // In single selection Return confirms the current row and closes the dialog.
    QTest::keyClick(d.grdList, Qt::Key_Return);
    // Shows that the hand ran to its end, since a failed EXPECT inside it would not stop the
    // loader.
    checked = true;
  });
  // Starts from "old" so the test can see that both strings are overwritten.
  std::string no = "old", name = "old";
  EXPECT_EQ(0, KyLoadExchBankSelect(no, name, false));
  EXPECT_TRUE(checked);
  EXPECT_EQ(no, "331001030001");
  EXPECT_EQ(name, "第二模拟银行杭州分行营业部");
  // The global pointer is cleared once the loader returns.
  EXPECT_EQ(frmExchBankSelect, nullptr);
}

TEST_F(SelectBank, ExchangeBankMultipleChoiceFillsTheCallersField) {
  Drive<TfrmExchBankSelect>("TfrmExchBankSelect", [&](TfrmExchBankSelect& d) {
    EXPECT_TRUE(d.grdList->Column(d.colSelect).Visible);
    // The number prefix 3310010 matches the four other banks' Hangzhou offices, not the gallery
    // bank's own.
    Query(d, QStringLiteral("3310010"), QString()); // the four other banks in Hangzhou
    ASSERT_EQ(d.grdList->RowCount(), 4);
    // After a multiple-selection query every row starts ticked.
    EXPECT_EQ(d.ChosenRows(), (std::vector<int>{0, 1, 2, 3})); // ticked by default
    // Unticks all rows, so only the rows toggled below are chosen.
    d.tbnUnSel->trigger();
    EXPECT_TRUE(d.ChosenRows().empty());
    // Space toggles the tick of the current row, which is row 0 after the query.
    QTest::keyClick(d.grdList, Qt::Key_Space); // the current row, the first
    d.grdList->setCurrentIndex(d.grdList->model()->index(2, d.colSelect + 1));
    QTest::keyClick(d.grdList, Qt::Key_Space);
    QTest::keyClick(d.grdList, Qt::Key_Return); // confirms nothing in multiple selection
    ASSERT_TRUE(d.isVisible());
    // Only OK confirms in multiple selection. It takes rows 0 and 2, in row order.
    d.btnOK->click();
  });
  TRzEdit field;
  EXPECT_EQ(0, KyLoadExchBankSelect(&field, true));
  // Numbers are joined by "/" and names by ";", so the two chosen rows give one separator each.
  EXPECT_EQ(field.Value(), QStringLiteral("331001020001/331001040001"));
  EXPECT_EQ(field.text(), QStringLiteral("第一模拟银行杭州分行营业部;第三模拟银行杭州分行营业部"));
}

TEST_F(SelectBank, BankDialogTakesEveryTickedRowAndCancelLeavesTheCallerAlone) {
  Drive<TfrmNetBankSelect>("TfrmNetBankSelect", [&](TfrmNetBankSelect& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("银行选择"));
    Query(d, QString(), QStringLiteral("苏州工业园区"));
    ASSERT_EQ(d.grdList->RowCount(), 2);
    // Both rows are still ticked by default, so OK takes them both.
    d.btnOK->click();
  });
  std::string no, name;
  EXPECT_EQ(0, KyLoadNetBankSelect(no, name, true));
  EXPECT_EQ(name, "第二模拟银行苏州工业园区支行;模拟银行苏州工业园区支行");
  // One "/" means exactly two numbers, matching the two names.
  EXPECT_EQ(std::count(no.begin(), no.end(), '/'), 1);

  Drive<TfrmNetBankSelect>("TfrmNetBankSelect", [&](TfrmNetBankSelect& d) {
    Query(d, QStringLiteral("102"), QString());
    // Double-click confirms the current row, which is the first after the query.
    d.grdListDblClick();
    ASSERT_FALSE(d.isVisible()) << "double-click confirms the current row in single selection";
  });
  TRzEdit field;
  EXPECT_EQ(0, KyLoadNetBankSelect(&field, false));
  // Only the number's prefix is checked. The name pins down the row.
  EXPECT_TRUE(field.Value().startsWith(QStringLiteral("1023010"))) << ky::S(field.Value());
  EXPECT_EQ(field.text(), QStringLiteral("第一模拟银行南京分行营业部"));

  // Closing without a choice makes the loader return -1.
  Drive<TfrmNetBankSelect>("TfrmNetBankSelect", [&](TfrmNetBankSelect& d) { d.btnClose->click(); });
  field.SetValue(QStringLiteral("kept"));
  EXPECT_EQ(-1, KyLoadNetBankSelect(&field, false));
  // The field keeps the value set before the loader ran.
  EXPECT_EQ(field.Value(), QStringLiteral("kept"));
}

// The condition checks and the empty answer: a message, the focus on the
// field concerned, and no request to the bank where the check failed.
TEST_F(SelectBank, ConditionMessagesKeepTheDialogOpen) {
  struct Case {
    const char* Dialog;
    // Prepare runs inside the dialog before the query is clicked. An empty Prepare leaves the
    // fields as Init set them.
    std::function<void(TKyBankLookupDialog&)> Prepare;
    const char* Message;
    const char* Focus;
  };
  // Emptying a list leaves its Value empty, which makes the opening-bank check fail on that list.
  const auto clear = [](const char* aList) {
    return [aList](TKyBankLookupDialog& d) { d.findChild<TRzComboBox*>(aList)->ClearItems(); };
  };
  const Case cases[] = {
      {"TfrmExchBankSelect", {}, "交换行号、交换行名必须至少输入一项！", "edtBankNo"},
      {"TfrmNetBankSelect", [](TKyBankLookupDialog& d) { d.edtBankName->setText(QStringLiteral("  ")); },
       "行号、行名必须至少输入一项！", "edtBankNo"},
      {"TfrmOpenBankSelect", clear("cbbBankType"), "请先选择所属银行！", "cbbBankType"},
      {"TfrmOpenBankSelect", clear("cbbProvince"), "请先选择省市！", "cbbProvince"},
      {"TfrmOpenBankSelect", clear("cbbCity"), "请先选择市区！", "cbbCity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    std::string shown;
    QString focus;
    // Counts the three trades these dialogs can send. The opening-bank loader here uses query mode
    // "0", so 900900 is not expected.
    const int before = Requests("200030") + Requests("200022") + Requests("200017");
    Drive<TKyBankLookupDialog>(c.Dialog, [&](TKyBankLookupDialog& d) {
      if (c.Prepare) c.Prepare(d);
      // Registered before the click, because the message box is modal and blocks the click.
      CatchInformation(shown);
      d.btnQuery->click();
      // Read after the message box has closed, so it shows where the failed check put the focus.
      focus = d.focusWidget() ? d.focusWidget()->objectName() : QString();
      d.btnClose->click();
    });
    std::string no, name;
    if (std::string(c.Dialog) == "TfrmExchBankSelect")
      EXPECT_EQ(-1, LoadExchBankSelect(no, name, false));
    else if (std::string(c.Dialog) == "TfrmNetBankSelect")
      EXPECT_EQ(-1, LoadNetBankSelect(no, name, false));
    else
      EXPECT_EQ(-1, LoadOpenBankSelect(no, name, false, "1", "301", "2", "", "0"));
    EXPECT_EQ(shown, c.Message);
    EXPECT_EQ(focus, QString::fromUtf8(c.Focus));
    // A failed check sends no request at all.
    EXPECT_EQ(Requests("200030") + Requests("200022") + Requests("200017"), before);
  }

  // An empty answer: nothing to confirm.
  std::string shown;
  // Type 102 in query mode "0" asks for the bank's own branches of another bank type. The lookup
  // cases show that such a request answers with no rows.
  Drive<TfrmOpenBankSelect>("TfrmOpenBankSelect", [&](TfrmOpenBankSelect& d) {
    d.btnQuery->click();
    EXPECT_EQ(d.grdList->RowCount(), 0);
    CatchInformation(shown);
    // OK with no rows shows the nothing-chosen message and keeps the dialog open.
    d.btnOK->click();
    ASSERT_TRUE(d.isVisible());
    d.btnClose->click();
  });
  std::string no, name;
  EXPECT_EQ(-1, LoadOpenBankSelect(no, name, false, "1", "102", "2", "", "0"));
  EXPECT_EQ(shown, "请先选择开户行！");
}

// The progress window keeps the dialog's events flowing while the bank
// answers: a click queued then reaches "查询" mid-request and is ignored.
TEST_F(SelectBank, SecondQueryClickWhileAQueryRunsDoesNothing) {
  bool arrived = false, sawRunning = false;
  Drive<TfrmExchBankSelect>("TfrmExchBankSelect", [&](TfrmExchBankSelect& d) {
    // The hook runs on the bank's thread. It queues a click to the dialog's thread, where it runs
    // only when events are processed, during the request or after it.
    OnRequest([&, dialog = &d](const std::string& aCode) {
      if (aCode != "200030") return;
      QMetaObject::invokeMethod(
          dialog,
          [&, dialog] {
            arrived = true;
            // Records whether the query was still running when the queued click arrived.
            sawRunning = dialog->QueryRunning;
            // A click that arrives while QueryRunning is set is ignored, so no second request
            // follows.
            dialog->btnQuery->click();
          },
          Qt::QueuedConnection);
    });
    const int before = Requests("200030");
    Query(d, QString(), QStringLiteral("宁波"));
    // The hook is removed before the pending events are flushed, so no later request queues
    // another click.
    OnRequest({});
    QApplication::processEvents();
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(sawRunning) << "the queued click came only after the query";
    // Exactly one 200030 request for the two clicks.
    EXPECT_EQ(Requests("200030"), before + 1);
    EXPECT_FALSE(d.QueryRunning);
    // The five Ningbo rows come from the single query that ran.
    EXPECT_EQ(d.grdList->RowCount(), 5);
    d.btnClose->click();
  });
  std::string no, name;
  EXPECT_EQ(-1, LoadExchBankSelect(no, name, false));
}

// ---- Opening banks ---------------------------------------------------------

TEST_F(SelectBank, OpeningBankListsShowTheBanksCodes) {
  Drive<TfrmOpenBankSelect>("TfrmOpenBankSelect", [&](TfrmOpenBankSelect& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("开户行选择"));
    EXPECT_EQ(d.size(), QSize(524, 360));
    // Texts come from the bank's public codes as the login loaded them.
    EXPECT_EQ(Texts(*d.cbbBankType), QStringList({QStringLiteral("模拟银行"), QStringLiteral("第一模拟银行"),
                                                  QStringLiteral("第二模拟银行"), QStringLiteral("第三模拟银行"),
                                                  QStringLiteral("第四模拟银行")}));
    EXPECT_EQ(Texts(*d.cbbProvince), QStringList({QStringLiteral("浙江省"), QStringLiteral("江苏省")}));
    // With area mode "2", the cities are those of the first province, Zhejiang.
    EXPECT_EQ(Texts(*d.cbbCity),
              QStringList({QStringLiteral("杭州市"), QStringLiteral("宁波市"), QStringLiteral("温州市")}));
    // The user's change of province brings that province's cities.
    d.cbbProvince->setCurrentIndex(1);
    EXPECT_EQ(Texts(*d.cbbCity),
              QStringList({QStringLiteral("南京市"), QStringLiteral("无锡市"), QStringLiteral("苏州市")}));
    // After a refill the first city is selected.
    EXPECT_EQ(d.cbbCity->currentIndex(), 0);
    d.btnClose->click();
  });
  std::string no, name;
  EXPECT_EQ(-1, LoadOpenBankSelect(no, name, false, "1", "", "2", "", "0"));
}

struct AreaCase {
  const char* Lock;
  const char* Type;
  const char* Area;
  const char* City;
  const char* CityMode; // parameter 197
  // Whether the bank-type list is read-only, and whether both area lists are.
  bool TypeReadOnly, AreaReadOnly;
  const char* Province;
  std::vector<const char*> Cities;
  // The code selected in the city list after Init.
  const char* City0; // the selected city's code
  const char* Focus;
};

TEST_F(SelectBank, OpeningBankLocksAreaModesAndFocus) {
  const AreaCase cases[] = {
      // Area "0": province and city of the caller's city, fixed.
      {"0", "301", "0", "3320", "0", true, true, "9330", {"3310", "3320", "3330"}, "3320", "edtBankNo"},
      {"1", "301", "0", "3050", "0", false, true, "9320", {"3010", "3020", "3050"}, "3050", "cbbBankType"},
      // Area "1": the caller's province; its own city only with parameter 197.
      {"0", "102", "1", "3310", "0", true, false, "9330", {"3320", "3330"}, "3320", "cbbCity"},
      {"0", "102", "1", "3310", "1", true, false, "9330", {"3310", "3320", "3330"}, "3310", "cbbCity"},
      {"1", "102", "1", "3020", "0", false, false, "9320", {"3010", "3050"}, "3010", "cbbBankType"},
      // Any other mode: the first province, whatever the city.
      {"1", "", "2", "3020", "0", false, false, "9330", {"3310", "3320", "3330"}, "3310", "cbbBankType"},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(std::string("lock ") + c.Lock + " area " + c.Area + " city " + c.City + " 197=" + c.CityMode);
    // Parameter 197 reaches the client only through the fresh login SetCityMode performs, so it is
    // set before each dialog opens.
    SetCityMode(c.CityMode);
    Drive<TfrmOpenBankSelect>("TfrmOpenBankSelect", [&](TfrmOpenBankSelect& d) {
      EXPECT_EQ(d.cbbBankType->ReadOnly(), c.TypeReadOnly);
      EXPECT_EQ(d.cbbProvince->ReadOnly(), c.AreaReadOnly);
      EXPECT_EQ(d.cbbCity->ReadOnly(), c.AreaReadOnly);
      EXPECT_FALSE(d.edtBankNo->isReadOnly());
      EXPECT_EQ(d.cbbBankType->Value(), QString::fromUtf8(*c.Type ? c.Type : "301"));
      EXPECT_EQ(d.cbbProvince->Value(), QString::fromUtf8(c.Province));
      QStringList cities;
      for (const char* city : c.Cities) cities << QString::fromUtf8(city);
      // Values gives every item's code in order, so the expected list also proves the caller's
      // city was dropped or kept.
      EXPECT_EQ(d.cbbCity->Values(), cities);
      EXPECT_EQ(d.cbbCity->Value(), QString::fromUtf8(c.City0));
      EXPECT_EQ(d.focusWidget() ? d.focusWidget()->objectName() : QString(), QString::fromUtf8(c.Focus));
      d.btnClose->click();
    });
    std::string no, name;
    // The loader trims what the caller passes.
    EXPECT_EQ(-1, LoadOpenBankSelect(no, name, false, std::string(" ") + c.Lock, c.Type, c.Area + std::string(" "),
                                     c.City, "0"));
  }
}

TEST_F(SelectBank, OpeningBankQueriesOwnBranchesOrTheDirectory) {
  // The bank's own branches in the caller's city, all of them taken.
  Drive<TfrmOpenBankSelect>("TfrmOpenBankSelect", [&](TfrmOpenBankSelect& d) {
    // The opening-bank dialog needs no number or name; its check covers only the three lists.
    d.btnQuery->click();
    ASSERT_EQ(d.grdList->RowCount(), 4);
    EXPECT_EQ(d.grdList->currentIndex().row(), 0);
    d.btnOK->click();
  });
  std::string no, name;
  const int own = Requests("200017");
  // Lock "0", type 301, area "0" and city 3310 in query mode "0" send 200017 with bank_type
  // "3013310". Multiple selection with all rows ticked takes the four branches.
  ASSERT_EQ(0, LoadOpenBankSelect(no, name, true, "0", "301", "0", "3310", "0"));
  EXPECT_EQ(Requests("200017"), own + 1);
  EXPECT_EQ(name, "模拟银行杭州分行营业部;模拟银行杭州西湖支行;模拟银行杭州滨江支行;模拟银行杭州上城支行");
  EXPECT_EQ(std::count(no.begin(), no.end(), '/'), 3);
  // The first number starts with the bank type and city joined as the request's bank_type.
  EXPECT_EQ(no.substr(0, 7), "3013310");

  // Query mode "1": the national directory, another bank's branch by name,
  // into the caller's field.
  Drive<TfrmOpenBankSelect>("TfrmOpenBankSelect", [&](TfrmOpenBankSelect& d) {
    d.edtBankName->setText(QStringLiteral("滨江"));
    d.btnQuery->click();
    ASSERT_EQ(d.grdList->RowCount(), 1);
    // A single-selection Return confirms the one row found.
    QTest::keyClick(d.grdList, Qt::Key_Return);
  });
  TRzEdit field;
  const int directory = Requests("900900");
  // Query mode "1" sends 900900 instead of 200017. Type 103 and city 3310 with the name 滨江 match
  // one branch.
  ASSERT_EQ(0, KyLoadOpenBankSelect(&field, false, "0", "103", "0", "3310", "1"));
  EXPECT_EQ(Requests("900900"), directory + 1);
  EXPECT_EQ(field.Value(), QStringLiteral("103331000128"));
  EXPECT_EQ(field.text(), QStringLiteral("第二模拟银行杭州滨江支行"));
}

} // namespace
