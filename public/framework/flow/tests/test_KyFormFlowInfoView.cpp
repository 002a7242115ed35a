// The flow view of a trade against a real KyBankSim: the records of an
// entry, a check and an approval with their levels, operations and statuses
// by name, the last one current and the bank's status replacing the stale
// one of the caller's record; a trade whose records are gone (empty grid,
// nothing to print); a trade the bank does not know (the initialisation
// error); and the print of the records with the five boxes as variables.
#include "KyBankSim.h"
#include "KyBankSimDb.h"

#include "KyEnvelope.h"
#include "KyFormError.h"
#include "KyFormFlowInfoView.h"
#include "KyFormInformation.h"
#include "KyFormReportPreview.h"
#include "KyGalleryBank.h"
#include "KyGlobalVariable.h"
#include "KyGuiTestSupport.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyXMLDoc.h"
#include "NextGrid.h"
#include "RzEdit.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

namespace seed = kysim::seed;

namespace {

using kytest::OnNextModalOf;

constexpr char kClerk[] = "0001";
constexpr char kReviewer[] = "0002";
constexpr char kApprover[] = "0003";

class FlowView : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    bank = std::make_unique<ky::GalleryBank>();
    std::string error;
    for (const char* user : {kClerk, kReviewer, kApprover}) ASSERT_EQ(0, bank->LogIn(user, error)) << error;
    // The logins brought the names of the statuses, levels and operations
    // and parameter 326 "0" (reports in the preview).
    gKySysConfig->SetTimeout(10);
  }
  static void TearDownTestSuite() { bank.reset(); }

  static void ActAs(const std::string& aUser) {
    gKySysConfig->SetCorpCode(seed::kCorpA);
    gKySysConfig->SetUserCode(aUser);
  }
  static TTradeSerialInfo Trade(const std::string& aSerial) {
    TTradeSerialInfo info;
    info.SerialNo = aSerial;
    info.TradeDate = aSerial.substr(0, 8); // the bank's business date leads the serial number
    info.TradeTime = "093005";
    info.TradeCode = "586080";
    info.TradeCodeText = "586080-基金申购";
    info.TradeStat = "0";
    info.CorpCode = seed::kCorpA;
    return info;
  }
  static void Pass(const std::string& aSerial, const char* aUser, TActionKind aKind) {
    ActAs(aUser);
    std::unique_ptr<TKyXMLDoc> doc;
    std::string msg, detail;
    ASSERT_EQ(0, KySubmitTrade(doc, Trade(aSerial), aKind, "同意", msg, detail)) << msg << " " << detail;
  }
  // A trade entered, checked and approved; the clerk asks for its flow.
  static std::string ApprovedTrade() {
    const std::string serial = bank->Bank().EnterTrade(seed::kCorpA, kClerk, "586080");
    Pass(serial, kReviewer, akVerify);
    Pass(serial, kApprover, akAuditing);
    ActAs(kClerk);
    return serial;
  }

  static QStringList Column(TNextGrid* aGrid, const char* aName) {
    QStringList texts;
    const int col = aGrid->ColumnIndex(QString::fromLatin1(aName));
    for (int r = 0; r < aGrid->RowCount(); ++r) texts << aGrid->CellText(r, col);
    return texts;
  }

  static inline std::unique_ptr<ky::GalleryBank> bank;
};

TEST_F(FlowView, EntryCheckAndApprovalAreThreeRecordsTheLastCurrent) {
  const std::string serial = ApprovedTrade();
  bool seen = false;
  OnNextModalOf("TfrmFlowInfoView", [&](QWidget* w) {
    auto* view = qobject_cast<TfrmFlowInfoView*>(w);
    EXPECT_EQ(frmFlowInfoView, view);
    EXPECT_EQ(view->size(), QSize(829, 512));
    EXPECT_EQ(view->HelpKeyword, "FlowInfoView");
    EXPECT_EQ(view->edtSerialNo->text(), ky::Q(serial));
    EXPECT_EQ(view->edtTradeDate->text(),
              ky::Q(serial.substr(0, 4) + "-" + serial.substr(4, 2) + "-" + serial.substr(6, 2)));
    EXPECT_EQ(view->edtTradeTime->text(), QStringLiteral("09:30:05"));
    EXPECT_EQ(view->edtTradeCode->text(), QStringLiteral("586080-基金申购"));
    // The caller's record said "0"; the bank's answer knows better.
    EXPECT_EQ(view->edtTradeStat->text(), QStringLiteral("已提交银行"));
    EXPECT_TRUE(view->edtSerialNo->isReadOnly());

    TNextGrid* grid = view->grdList;
    ASSERT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(Column(grid, "colNo"), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(grid, "colUserName"), (QStringList{"张录入", "李复核", "王审批"}));
    EXPECT_EQ(Column(grid, "colOpLevel"), (QStringList{"录入", "复核", "审批"}));
    EXPECT_EQ(Column(grid, "colOpType"), (QStringList{"录入", "复核通过", "审批通过"}));
    EXPECT_EQ(Column(grid, "colMessage"), (QStringList{"", "同意", "同意"}));
    EXPECT_EQ(Column(grid, "colStat"), (QStringList{"待复核", "待审批", "已提交银行"}));
    EXPECT_EQ(Column(grid, "colUserNo"), (QStringList{kClerk, kReviewer, kApprover}));
    EXPECT_EQ(Column(grid, "colOpTypeCode"), (QStringList{"0", "1", "3"}));
    for (const char* hidden : {"colUserNo", "colOpLevelCode", "colOpTypeCode"})
      EXPECT_TRUE(grid->isColumnHidden(grid->ColumnIndex(QString::fromLatin1(hidden)))) << hidden;
    // The operation time as a date and time of the business day.
    const QString time = Column(grid, "colOpTime").value(2);
    EXPECT_EQ(time.size(), 19) << time.toStdString();
    EXPECT_EQ(grid->FooterText(grid->ColumnIndex(QStringLiteral("colNo"))), QStringLiteral("记录数: 3"));
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(2, {}));
    EXPECT_FALSE(grid->selectionModel()->isRowSelected(0, {}));
    EXPECT_EQ(view->focusWidget(), view->btnClose);
    seen = true;
    QTest::keyClick(view, Qt::Key_Escape);
  });
  EXPECT_EQ(KyLoadFlowInfoView(Trade(serial)), 0);
  EXPECT_TRUE(seen);
  EXPECT_EQ(frmFlowInfoView, nullptr);
}

TEST_F(FlowView, ATradeWithoutRecordsShowsAnEmptyGridAndHasNothingToPrint) {
  const std::string serial = bank->Bank().EnterTrade(seed::kCorpA, kClerk, "586080");
  {
    // Behind the bank's back: its flow records are gone.
    kysim::Db db(bank->Bank().DatabaseFile());
    db.Prepare("DELETE FROM trade_flows WHERE serial_no = ?").BindAll(serial).Run();
  }
  ActAs(kClerk);
  std::string told;
  OnNextModalOf("TfrmFlowInfoView", [&](QWidget* w) {
    auto* view = qobject_cast<TfrmFlowInfoView*>(w);
    EXPECT_EQ(view->grdList->RowCount(), 0);
    EXPECT_EQ(view->grdList->FooterText(view->colNo), QStringLiteral("记录数: 0"));
    EXPECT_EQ(view->edtTradeStat->text(), QStringLiteral("待复核"));
    OnNextModalOf("TfrmInformation", [&](QWidget* info) {
      told = ky::S(qobject_cast<TfrmInformation*>(info)->redtMessage->toPlainText());
      static_cast<QDialog*>(info)->accept();
    });
    view->btnPrint->click();
    EXPECT_TRUE(view->isVisible());
    view->btnClose->click();
  });
  EXPECT_EQ(KyLoadFlowInfoView(Trade(serial)), 0);
  EXPECT_EQ(told, "没有记录需要打印！");
}

TEST_F(FlowView, ATradeTheBankDoesNotKnowClosesTheViewWithTheInitialisationError) {
  ActAs(kClerk);
  std::string message, detail;
  bool closed = false;
  OnNextModalOf("TfrmFlowInfoView", [&](QWidget* w) {
    // The failure is reported half a second after the view came up.
    OnNextModalOf("TfrmError", [&](QWidget* e) {
      auto* error = qobject_cast<TfrmError*>(e);
      message = ky::S(error->memMessage->toPlainText());
      detail = ky::S(error->memDetail->toPlainText());
      static_cast<QDialog*>(e)->accept();
    });
    QObject::connect(static_cast<QDialog*>(w), &QDialog::finished, [&] { closed = true; });
  });
  EXPECT_EQ(KyLoadFlowInfoView(Trade("20000101999999")), 0); // shown: 0, whatever its query did
  EXPECT_TRUE(closed);
  EXPECT_EQ(message, "初始化流程流转记录窗体出错！");
  EXPECT_NE(detail.find("交易【20000101999999】不存在"), std::string::npos) << detail;
}

TEST_F(FlowView, PrintOpensThePreviewWithTheFiveBoxesAsVariables) {
  const std::string serial = ApprovedTrade();
  TModuleInfo shown;
  TRepVariableList variables;
  int printedRows = -1;
  OnNextModalOf("TfrmFlowInfoView", [&](QWidget* w) {
    auto* view = qobject_cast<TfrmFlowInfoView*>(w);
    OnNextModalOf("TfrmReportPreview", [&](QWidget* p) {
      auto* preview = static_cast<TfrmReportPreview*>(p);
      shown = preview->ModuleInfo;
      variables = preview->Variables;
      printedRows = preview->Grid ? preview->Grid->RowCount() : -1;
      preview->tbnClose->trigger();
    });
    view->btnPrint->click();
    view->btnClose->click();
  });
  EXPECT_EQ(KyLoadFlowInfoView(Trade(serial)), 0);
  EXPECT_EQ(shown.ModuleCode, "repFLOW586080");
  EXPECT_EQ(shown.ModuleName, "流程流转记录表");
  EXPECT_EQ(printedRows, 3);
  const std::string date = serial.substr(0, 4) + "-" + serial.substr(4, 2) + "-" + serial.substr(6, 2);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"流 水 号:", serial},           {"交易日期:", date},
      {"交易时间:", "09:30:05"},       {"交 易 码:", "586080-基金申购"},
      {"交易状态:", "已提交银行"}};
  ASSERT_EQ(variables.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(variables[i].Name, expected[i].first);
    EXPECT_EQ(variables[i].Value, expected[i].second);
  }
}

} // namespace
