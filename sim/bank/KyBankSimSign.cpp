/*
 * Checks signed requests and signs answers for the simulated bank, both driven by the per-trade
 * rules that SigningRulesText returns and FindRule parses into Rule lists. CheckSignedRequest
 * decodes the Base64 CMS in body "signdata" and verifies it against a cached CA store from
 * CAStore. For a detached signature it rebuilds the signed source from the request's elements; for
 * an attached one it writes the signed values back into them. AnswerSigner reads a certificate and
 * key issued by the CA once, at construction; Sign then collects the rule's element texts, builds
 * the same source form with SourceOf and stores the Base64 CMS in the answer. Both sides convert
 * the source to GB18030 before signing or verifying, so the bytes agree.
 */
#include "KyBankSimSign.h"

#include "KyBankSimCA.h"

#include "KyEncoding.h"
#include "KyFileStamp.h"
#include "KyOpenSslText.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kysim {

namespace {

// One "SignNode" of a trade: the element Name at occurrence NameIndex under the element Path at
// occurrence PathIndex, in the order TKyXMLDoc::GetChildNode takes them.
struct Rule {
  std::string Path;
  int PathIndex = 0;
  std::string Name;
  int NameIndex = 0;
};

// A missing or non-numeric attribute reads as 0, because std::stoi throws on it and the catch
// returns 0. A leading number is still taken, so "2x" gives 2.
int AttrInt(TKyXMLNode aNode, const char* aName) {
  try {
    return std::stoi(aNode.attribute(aName).value());
  } catch (const std::exception&) {
    return 0;
  }
}

// The rule of aTradeCode in section aSection ("Sign" for requests,
// "SignVerify" for answers) of the bank's copy of the rules; false when the
// trade has none.
bool FindRule(const char* aSection, const std::string& aTradeCode, std::vector<Rule>& aRules) {
  // The rules text is parsed again on every call. Only the first Trade whose trimmed TradeCode
  // equals aTradeCode counts.
  TKyXMLDoc rules(SigningRulesText());
  const TKyXMLNode section = rules.RootNode().child(aSection);
  for (TKyXMLNode trade = section.child("Trade"); trade; trade = trade.next_sibling("Trade")) {
    if (ky::Trim(trade.attribute("TradeCode").value()) != aTradeCode) continue;
    for (TKyXMLNode node = trade.child("SignNode"); node; node = node.next_sibling("SignNode"))
      aRules.push_back({node.attribute("NodePath").value(), AttrInt(node, "NodePathIndex"),
                        node.attribute("NodeName").value(), AttrInt(node, "NodeNameIndex")});
    // Returns true even when the trade lists no SignNode, leaving aRules empty; each caller
    // decides whether an empty rule list is acceptable.
    return true;
  }
  return false;
}

// Replaces every child with one text node. An empty aText leaves the element with no children at
// all, which is how attached answers blank their signed values.
void SetText(TKyXMLNode aNode, const std::string& aText) {
  while (aNode.first_child()) aNode.remove_child(aNode.first_child());
  if (!aText.empty()) aNode.append_child(pugi::node_pcdata).set_value(aText.c_str());
}

// Drops every byte at or below space (line breaks, blanks) before decoding, so wrapped Base64 is
// accepted. What remains must be a non-empty multiple of 4 characters.
std::string Unbase64(const std::string& aText) {
  std::string text;
  for (char c : aText)
    if (static_cast<unsigned char>(c) > 0x20) text += c;
  if (text.empty() || text.size() % 4 != 0) throw std::runtime_error("签名数据不是Base64编码");
  // EVP_DecodeBlock writes 3 bytes per 4 characters and counts padding as zero bytes, so the
  // buffer is sized for the full groups and trimmed afterwards.
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("签名数据不是Base64编码");
  std::size_t size = static_cast<std::size_t>(n);
  // Each trailing '=' marks one written byte that is not data: 8 characters ending in "==" decode
  // to 6 bytes, of which 4 are kept.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

using CmsPtr = std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// The CA's certificate as a verification store: read once per file, and
// again when the file changes (a new CA), not for every request. Two stores
// per file, with and without the certificates' validity times checked; a
// store is shared by the threads that verify with it and never changed once
// made.
StorePtr CAStore(const std::string& aCAFile, bool aAnyValidityTime) {
  // Stamp is the file state the stores were built from; Stores[0] checks validity times and
  // Stores[1] does not.
  struct Entry {
    ky::FileStamp Stamp;
    X509_STORE* Stores[2] = {nullptr, nullptr};
  };
  static std::mutex lock;
  static auto* cache = new std::map<std::string, Entry>; // lives as long as the process
  // The stamp is read outside the lock, so a file that cannot be stamped throws before the cache
  // is touched.
  const std::optional<ky::FileStamp> stamp = ky::StampOf(aCAFile);
  if (!stamp) throw std::runtime_error("无法读取根证书 " + aCAFile);
  const std::lock_guard guard(lock);
  Entry& e = (*cache)[aCAFile];
  // A fresh map entry has no stores, so the first call for a path always builds them; later calls
  // rebuild only when the stamp differs.
  const bool same = e.Stores[0] && e.Stamp == *stamp;
  if (!same) {
    BioPtr ca(BIO_new_file(aCAFile.c_str(), "rb"), BIO_free);
    X509* caCert = ca ? PEM_read_bio_X509(ca.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!caCert) throw std::runtime_error("无法读取根证书 " + aCAFile);
    // Each old store is freed before it is replaced. Only the cache's own reference is dropped
    // here, so stores already handed out through X509_STORE_up_ref stay valid for their holders.
    for (X509_STORE*& store : e.Stores) {
      X509_STORE_free(store);
      store = X509_STORE_new();
      if (!store) break;
      X509_STORE_add_cert(store, caCert);
    }
    // X509_STORE_add_cert takes its own reference, so the certificate read from the file is
    // released once both stores hold it.
    X509_free(caCert);
    if (!e.Stores[0] || !e.Stores[1]) throw std::runtime_error("无法读取根证书 " + aCAFile);
    // Only the second store ignores the certificates' validity times; it serves callers passing
    // aAnyValidityTime.
    X509_STORE_set_flags(e.Stores[1], X509_V_FLAG_NO_CHECK_TIME);
    e.Stamp = *stamp;
  }
  X509_STORE* store = e.Stores[aAnyValidityTime ? 1 : 0];
  // The extra reference belongs to the returned StorePtr, whose deleter drops it while the cache
  // keeps its own.
  X509_STORE_up_ref(store);
  return StorePtr(store, X509_STORE_free);
}


// The signed source as the client builds it: the values in "SignNode"
// elements (attached) or joined (detached), as the markup between the
// "SignData" tags, trimmed.
std::string SourceOf(const std::vector<std::string>& aValues, bool aAttached) {
  // The source is made by serializing a scratch document and cutting out what lies between the
  // SignData tags. Escaping and layout therefore follow TKyXMLDoc's serializer, on both the
  // signing and the verifying side.
  TKyXMLDoc holder("", "KySecurity");
  TKyXMLNode data = holder.RootNode().append_child("SignData");
  // Attached mode gives one SignNode element per value, in rule order. Detached mode joins the
  // values into one text, so values "6222" and "01" give "622201".
  if (aAttached) {
    for (const std::string& v : aValues) data.append_child("SignNode").append_child(pugi::node_pcdata).set_value(v.c_str());
  } else {
    std::string joined;
    for (const std::string& v : aValues) joined += v;
    data.append_child(pugi::node_pcdata).set_value(joined.c_str());
  }
  std::string markup = holder.GetXMLText();
  const std::size_t from = markup.find("<SignData>");
  const std::size_t to = markup.rfind("</SignData>");
  // When the serialized text lacks either tag, the source is empty.
  if (from == std::string::npos || to == std::string::npos) return "";
  // 10 is the length of "<SignData>", so the cut starts just after the start tag.
  return ky::Trim(markup.substr(from + 10, to - from - 10));
}

// Collects the texts of the rule's elements from the request, in rule order. A missing element
// throws, because the signed source cannot then be rebuilt.
std::string DetachedSource(TKyXMLDoc& aRequest, const std::vector<Rule>& aRules) {
  std::vector<std::string> values;
  for (const Rule& r : aRules) {
    const TKyXMLNode node = aRequest.GetChildNode(r.Path, r.Name, r.PathIndex, r.NameIndex);
    if (!node) throw std::runtime_error("签名节点不存在: " + r.Path + "/" + r.Name);
    values.push_back(ky::NodeText(node));
  }
  return SourceOf(values, false);
}

} // namespace

// "Sign" lists what a client signs for each request trade code, and "SignVerify" what the bank
// signs in each answer. The order of the SignNode entries fixes the order of the values in the
// source.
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
         "    <Trade TradeCode=\"586015\">\n"
         "      <SignNode NodePath=\"body\" NodePathIndex=\"0\" NodeName=\"user_no\" NodeNameIndex=\"0\"/>\n"
         "    </Trade>\n"
         "    <Trade TradeCode=\"586002\">\n"
         "      <SignNode NodePath=\"body\" NodePathIndex=\"0\" NodeName=\"user_no\" NodeNameIndex=\"0\"/>\n"
         "      <SignNode NodePath=\"body\" NodePathIndex=\"0\" NodeName=\"succ_flag\" NodeNameIndex=\"0\"/>\n"
         "    </Trade>\n"
         "  </Sign>\n"
         "  <SignVerify>\n"
         "    <Trade TradeCode=\"190001\">\n"
         "      <SignNode NodePath=\"head\" NodePathIndex=\"0\" NodeName=\"succ_flag\" NodeNameIndex=\"0\"/>\n"
         "      <SignNode NodePath=\"head\" NodePathIndex=\"0\" NodeName=\"ret_code\" NodeNameIndex=\"0\"/>\n"
         "      <SignNode NodePath=\"head\" NodePathIndex=\"0\" NodeName=\"ret_info\" NodeNameIndex=\"0\"/>\n"
         "    </Trade>\n"
         "    <Trade TradeCode=\"200014\">\n"
         "      <SignNode NodePath=\"head\" NodePathIndex=\"0\" NodeName=\"succ_flag\" NodeNameIndex=\"0\"/>\n"
         "      <SignNode NodePath=\"head\" NodePathIndex=\"0\" NodeName=\"ret_code\" NodeNameIndex=\"0\"/>\n"
         "      <SignNode NodePath=\"body\" NodePathIndex=\"0\" NodeName=\"record_num\" NodeNameIndex=\"0\"/>\n"
         "      <SignNode NodePath=\"body\" NodePathIndex=\"0\" NodeName=\"field_num\" NodeNameIndex=\"0\"/>\n"
         "    </Trade>\n"
         "    <Trade TradeCode=\"586015\">\n"
         "      <SignNode NodePath=\"head\" NodePathIndex=\"0\" NodeName=\"succ_flag\" NodeNameIndex=\"0\"/>\n"
         "      <SignNode NodePath=\"body\" NodePathIndex=\"0\" NodeName=\"stat\" NodeNameIndex=\"0\"/>\n"
         "    </Trade>\n"
         "  </SignVerify>\n"
         "</KySecurity>\n";
}

// Converts the ASN.1 time to a broken-down UTC time, then to seconds with timegm, then to the
// process's local time zone before formatting. A UTC time late in the day can therefore give the
// next date in a zone east of UTC.
std::string CertLocalDate(const ASN1_TIME* aTime) {
  std::tm utc{};
  if (!aTime || ASN1_TIME_to_tm(aTime, &utc) != 1) return "";
  const std::time_t t = timegm(&utc);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &local);
  return buf;
}

std::string NameField(const X509_NAME* aName, int aNid) {
  // Searching from position -1 finds the first entry with aNid; any later entries are ignored.
  const int i = X509_NAME_get_index_by_NID(aName, aNid, -1);
  if (i < 0) return "";
  unsigned char* utf8 = nullptr;
  // ASN1_STRING_to_UTF8 allocates the converted text and returns its length, or a negative value
  // on failure. The buffer is copied and then freed with OPENSSL_free.
  const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(aName, i)));
  if (n < 0) return "";
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  return text;
}

std::string SubjectText(const X509_NAME* aName) {
  BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || !aName) return "";
  // Entries are separated by ", " and printed in the certificate's own order. RFC 2253 escaping
  // applies except ESC_MSB, so bytes above 0x7F pass through as UTF-8 instead of being escaped.
  X509_NAME_print_ex(bio.get(), aName, 0, XN_FLAG_SEP_CPLUS_SPC | (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB));
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so its length comes from BIO_get_mem_data.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string VerifySignedRequest(const std::string& aRequest, const std::string& aCAFile) {
  // Validity times are checked here, because aAnyValidityTime defaults to false.
  return CheckSignedRequest(aRequest, aCAFile).Text;
}

SignedRequest CheckSignedRequest(const std::string& aRequest, const std::string& aCAFile, bool aAnyValidityTime) {
  SignedRequest result;
  TKyXMLDoc doc(aRequest);
  const std::string signature = doc.GetChildNodeText("body", "signdata");
  // Only a signature that is blank after trimming is rejected here; malformed Base64 fails later,
  // in Unbase64.
  if (ky::Trim(signature).empty()) throw std::runtime_error("签名数据为空");
  const std::string trCode = ky::Trim(doc.GetChildNodeText("head", "tr_code"));
  std::vector<Rule> rules;
  // The trade code selects the "Sign" rule. A request without tr_code, or for a trade without a
  // rule, cannot be checked.
  if (trCode.empty() || !FindRule("Sign", trCode, rules)) throw std::runtime_error("交易" + trCode + "没有签名规则");

  const std::string der = Unbase64(signature);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())), CMS_ContentInfo_free);
  if (!cms) throw std::runtime_error("签名数据不是CMS签名");
  const StorePtr store = CAStore(aCAFile, aAnyValidityTime);
  // A detached signature carries no content, so the signed bytes are rebuilt from the request's
  // own elements in GB18030. For an attached signature, in stays null.
  const bool detached = CMS_is_detached(cms.get()) == 1;
  std::string source;
  if (detached) source = ky::ToGB18030(DetachedSource(doc, rules));
  BioPtr in(detached ? BIO_new_mem_buf(source.data(), static_cast<int>(source.size())) : nullptr, BIO_free);
  BioPtr out(BIO_new(BIO_s_mem()), BIO_free);
  // CMS_BINARY keeps the bytes as they are, with no line-ending conversion, and the signer's
  // certificate must chain to the CA in the store. For an attached signature the content is
  // written to out.
  if (CMS_verify(cms.get(), nullptr, store.get(), in.get(), out.get(), CMS_BINARY) != 1)
    throw std::runtime_error("签名验证失败：签名无效或证书不受信任");
  result.Detached = detached;
  // Only the first signer is reported. CMS_get0_signers returns a new stack that does not own its
  // certificates, so only the stack is freed.
  if (STACK_OF(X509)* signers = CMS_get0_signers(cms.get())) {
    if (sk_X509_num(signers) > 0) {
      const X509* signer = sk_X509_value(signers, 0);
      result.SignerSubject = SubjectText(X509_get_subject_name(signer));
      result.SignerSerial = ky::CertSerialHex(signer);
      result.SignerOU = NameField(X509_get_subject_name(signer), NID_organizationalUnitName);
      result.SignerCN = NameField(X509_get_subject_name(signer), NID_commonName);
    }
    sk_X509_free(signers);
  }

  // The attached content is decoded from GB18030 and wrapped in a root element so it parses. Its
  // SignNode texts are then written back, in order, into the elements the rule names.
  if (!detached) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(out.get(), &data);
    const std::string content = ky::FromGB18030(std::string(data, static_cast<std::size_t>(n)));
    TKyXMLDoc signedDoc("<KySecurity><SignData>" + content + "</SignData></KySecurity>");
    std::vector<std::string> values;
    for (TKyXMLNode c = signedDoc.RootNode().child("SignData").child("SignNode"); c; c = c.next_sibling("SignNode"))
      values.push_back(ky::NodeText(c));
    // The counts must match exactly, because values are paired with rules by position.
    if (values.size() != rules.size())
      throw std::runtime_error("签名节点数与签名规则不一致: " + std::to_string(values.size()) + "/" +
                               std::to_string(rules.size()));
    // Every target is looked up before any is written, so a missing element throws while the
    // document is still unchanged.
    std::vector<TKyXMLNode> targets;
    for (const Rule& r : rules) {
      const TKyXMLNode node = doc.GetChildNode(r.Path, r.Name, r.PathIndex, r.NameIndex);
      if (!node) throw std::runtime_error("签名节点不存在: " + r.Path + "/" + r.Name);
      targets.push_back(node);
    }
    for (std::size_t i = 0; i < targets.size(); ++i) SetText(targets[i], values[i]);
  }
  // The result looks unsigned: "sign" becomes "0" and the signature element is removed.
  doc.UpdateChildNodeText("head", "sign", "0");
  doc.DeleteChildNode("body", "signdata");
  result.Text = doc.GetXMLText();
  return result;
}

// Owns the key and certificate read from the PKCS#12 file, which are freed with the signer.
// EVP_PKEY_free and X509_free accept null, so a half-built signer is also released cleanly.
struct AnswerSigner::Impl {
  EVP_PKEY* Key = nullptr;
  X509* Cert = nullptr;
  ~Impl() {
    EVP_PKEY_free(Key);
    X509_free(Cert);
  }
};

AnswerSigner::AnswerSigner(const CAFiles& aCA) : FImpl(std::make_unique<Impl>()) {
  // The CA hands out its certificates as PKCS#12 files: one is made in a
  // private temporary file under a random password and read back at once.
  unsigned char random[16];
  // The password is the 16 random bytes in lower-case hexadecimal, 32 characters in all.
  if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("no random bytes for the signing certificate");
  std::string password;
  for (const unsigned char b : random) password += "0123456789abcdef"[b >> 4], password += "0123456789abcdef"[b & 15];
  std::string path = (std::filesystem::temp_directory_path() / "kybanksim-sign-XXXXXX").string();
  // mkstemp replaces the XXXXXX in place and creates the file, so the name cannot be taken by
  // another process. The descriptor is closed at once, because only the name is passed on.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot create a temporary file for the signing certificate");
  ::close(fd);
  // The temporary file is removed on every way out of the constructor, including the throws below.
  struct Remove {
    std::string File;
    ~Remove() { std::remove(File.c_str()); }
  } remove{path};
  IssueUserToken(aCA, {"", "", "KyBankSim", "", -3600, 3650L * 86400}, path, password);
  BioPtr in(BIO_new_file(path.c_str(), "rb"), BIO_free);
  PKCS12* p12 = in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr;
  // PKCS12_parse stores the key and certificate straight into Impl, so Impl frees them even when
  // the check below throws.
  const bool ok = p12 && PKCS12_parse(p12, password.c_str(), &FImpl->Key, &FImpl->Cert, nullptr) == 1;
  PKCS12_free(p12);
  if (!ok || !FImpl->Key || !FImpl->Cert) throw std::runtime_error("cannot read the bank's signing certificate");
}

AnswerSigner::~AnswerSigner() = default;

std::string AnswerSigner::Sign(const std::string& aAnswer, bool aDetached) const {
  TKyXMLDoc doc(aAnswer);
  const std::string trCode = ky::Trim(doc.GetChildNodeText("head", "tr_code"));
  std::vector<Rule> rules;
  // Without a rule, or with a rule that names no element, the answer is returned unchanged.
  if (trCode.empty() || !FindRule("SignVerify", trCode, rules) || rules.empty()) return aAnswer;
  std::vector<TKyXMLNode> nodes;
  std::vector<std::string> values;
  for (const Rule& r : rules) {
    const TKyXMLNode node = doc.GetChildNode(r.Path, r.Name, r.PathIndex, r.NameIndex);
    // Any missing element, such as the body of a refusal, sends the answer out unsigned.
    if (!node) return aAnswer;
    nodes.push_back(node);
    values.push_back(ky::NodeText(node));
  }
  // SourceOf takes "attached", hence !aDetached. The source is GB18030, like the one
  // CheckSignedRequest rebuilds.
  const std::string source = ky::ToGB18030(SourceOf(values, !aDetached));
  BioPtr in(BIO_new_mem_buf(source.data(), static_cast<int>(source.size())), BIO_free);
  // CMS_DETACHED leaves the content out of the signature. No extra certificates are passed, but
  // CMS_sign includes the signer's own certificate by default.
  CmsPtr cms(in ? CMS_sign(FImpl->Cert, FImpl->Key, nullptr, in.get(), CMS_BINARY | (aDetached ? CMS_DETACHED : 0u))
                : nullptr,
             CMS_ContentInfo_free);
  unsigned char* der = nullptr;
  const int len = cms ? i2d_CMS_ContentInfo(cms.get(), &der) : 0;
  if (len <= 0) throw std::runtime_error("cannot sign the answer");
  // EVP_EncodeBlock writes 4 characters per 3 bytes, padded, plus a NUL. For 100 DER bytes the
  // buffer holds 4*34+1 = 137 characters and n is 136.
  std::string signature(4 * ((static_cast<std::size_t>(len) + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(signature.data()), der, len);
  OPENSSL_free(der);
  signature.resize(static_cast<std::size_t>(n));
  // Attached answers blank the signed elements after their values were captured; those values then
  // travel only inside the signature.
  if (!aDetached)
    for (TKyXMLNode node : nodes) SetText(node, "");
  // Existing "signdata" and "sign" elements are overwritten rather than duplicated.
  if (doc.ChildNodeIsExists("body", "signdata"))
    doc.UpdateChildNodeText("body", "signdata", signature);
  else
    doc.AppendChildNode("body", "signdata", signature);
  if (doc.ChildNodeIsExists("head", "sign"))
    doc.UpdateChildNodeText("head", "sign", "1");
  else
    doc.AppendChildNode("head", "sign", "1");
  return doc.GetXMLText();
}

} // namespace kysim
