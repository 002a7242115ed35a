// The voucher templates the bank installs (KyBankSim --init writes them into
// the report directory with the logo into the resources directory): each
// reads as a template, prepares on one page with the voucher's common
// variables and its trade's fields, and prints every label with its value.
#include "KyGuiTestSupport.h"
#include "KyPreparedReport.h"
#include "KyReportEngine.h"
#include "KyReportPdf.h"
#include "KyReportTemplateFile.h"
#include "KyReportTestSupport.h"

#include <QDir>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// What a trade's form and the voucher data give a voucher: the common
// variables, and "值" + label for every label the template shows.
TRepVariableList Variables(const TKyReport& aTemplate, bool aRePrint) {
  TRepVariableList vars = {
      {"PubSerialNo", "20260315000001"}, {"PubTradeDate", "2026-03-15"}, {"PubTradeTime", "10:10:10"},
      {"PubTradeCode", "586080"},        {"PubTradeName", "基金购买"},   {"PubOrgCode", "0101"},
      {"PubOrgName", "模拟银行总行"},    {"PubCorpCode", "10000000000000000001"},
      {"PubCorpName", "模拟企业甲"},     {"PubUserCode", "0001"},        {"PubUserName", "张录入"},
      {"PubVerifyCode", "0002"},         {"PubVerifyName", "李复核"},    {"PubAuditingCode", "0003"},
      {"PubAuditingName", "王审批"},     {"PubRePrint", aRePrint ? "1" : "0"}};
  const TKyReportBand* data = aTemplate.FindBand(bkTitleData);
  if (!data) return vars;
  QStringList texts;
  for (const TKyReportObject& o : data->Objects)
    if (const auto* m = std::get_if<TKyReportMemo>(&o)) texts << m->Text;
  for (const QString& label : texts) // a label whose value cell shows the variable of its name
    if (texts.contains('[' + label + ']')) vars.push_back({label.toStdString(), "值" + label.toStdString()});
  return vars;
}

QString PrintedText(const TKyPreparedReport& aPrepared) {
  QString all;
  for (const TKyPreparedPage& page : aPrepared.Pages)
    for (const TKyPreparedItem& item : page.Items)
      if (item.Kind == TKyPreparedItem::ikText) all += item.Text + '\n';
  return all;
}

TEST(VoucherTemplates, EveryVoucherPrintsItsTradeOnOnePage) {
  kytest::App();
  const fs::path root = fs::temp_directory_path() / ("ky_vouchers_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string init = std::string(KY_BANKSIM) + " --data " + (root / "bank").string() + " --home " +
                           (root / "home").string() + " --init --port-base 30110 > " + (root / "init.log").string() +
                           " 2>&1";
  ASSERT_EQ(0, std::system(init.c_str())) << "see " << (root / "init.log").string();
  const QDir reports(QString::fromStdString((root / "home" / "Report").string()));
  const QStringList files = reports.entryList({"Ky*.fr3"}, QDir::Files, QDir::Name);
  EXPECT_EQ(files, (QStringList{"Ky586071.fr3", "Ky586072.fr3", "Ky586073.fr3", "Ky586074.fr3", "Ky586076.fr3",
                                "Ky586077.fr3", "Ky586080.fr3"}));
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const TKyReport report = KyLoadReportTemplate(reports.filePath(file));
    for (const bool rePrint : {false, true}) {
      TKyReportEngine engine(report);
      const TRepVariableList vars = Variables(report, rePrint);
      engine.SetVariables(vars);
      engine.SetPictureDir(QString::fromStdString((root / "home" / "Resources").string()));
      TKyPreparedReport prepared;
      ASSERT_TRUE(engine.Prepare(prepared));
      ASSERT_EQ(prepared.Pages.size(), 1u);
      const QString text = PrintedText(prepared);
      EXPECT_TRUE(text.contains("基金购买凭证")) << text.toStdString();
      EXPECT_EQ(text.contains("补打"), rePrint) << text.toStdString();
      for (const char* shown : {"20260315000001", "模拟企业甲", "张录入", "李复核", "王审批", "2026-03-15 10:10:10"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
      for (const TRepVariable& v : vars)
        if (v.Value.rfind("值", 0) == 0) EXPECT_TRUE(text.contains(QString::fromStdString(v.Value))) << v.Value;
      EXPECT_EQ(prepared.Pictures.size(), 1u); // the bank's logo
    }
  }
  // The purchase voucher as a PDF reads back whole.
  const TKyReport purchase = KyLoadReportTemplate(reports.filePath("Ky586080.fr3"));
  TKyReportEngine engine(purchase);
  engine.SetVariables(Variables(purchase, false));
  engine.SetPictureDir(QString::fromStdString((root / "home" / "Resources").string()));
  TKyPreparedReport prepared;
  ASSERT_TRUE(engine.Prepare(prepared));
  const QString pdf = QString::fromStdString((root / "voucher.pdf").string());
  ASSERT_TRUE(KyWritePreparedReportPdf(prepared, pdf));
  const QString text = kytest::PdfText(pdf);
  for (const char* shown : {"基金购买凭证", "购买金额", "值购买金额", "录入：张录入"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
  fs::remove_all(root);
}

} // namespace
