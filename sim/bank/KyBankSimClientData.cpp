/*
 * Seeds the public codes for interest rates and writes the fund service agreement as a compressed
 * file under the file root. SeedRateCodes inserts the rate types under dictionary type 262 and the
 * base rates under 263 through one prepared statement. WriteClientDataFiles joins the agreement
 * lines with CRLF, converts the text to GB18030, gzips it and writes
 * ClientData/FundServiceAgreement.gz.
 */
#include "KyBankSimLookups.h"

#include "KyArchive.h"
#include "KyBankSimDb.h"
#include "KyEncoding.h"
#include "KyFileIO.h"
#include "KyText.h"

#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace kysim {

namespace {

// The bank's service agreement for online fund trading, as the fund
// module shows it before a first purchase ("ClientData/FundServiceAgreement.gz").
constexpr char kFundAgreementName[] = "FundServiceAgreement";
// Each element becomes one line; empty strings give blank lines, and adjacent literals join into a
// single line.
constexpr const char* kFundAgreement[] = {
    "模拟银行基金网上交易服务协议",
    "",
    "甲方：使用本行现金管理平台办理基金业务的企业客户",
    "乙方：模拟银行股份有限公司",
    "",
    "为明确甲乙双方在基金网上交易服务中的权利和义务，甲乙双方本着平等自愿、诚实信用的原则，"
    "经协商一致，订立本协议。",
    "",
    "第一条  服务内容",
    "    乙方通过现金管理平台为甲方提供基金产品查询、认购、申购、赎回、转换、撤单、"
    "基金账户登记及交易查询等服务（以下简称“本服务”）。本服务的具体范围以乙方平台实际开通的功能为准。",
    "",
    "第二条  甲方的权利和义务",
    "    1. 甲方应保证其提供的企业资料、基金账户信息及授权经办人员信息真实、准确、完整，"
    "如有变更应及时通知乙方并办理变更手续。",
    "    2. 甲方应妥善保管现金管理平台的用户代码、登录密码及数字证书，凡使用上述身份认证要素"
    "发出的交易指令，均视为甲方本人的真实意思表示。",
    "    3. 甲方应按照平台设定的经办、复核、审批流程办理业务，并对各级操作人员的授权范围负责。",
    "    4. 甲方已充分了解基金投资的风险，基金的过往业绩不代表其未来表现，乙方不对基金收益作任何承诺。",
    "",
    "第三条  乙方的权利和义务",
    "    1. 乙方应按照甲方发出的有效交易指令及时办理相关业务，并通过平台向甲方提供交易结果查询。",
    "    2. 乙方对甲方的企业资料及交易信息负有保密义务，法律法规另有规定的除外。",
    "    3. 因系统维护、升级等原因需暂停服务的，乙方应提前在平台公告。",
    "",
    "第四条  交易规则",
    "    1. 交易申请以乙方系统受理成功的时间为准。工作日15:00以前受理的申购、赎回申请，"
    "按当日基金份额净值计算；15:00以后受理的，视为下一工作日的申请。",
    "    2. 基金认购、申购费率及赎回费率以基金招募说明书及基金管理人公告为准。",
    "",
    "第五条  免责条款",
    "    因不可抗力、通信线路故障、第三方原因或甲方操作不当造成的损失，乙方不承担责任，"
    "但乙方应积极协助甲方减少损失。",
    "",
    "第六条  协议的生效与终止",
    "    本协议自甲方在现金管理平台勾选“我已阅读并同意协议内容及细则”并确认之日起生效。"
    "甲方可向乙方书面申请终止本服务，终止前已受理的交易仍按本协议处理。",
    "",
    "第七条  争议解决",
    "    本协议履行中发生争议的，双方应协商解决；协商不成的，任何一方可向乙方所在地人民法院提起诉讼。",
    "",
    "模拟银行股份有限公司",
    "二〇二六年十二月",
};

} // namespace

// Inserts into pub_codes, which must already exist: four rate types under 262 and five base rates
// under 263.
void SeedRateCodes(Db& aDb) {
  Stmt ins = aDb.Prepare("INSERT INTO pub_codes (dicttype, serino, value) VALUES (?, ?, ?)");
  // Rate types: "0" a fixed rate, "1" and "3" tiered by amount, "2" a base
  // rate with a float.
  for (const auto& [code, name] : {std::pair{"0", "固定利率"}, {"1", "按金额分段计息"}, {"2", "基准利率浮动"},
                                   {"3", "按余额分段计息"}})
    ins.BindAll("262", code, name).Run();
  // The base rates a floating rate follows.
  for (const auto& [code, name] :
       {std::pair{"1", "活期存款基准利率"}, {"2", "三个月定期存款基准利率"}, {"3", "六个月定期存款基准利率"},
        {"4", "一年期定期存款基准利率"}, {"5", "七天通知存款基准利率"}})
    ins.BindAll("263", code, name).Run();
}

void WriteClientDataFiles(const std::string& aFileRoot) {
  const fs::path dir = fs::path(aFileRoot) / "ClientData";
  // create_directories does nothing when the directory already exists.
  fs::create_directories(dir);
  const std::string file = (dir / (std::string(kFundAgreementName) + ".gz")).string();
  // A file the bank's staff put there is theirs.
  if (ky::FileExists(file)) return;
  std::string text;
  // CRLF follows every line, including the last.
  for (const char* line : kFundAgreement) text += std::string(line) + "\r\n";
  // The text is converted to GB18030 before compression, so the file holds GB18030 bytes.
  ky::WriteWholeFile(file, ky::GzipBytes(ky::ToGB18030(text)), ky::NonRegularTarget::Refuse);
}

} // namespace kysim
