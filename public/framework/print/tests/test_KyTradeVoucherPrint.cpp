// A trade's voucher printed against a real KyBankSim on loopback ports: the
// trade entered, checked and approved (handed to the bank), its voucher
// data asked for with 201203 and printed through the voucher's template;
// a trade the bank does not hold for a voucher prints nothing.
#include "KyBankSim.h"

#include "KyEnvelope.h"
#include "KyFormReportPreview.h"
#include "KyGalleryBank.h"
#include "KyGlobalVariable.h"
#include "KyGuiTestSupport.h"
#include "KyPrintReport.h"
#include "KyQtText.h"
#include "KyReportPdf.h"
#include "KyReportTemplateFile.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <QProcess>

namespace seed = kysim::seed;

namespace {

constexpr char kClerk[] = "0001";
constexpr char kReviewer[] = "0002";
constexpr char kApprover[] = "0003";

class VoucherPrint : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    bank = std::make_unique<ky::GalleryBank>();
    std::string error;
    for (const char* user : {kClerk, kReviewer, kApprover}) ASSERT_EQ(0, bank->LogIn(user, error)) << error;
    gKySysConfig->SetTimeout(10);
    gKyTradeCodeQuery->LoadFromString("TR_CODE|TR_NAME|ATTRIBUTE|586080|基金申购|000000000002|", 3, 1);
    // The logins brought parameter 326 as the bank sets it: vouchers open in
    // the preview.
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
    info.TradeCode = "586080";
    info.CorpCode = seed::kCorpA;
    info.OrgCode = "0101";
    return info;
  }
  static void Pass(const std::string& aSerial, const char* aUser, TActionKind aKind) {
    ActAs(aUser);
    std::unique_ptr<TKyXMLDoc> doc;
    std::string msg, detail;
    ASSERT_EQ(0, KySubmitTrade(doc, Trade(aSerial), aKind, "同意", msg, detail)) << msg << " " << detail;
  }

  static inline std::unique_ptr<ky::GalleryBank> bank;
};

TEST_F(VoucherPrint, ApprovedTradePrintsItsVoucherAndAnUnknownOneNothing) {
  const std::string serial = bank->Bank().EnterTrade(seed::kCorpA, kClerk, "586080");
  Pass(serial, kReviewer, akVerify);
  Pass(serial, kApprover, akAuditing);
  ActAs(kClerk);

  TKyReport voucher;
  voucher.Band(bkReportTitle)
      .AddMemo(QRectF(0, 0, 700, 60),
               QStringLiteral("流水号 [PubSerialNo] 企业 [PubCorpCode] 经办 [PubUserName] 复核 [PubVerifyName] "
                              "审批 [PubAuditingName] 金额 [金额]"));
  KySaveReportTemplate(voucher, ky::Q(KyGetReportPath()) + "Ky586080.fr3");

  const QString pdf = QString::fromStdString((bank->Root() / "voucher.pdf").string());
  TModuleInfo shown;
  kytest::OnNextModalOf("TfrmReportPreview", [&](QWidget* w) {
    auto* preview = static_cast<TfrmReportPreview*>(w);
    shown = preview->ModuleInfo;
    EXPECT_NO_THROW(KyWritePreparedReportPdf(preview->Prepared(), pdf));
    preview->tbnClose->trigger();
  });
  std::string msg, detail;
  ASSERT_EQ(KyPrintTradeVoucher(Trade(serial), {{"金额", "1,000.00"}}, nullptr, ftNormal, msg, detail), 0)
      << msg << " " << detail;
  EXPECT_EQ(shown.ModuleCode, "rep" + std::string("v586080"));
  EXPECT_EQ(shown.ModuleKey, serial.substr(0, 8) + serial);
  EXPECT_EQ(shown.ModuleName, "基金申购");
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
  const QString expected = QStringLiteral("流水号 %1 企业 %2 经办 张录入 复核 李复核 审批 王审批 金额 1,000.00")
                               .arg(ky::Q(serial), ky::Q(seed::kCorpA));
  EXPECT_TRUE(text.contains(expected)) << text.toStdString();

  // A trade still waiting for its check has no voucher.
  const std::string waiting = bank->Bank().EnterTrade(seed::kCorpA, kClerk, "586080");
  EXPECT_EQ(KyPrintTradeVoucher(Trade(waiting), {}, nullptr, ftNormal, msg, detail), -1);
  EXPECT_EQ(msg, "交易记录信息不存在！");
}

} // namespace
