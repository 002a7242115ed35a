#include "KyBankSimSign.h"

#include "KyEncoding.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kysim {

namespace {

struct Rule {
  std::string Path;
  int PathIndex = 0;
  std::string Name;
  int NameIndex = 0;
};

int AttrInt(TKyXMLNode aNode, const char* aName) {
  try {
    return std::stoi(aNode.attribute(aName).value());
  } catch (const std::exception&) {
    return 0;
  }
}

// The "Sign" rule of aTradeCode in the bank's copy of the rules; false when
// the trade has none.
bool FindSignRule(const std::string& aTradeCode, std::vector<Rule>& aRules) {
  TKyXMLDoc rules(SigningRulesText());
  const TKyXMLNode section = rules.RootNode().child("Sign");
  for (TKyXMLNode trade = section.child("Trade"); trade; trade = trade.next_sibling("Trade")) {
    if (ky::Trim(trade.attribute("TradeCode").value()) != aTradeCode) continue;
    for (TKyXMLNode node = trade.child("SignNode"); node; node = node.next_sibling("SignNode"))
      aRules.push_back({node.attribute("NodePath").value(), AttrInt(node, "NodePathIndex"),
                        node.attribute("NodeName").value(), AttrInt(node, "NodeNameIndex")});
    return true;
  }
  return false;
}

void SetText(TKyXMLNode aNode, const std::string& aText) {
  while (aNode.first_child()) aNode.remove_child(aNode.first_child());
  if (!aText.empty()) aNode.append_child(pugi::node_pcdata).set_value(aText.c_str());
}

std::string Unbase64(const std::string& aText) {
  std::string text;
  for (char c : aText)
    if (static_cast<unsigned char>(c) > 0x20) text += c;
  if (text.empty() || text.size() % 4 != 0) throw std::runtime_error("签名数据不是Base64编码");
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("签名数据不是Base64编码");
  std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

using CmsPtr = std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// The signed source of the trade's rule as the client builds it: values in
// "SignNode" elements (attached) or joined (detached), as the markup between
// the "SignData" tags, trimmed.
std::string DetachedSource(TKyXMLDoc& aRequest, const std::vector<Rule>& aRules) {
  std::string joined;
  for (const Rule& r : aRules) {
    const TKyXMLNode node = aRequest.GetChildNode(r.Path, r.Name, r.PathIndex, r.NameIndex);
    if (!node) throw std::runtime_error("签名节点不存在: " + r.Path + "/" + r.Name);
    joined += ky::NodeText(node);
  }
  TKyXMLDoc holder("", "KySecurity");
  TKyXMLNode data = holder.RootNode().append_child("SignData");
  data.append_child(pugi::node_pcdata).set_value(joined.c_str());
  std::string markup = holder.GetXMLText();
  const std::size_t from = markup.find("<SignData>");
  const std::size_t to = markup.rfind("</SignData>");
  if (from == std::string::npos || to == std::string::npos) return "";
  return ky::Trim(markup.substr(from + 10, to - from - 10));
}

} // namespace

std::string SigningRulesText() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<KySecurity>\n"
         "  <Sign>\n"
         "    <Trade TradeCode=\"190001\">\n"
         "      <SignNode NodePath=\"body\" NodePathIndex=\"0\" NodeName=\"passwd\" NodeNameIndex=\"0\"/>\n"
         "    </Trade>\n"
         "    <Trade TradeCode=\"200014\">\n"
         "      <SignNode NodePath=\"body\" NodePathIndex=\"0\" NodeName=\"acno\" NodeNameIndex=\"0\"/>\n"
         "      <SignNode NodePath=\"body\" NodePathIndex=\"0\" NodeName=\"cur_code\" NodeNameIndex=\"0\"/>\n"
         "    </Trade>\n"
         "  </Sign>\n"
         "  <SignVerify/>\n"
         "</KySecurity>\n";
}

std::string VerifySignedRequest(const std::string& aRequest, const std::string& aCAFile) {
  TKyXMLDoc doc(aRequest);
  const std::string signature = doc.GetChildNodeText("body", "signdata");
  if (ky::Trim(signature).empty()) throw std::runtime_error("签名数据为空");
  const std::string trCode = ky::Trim(doc.GetChildNodeText("head", "tr_code"));
  std::vector<Rule> rules;
  if (trCode.empty() || !FindSignRule(trCode, rules)) throw std::runtime_error("交易" + trCode + "没有签名规则");

  const std::string der = Unbase64(signature);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())), CMS_ContentInfo_free);
  if (!cms) throw std::runtime_error("签名数据不是CMS签名");
  StorePtr store(X509_STORE_new(), X509_STORE_free);
  {
    BioPtr ca(BIO_new_file(aCAFile.c_str(), "rb"), BIO_free);
    X509* caCert = ca ? PEM_read_bio_X509(ca.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!caCert) throw std::runtime_error("无法读取根证书 " + aCAFile);
    X509_STORE_add_cert(store.get(), caCert);
    X509_free(caCert);
  }
  const bool detached = CMS_is_detached(cms.get()) == 1;
  std::string source;
  if (detached) source = ky::ToGB18030(DetachedSource(doc, rules));
  BioPtr in(detached ? BIO_new_mem_buf(source.data(), static_cast<int>(source.size())) : nullptr, BIO_free);
  BioPtr out(BIO_new(BIO_s_mem()), BIO_free);
  if (CMS_verify(cms.get(), nullptr, store.get(), in.get(), out.get(), CMS_BINARY) != 1)
    throw std::runtime_error("签名验证失败：签名无效或证书不受信任");

  if (!detached) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(out.get(), &data);
    const std::string content = ky::FromGB18030(std::string(data, static_cast<std::size_t>(n)));
    TKyXMLDoc signedDoc("<KySecurity><SignData>" + content + "</SignData></KySecurity>");
    std::vector<std::string> values;
    for (TKyXMLNode c = signedDoc.RootNode().child("SignData").child("SignNode"); c; c = c.next_sibling("SignNode"))
      values.push_back(ky::NodeText(c));
    if (values.size() != rules.size())
      throw std::runtime_error("签名节点数与签名规则不一致: " + std::to_string(values.size()) + "/" +
                               std::to_string(rules.size()));
    std::vector<TKyXMLNode> targets;
    for (const Rule& r : rules) {
      const TKyXMLNode node = doc.GetChildNode(r.Path, r.Name, r.PathIndex, r.NameIndex);
      if (!node) throw std::runtime_error("签名节点不存在: " + r.Path + "/" + r.Name);
      targets.push_back(node);
    }
    for (std::size_t i = 0; i < targets.size(); ++i) SetText(targets[i], values[i]);
  }
  doc.UpdateChildNodeText("head", "sign", "0");
  doc.DeleteChildNode("body", "signdata");
  return doc.GetXMLText();
}

} // namespace kysim
