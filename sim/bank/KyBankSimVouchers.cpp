/*
 * Builds one XML report template per voucher trade, named "Ky<code>.fr3", from a table of field
 * labels per trade code. Template lays out a title band, a framed band of label and value rows for
 * the corporation and each field, and a footer with the clerks' names and the print time. Memo,
 * Font, Framed and Band append the XML elements. VoucherFields returns the label list of one code.
 */
#include "KyBankSimVouchers.h"

#include "KyXMLDoc.h"

#include <map>

namespace kysim {
namespace {

// Maps each trade code to its voucher's field labels; their order is the order of the rows in the
// template. The map is built once, on first use.
const std::map<std::string, std::vector<std::string>>& Fields() {
  static const std::map<std::string, std::vector<std::string>> fields = {
      {"586080", {"基金代码", "基金名称", "基金公司名称", "银行账号", "户名", "购买金额", "大写金额", "推荐人"}},
      {"586071", {"基金代码", "基金名称", "基金公司名称", "银行账号", "赎回份额", "巨额赎回处理标志"}},
      {"586072", {"基金代码", "基金名称", "基金公司名称", "银行账号", "原分红方式", "现分红方式"}},
      {"586073", {"基金代码", "基金名称", "基金公司名称", "银行账号", "转入基金代码", "转入基金名称", "转出份额"}},
      {"586074", {"流水号", "交易日期", "交易名称", "交易状态", "基金代码", "基金名称", "银行账号", "币种", "金额", "份额"}},
      {"586076", {"银行账号", "TA代码", "客户姓名", "EMAIL地址", "邮政编码", "电话号码", "传真号码", "手机号码"}},
      {"586077", {"银行账号", "户名", "证件类型", "证件号码", "法人证件类型", "法人证件号码", "TA代码", "基金账号",
                  "客户经理编号", "代理人姓名", "代理人证件类型", "代理人证件号码"}},
  };
  return fields;
}

// Half an A4 sheet with 10 mm margins: 718 report pixels across.
constexpr int kWidth = 718;
// Height of one label and value row; the data band's height is kRow times the number of rows.
constexpr int kRow = 24;
// The label column's width; the value column gets the rest, 718 - 160 = 558.
constexpr int kLabelWidth = 160;

// Appends a Memo with position, size, alignment, a horizontal gap of 4 and a Text child. It is
// returned so the caller can add a font, a fill or frames.
TKyXMLNode Memo(TKyXMLNode aBand, int aLeft, int aTop, int aWidth, int aHeight, const std::string& aText,
                const char* aHAlign = "Left") {
  TKyXMLNode m = aBand.append_child("Memo");
  m.append_attribute("Left") = aLeft;
  m.append_attribute("Top") = aTop;
  m.append_attribute("Width") = aWidth;
  m.append_attribute("Height") = aHeight;
  m.append_attribute("HAlign") = aHAlign;
  m.append_attribute("VAlign") = "Center";
  m.append_attribute("GapX") = 4;
  m.append_child("Text").text() = aText.c_str();
  return m;
}

void Font(TKyXMLNode aNode, const char* aName, int aSize, const char* aStyle, const char* aColor = "#000000") {
  // prepend_child puts the Font before the node's other children, whether it is called before or
  // after Framed.
  TKyXMLNode f = aNode.prepend_child("Font");
  f.append_attribute("Name") = aName;
  f.append_attribute("Size") = aSize;
  f.append_attribute("Style") = aStyle;
  f.append_attribute("Color") = aColor;
}

void Framed(TKyXMLNode aMemo) {
  for (const char* side : {"Left", "Top", "Right", "Bottom"}) {
    // The four frames go just before Text, so a memo's Text always comes after its Frame elements.
    TKyXMLNode f = aMemo.insert_child_before("Frame", aMemo.child("Text"));
    f.append_attribute("Side") = side;
    f.append_attribute("Width") = 1;
    f.append_attribute("Color") = "#000000";
  }
}

TKyXMLNode Band(TKyXMLNode aRoot, const char* aKind, int aHeight) {
  TKyXMLNode b = aRoot.append_child("Band");
  b.append_attribute("Kind") = aKind;
  b.append_attribute("Height") = aHeight;
  return b;
}

std::string Template(const std::vector<std::string>& aFields) {
  TKyXMLDoc doc("", "KyReport", "1.0", "UTF-8");
  TKyXMLNode root = doc.RootNode();
  root.append_attribute("Version") = 1;
  TKyXMLNode page = root.append_child("Page");
  // The page is 210 by 140 with margins of 10 on every side.
  for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{
           {"PaperSize", 256}, {"PaperWidth", 210}, {"PaperHeight", 140}, {"LeftMargin", 10},
           {"TopMargin", 10}, {"RightMargin", 10}, {"BottomMargin", 10}})
    page.append_attribute(name) = value;
  page.append_attribute("Orientation") = "Portrait";
  Font(page, "新宋体", 10, "");

  TKyXMLNode title = Band(root, "ReportTitle", 72);
  TKyXMLNode logo = title.append_child("Picture");
  for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{
           {"Left", 0}, {"Top", 0}, {"Width", 40}, {"Height", 36}})
    logo.append_attribute(name) = value;
  logo.append_attribute("File") = "ReportLogo.png";
  Font(Memo(title, 0, 0, kWidth, 36, "[PubTradeName]凭证", "Center"), "黑体", 16, "B");
  // The reprint marker sits right-aligned in the top 100 units of the title, in red.
  Font(Memo(title, kWidth - 100, 0, 100, 20, "[IIf(PubRePrint = '1', '补打', '')]", "Right"), "新宋体", 10, "B",
       "#C81E1E");
  // Serial number and time share the row below the title, 359 units each, since 718 / 2 = 359.
  Memo(title, 0, 44, kWidth / 2, 22, "流水号：[PubSerialNo]");
  Memo(title, kWidth / 2, 44, kWidth - kWidth / 2, 22, "交易时间：[PubTradeDate] [PubTradeTime]", "Right");

  // The trade: the corporation, then the trade's fields, a label and its
  // value per framed row.
  std::vector<std::pair<std::string, std::string>> rows = {{"企业名称", "[PubCorpName]"},
                                                           {"企业代码", "[PubCorpCode]"}};
  // Each value cell holds its label in brackets: label X gives "[X]".
  for (const std::string& f : aFields) rows.emplace_back(f, "[" + f + "]");
  // For 586080, its 8 fields plus the two corporation rows make 10 rows, so the band is 240 high.
  TKyXMLNode data = Band(root, "TitleData", int(rows.size()) * kRow);
  int top = 0;
  for (const auto& [label, value] : rows) {
    TKyXMLNode l = Memo(data, 0, top, kLabelWidth, kRow, label);
    l.append_attribute("FillColor") = "#EFEFEF";
    Framed(l);
    Framed(Memo(data, kLabelWidth, top, kWidth - kLabelWidth, kRow, value));
    top += kRow;
  }

  TKyXMLNode footer = Band(root, "PageFooter", 28);
  TKyXMLNode rule = footer.append_child("Line");
  for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{
           {"Left", 0}, {"Top", 2}, {"Width", kWidth}, {"Height", 0}, {"LineWidth", 1}})
    rule.append_attribute(name) = value;
  // The names take the first 480 units; the print time gets the remaining 238, right-aligned.
  Memo(footer, 0, 6, 480, 20, "录入：[PubUserName]　　复核：[PubVerifyName]　　审批：[PubAuditingName]");
  Memo(footer, 480, 6, kWidth - 480, 20, "打印时间：[FormatDateTime('yyyy-MM-dd HH:mm:ss', Now)]", "Right");
  return doc.SaveToBytes();
}

} // namespace

std::vector<std::pair<std::string, std::string>> VoucherTemplates() {
  std::vector<std::pair<std::string, std::string>> out;
  // One member per map entry, in the map's ascending order of codes.
  for (const auto& [code, fields] : Fields()) out.emplace_back("Ky" + code + ".fr3", Template(fields));
  return out;
}

std::vector<std::string> VoucherFields(const std::string& aTradeCode) {
  const auto it = Fields().find(aTradeCode);
  // An unknown code gives an empty list.
  return it == Fields().end() ? std::vector<std::string>() : it->second;
}

} // namespace kysim
