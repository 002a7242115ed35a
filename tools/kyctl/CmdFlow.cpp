// kyctl flow SERIAL DATE: the flow records of a trade (who entered, checked,
// approved, returned or voided it, when, with which comment), asked of the
// bank with trade 200076 as the flow view asks, printed as a table separated
// by tabs: a head line, one line per record, then "记录数: " and the count,
// and the trade's status as the bank answered it.
//
// The request goes out as the installation's user (its configured
// corporation and user codes), who must be logged in at the bank: a session
// opened by the console or by "kyctl login USER". Codes are printed as the
// bank sent them (the names of levels and operations come with the user's
// tables at a console login, which kyctl does not download).
#include "KyEnvelope.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyXMLDoc.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <memory>
#include <string>

namespace kyctl {

namespace {

// The flow record's fields, in the flow view's order, with its captions.
constexpr const char* kFields[][2] = {
    {"OP_TIME", "操作时间"}, {"USER_NO", "操作人代码"}, {"USER_NAME", "操作人"}, {"OP_LEVEL", "操作级别"},
    {"OP_TYPE", "操作类型"}, {"MESSAGE", "处理意见"},   {"RESERVED2", "状态"},
};

bool IsDate(const std::string& aText) {
  if (aText.size() != 8) return false;
  for (char c : aText)
    if (c < '0' || c > '9') return false;
  return true;
}

// Tabs and line breaks inside a value would break the table's lines.
std::string Cell(std::string aText) {
  for (char& c : aText)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return aText;
}

int Failed(const std::string& aMessage, const std::string& aDetail = "") {
  std::fprintf(stderr, "%s\n", aMessage.c_str());
  if (!ky::Trim(aDetail).empty()) std::fprintf(stderr, "%s\n", aDetail.c_str());
  return 1;
}

} // namespace

int RunFlow(const Args& aArgs) {
  if (aArgs.size() != 2) return Usage("flow");
  const std::string serial = ky::Trim(aArgs[0]);
  const std::string date = ky::Trim(aArgs[1]);
  if (serial.empty()) return Failed("流水号不能为空！");
  if (!IsDate(date)) return Failed("交易日期格式错误！", "应为8位数字(yyyyMMdd)：" + date);

  KyShareUnitLoad();
  struct Unload {
    ~Unload() { KyShareUnitUnload(); }
  } unload;
  UseInstallation();
  std::string error;
  if (KySysInit(error) != 0) return Failed(error);
  // The secure channel needs the user's certificate opened first, which
  // kyctl's exchange commands (send, login) do.
  if (gKySysConfig->GetSecuEnabled())
    return Failed("kyctl flow: this installation uses the secure channel; send the 200076 request with kyctl send");

  std::unique_ptr<TKyXMLDoc> doc;
  std::unique_ptr<TKyStrQuery> records;
  std::string message, detail;
  if (KyInitXMLHead(doc, error) != 0) return Failed("初始化报文头出错！", error);
  doc->UpdateChildNodeText("head", "tr_code", "200076");
  doc->AppendChildNode("body", "serial_no", serial);
  doc->AppendChildNode("body", "tr_acdt", date);
  if (KySubmitTrade(doc, records, message, detail, nullptr, false, nullptr, nullptr) != 0)
    return Failed(message.empty() ? std::string("查询流程流转记录信息出错！") : message, detail);

  std::string line = "序号";
  for (const auto& field : kFields) line += std::string("\t") + field[1];
  std::printf("%s\n", line.c_str());
  int fieldNo[std::size(kFields)];
  for (size_t f = 0; f < std::size(kFields); ++f) fieldNo[f] = records->FieldNo(kFields[f][0]);
  for (int r = 1; r <= records->RecordCount(); ++r) {
    line = std::to_string(r);
    for (size_t f = 0; f < std::size(kFields); ++f)
      line += "\t" + (fieldNo[f] > 0 ? Cell(records->GetFieldValue(fieldNo[f], r)) : std::string());
    std::printf("%s\n", line.c_str());
  }
  std::printf("记录数: %d\n", records->RecordCount());
  if (doc->ChildNodeIsExists("body", "stat"))
    std::printf("交易状态: %s\n", ky::Trim(doc->GetChildNodeText("body", "stat")).c_str());
  return 0;
}

} // namespace kyctl
