/*
 * Implements TKySecurity's shared half: settings read from the system configuration, an optional
 * encrypted rules document, and the message signing scheme around the adapter's AttachSign,
 * DetachSign and verify calls. Sign collects values from a request, either every leaf or only the
 * nodes the rules list for its trade code. It signs them as one SignData text and appends the
 * signature to body with head sign set to "1". SignVerify reverses this on an answer. Initialize
 * must load the rules before rule-based signing can find any. The process-wide adapter is created
 * lazily under gSecurityLock and owned through gSecurity.
 */
#include "KySecurityInterface.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KySecurityAdapters.h"
#include "KySettingsFile.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace {

constexpr const char* kHead = "head";
constexpr const char* kBody = "body";

// A failure the signing scheme names itself: its text goes to the caller as
// it is, while any other exception is wrapped in the operation's message.
class StepFailure : public ky::Error {
public:
  using ky::Error::Error;
};

struct SignRule {
  std::string Path;
  // PathIndex and NameIndex are passed with Path and Name to GetChildNode to pick among same-named
  // nodes. A missing attribute reads as 0.
  int PathIndex = 0;
  std::string Name;
  int NameIndex = 0;
};

int AttrInteger(TKyXMLNode aNode, const char* aName) {
  // A missing or non-numeric attribute gives 0.
  return ky::ParseInteger(aNode.attribute(aName).value()).value_or(0);
}

bool IsElementNamed(TKyXMLNode aNode, std::string_view aName) {
  return aNode.type() == pugi::node_element && ky::SameTextAZ(aNode.name(), aName);
}

// The SignNode list of the rule for aTradeCode in section aSection ("Sign"
// for requests, "SignVerify" for answers); none when no rule names the
// trade.
std::optional<std::vector<SignRule>> FindRules(TKyXMLDoc& aRules, const char* aSection,
                                               const std::string& aTradeCode) {
  const TKyXMLNode section = aRules.GetChildNodeByName(aRules.RootNode(), aSection, 0);
  for (TKyXMLNode trade = section.first_child(); trade; trade = trade.next_sibling()) {
    // The first Trade whose trimmed TradeCode matches wins. A Trade with no SignNode gives an
    // empty list, not nullopt.
    if (!IsElementNamed(trade, "Trade") || ky::Trim(trade.attribute("TradeCode").value()) != aTradeCode) continue;
    std::vector<SignRule> rules;
    for (TKyXMLNode node = trade.first_child(); node; node = node.next_sibling()) {
      if (!IsElementNamed(node, "SignNode")) continue;
      rules.push_back({node.attribute("NodePath").value(), AttrInteger(node, "NodePathIndex"),
                       node.attribute("NodeName").value(), AttrInteger(node, "NodeNameIndex")});
    }
    return rules;
  }
  return std::nullopt;
}

std::string RuleText(const char* aFormat, const SignRule& aRule) {
  // The format must take its arguments in the order %s, %d, %s, %d: path, path index, name, name
  // index.
  return ky::Format(aFormat, aRule.Path.c_str(), aRule.PathIndex, aRule.Name.c_str(), aRule.NameIndex);
}

std::string TradeCode(TKyXMLDoc& aDoc) {
  const std::string code = ky::Trim(aDoc.GetChildNodeText(kHead, "tr_code"));
  // Raised as StepFailure, so the text reaches the caller without the generic wrapper.
  if (code.empty()) throw StepFailure("交易码节点不存在或值为空");
  return code;
}

void SetHeadSign(TKyXMLDoc& aDoc, const char* aValue) {
  // The sign node is appended when updating it reports non-zero.
  if (aDoc.UpdateChildNodeText(kHead, "sign", aValue) != 0) aDoc.AppendChildNode(kHead, "sign", aValue);
}

class StringWriter : public pugi::xml_writer {
public:
  explicit StringWriter(std::string& aOut) : FOut(aOut) {}
  void write(const void* aData, std::size_t aSize) override { FOut.append(static_cast<const char*>(aData), aSize); }

private:
  std::string& FOut;
};

// What is signed: the "SignData" element of a document of its own. In
// attached mode every value becomes a "SignNode" child (so the receiver can
// take them apart again); in detached mode the values are joined into one
// text. The source is the markup between "<SignData>" and "</SignData>",
// trimmed, so a value travels with its XML escapes as the server reads it.
class SignCollection {
public:
  explicit SignCollection(bool aAttached) : FAttached(aAttached) {}

  // Detached values are joined without a separator: "a" and "b" give "ab". Attached values become
  // "<SignNode>a</SignNode><SignNode>b</SignNode>".
  void Add(const std::string& aText) {
    if (!FSignData) FSignData = FDoc.RootNode().append_child("SignData");
    if (FAttached) {
      FSignData.append_child("SignNode").append_child(pugi::node_pcdata).set_value(aText.c_str());
      return;
    }
    TKyXMLNode text = FSignData.first_child();
    if (!text) text = FSignData.append_child(pugi::node_pcdata);
    text.set_value((std::string(text.value()) + aText).c_str());
  }

  bool Empty() const { return !FSignData; }

  // Only call when not Empty(), because FSignData is still null until the first Add. Printing raw
  // keeps escapes, so a value "a&b" is signed as "a&amp;b".
  std::string Source() const {
    std::string markup;
    StringWriter writer(markup);
    for (TKyXMLNode c = FSignData.first_child(); c; c = c.next_sibling()) c.print(writer, "", pugi::format_raw);
    return ky::Trim(markup);
  }

private:
  bool FAttached;
  TKyXMLDoc FDoc{"", "KySecurity"};
  TKyXMLNode FSignData;
};

bool IsSkippedInWalk(TKyXMLNode aNode) {
  const TKyXMLNode parent = aNode.parent();
  // Excludes the sign flag and the signature, which Sign writes only after collecting, so a signed
  // answer yields the same leaves as the unsigned request did.
  return (ky::SameTextAZ(aNode.name(), "sign") && ky::SameTextAZ(parent.name(), kHead)) ||
         (ky::SameTextAZ(aNode.name(), "signdata") && ky::SameTextAZ(parent.name(), kBody));
}

std::size_t ChildNodeCount(TKyXMLNode aNode) {
  std::size_t n = 0;
  // Counting stops at 2, since callers only ask whether a node has fewer than two children.
  for (TKyXMLNode c = aNode.first_child(); c && n < 2; c = c.next_sibling()) ++n;
  return n;
}

std::string LeafText(TKyXMLNode aLeaf) {
  try {
    return ky::NodeText(aLeaf);
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("取签名节点原文出错, 节点: %s, 错误原因: %s", aLeaf.name(), e.what()));
  }
}

std::mutex gSecurityLock;
TKySecurity* gSecurity = nullptr; // owned; freed by KySecurityFree

} // namespace

// ---------------------------------------------------------------------------
// Settings

TKySecurity::TKySecurity() : FSecurityDoc(std::make_unique<TKyXMLDoc>()) {}

TKySecurity::~TKySecurity() = default;

int TKySecurity::GetLibLogLevelNumber() const {
  // Only a single digit counts: "5" gives 5, while "" or "12" gives 0.
  return FLibLogLevel.size() == 1 && FLibLogLevel[0] >= '0' && FLibLogLevel[0] <= '9' ? FLibLogLevel[0] - '0' : 0;
}

void TKySecurity::ReadSettings() {
  if (!gKySysConfig) ky::Raise("系统参数配置未初始化！");
  const TKySysConfig& config = *gKySysConfig;
  // Seconds are converted to milliseconds in 64 bits and clamped, so 3,000,000 s gives INT_MAX
  // instead of wrapping.
  const std::int64_t timeout = static_cast<std::int64_t>(config.GetTimeout()) * 1000;
  FTimeout = static_cast<int>(std::clamp<std::int64_t>(timeout, INT_MIN, INT_MAX));
  FSyncProtChar = config.GetSyncProtChar();
  const std::string logFlag = config.GetLogFlag();
  // The library log level is the seventh character of the log flag: "0000003" gives "3".
  FLibLogLevel = logFlag.size() >= 7 ? logFlag.substr(6, 1) : "";
  FCommProtocol = config.GetSecuCommProtocol();
  FSignType = config.GetSecuSignType();
  FSignHashFlag = config.GetSecuSignHashFlag();
  FSignMode = config.GetSecuSignMode();
  FSignHost = config.GetSecuSignHost();
  FSignPort = config.GetSecuSignPort();
  FCertType = config.GetSecuCertType();
  const std::string configPath = KyGetConfigPath();
  const std::string userCert = config.GetSecuUserCertFileName();
  // An empty certificate name leaves the path empty instead of pointing at the bare directory.
  FUserCertFile = userCert.empty() ? "" : configPath + "Cert/UserCert/" + userCert;
  const std::string rootCert = config.GetSecuRootCertFileName();
  FRootCertFile = rootCert.empty() ? "" : configPath + "Cert/RootCert/" + rootCert;
  FCertUpdateEnabled = config.GetSecuCertUpdateEnabled();
  FCertKeyType = config.GetSecuCertKeyType();
  FCertKeyLen = config.GetSecuCertKeyLen();
  FProxyType = config.GetSecuProxyType();
  FProxyHost = config.GetSecuProxyHostName();
  FProxyPort = config.GetSecuProxyPort();
  FProxyUser = config.GetSecuProxyUserName();
  FProxyPassword = config.GetSecuProxyPassword();
}

int TKySecurity::Initialize(std::string& aErrMsg, std::string& aErrDetail) {
  return ky::ServiceCall(aErrMsg, aErrDetail, "初始化系统安全参数出错！", [&] {
    // Settings are reread on every call. The rules document is skipped only once FInitialized is
    // set.
    ReadSettings();
    if (FInitialized) return 0;
    FSecurityDocLoaded = false;
    // Cleared before loading, so rules from an earlier load never survive a missing or unreadable
    // file.
    FSecurityDoc->LoadFromString("");
    const std::string file = ky::SecurityRulesFile();
    std::error_code ec;
    // No rules file is not an error: rule-based Sign and SignVerify then pass messages through
    // unchanged. The error_code overload makes a failing check count as absent.
    if (!std::filesystem::exists(file, ec)) return 0;
    // The file cipher carries no integrity check: a file that was not
    // encrypted with the system's key decrypts to bytes that are no
    // document, and that is what a failed decryption looks like here.
    std::string reason;
    bool loaded = false;
    try {
      loaded = ky::LoadEncryptedDocument(*FSecurityDoc, file);
    } catch (const ky::Error& e) {
      reason = e.what();
    }
    if (!loaded) {
      FSecurityDoc->LoadFromString("");
      aErrMsg = "系统配置文件解密出错！";
      aErrDetail = reason.empty() ? ky::Format("文件名: %s", file.c_str()) : reason;
      return -1;
    }
    FSecurityDocLoaded = true;
    return 0;
  });
}

// ---------------------------------------------------------------------------
// The signing scheme

std::vector<TKyXMLNode> TKySecurity::GetXMLNodeText(TKyXMLDoc& aDoc) const {
  std::vector<TKyXMLNode> leaves;
  const TKyXMLNode root = aDoc.RootNode();
  if (!root) return leaves;
  if (ChildNodeCount(root) < 2) {
    leaves.push_back(root);
    return leaves;
  }
  // Depth first in document order, without recursion: an answer nested a
  // million levels deep must not take the stack with it.
  std::vector<TKyXMLNode> pending{root.first_child()};
  while (!pending.empty()) {
    TKyXMLNode node = pending.back();
    if (!node) {
      pending.pop_back();
      continue;
    }
    pending.back() = node.next_sibling();
    // Text, comments and other non-element siblings are passed over and never collected.
    if (node.type() != pugi::node_element || IsSkippedInWalk(node)) continue;
    if (ChildNodeCount(node) >= 2)
      pending.push_back(node.first_child());
    else
      leaves.push_back(node);
  }
  return leaves;
}

void TKySecurity::SetXMLNodeText(TKyXMLNode aLeaf, const std::string& aText) {
  if (!aLeaf) return;
  TKyXMLNode first = aLeaf.first_child();
  if (!first) {
    aLeaf.append_child(pugi::node_pcdata).set_value(aText.c_str());
  } else if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
    first.set_value(aText.c_str());
  } else {
    // A leaf holding one element: its content gives way to the text.
    aLeaf.remove_children();
    aLeaf.append_child(pugi::node_pcdata).set_value(aText.c_str());
  }
}

int TKySecurity::Sign(const std::string& aRequest, std::string& aSigned, std::string& aErrMsg) {
  aSigned.clear();
  aErrMsg.clear();
  try {
    TKyXMLDoc doc(aRequest);
    // SignMode 0 is attached: the values are cleared from the request and travel inside the
    // signature. In detached mode they stay in place.
    const bool attached = FSignMode == 0;
    SignCollection collection(attached);
    auto take = [&](TKyXMLNode aNode, const std::string& aText) {
      collection.Add(aText);
      if (attached) SetXMLNodeText(aNode, "");
    };
    if (FSignType != 0) {
      for (const TKyXMLNode leaf : GetXMLNodeText(doc)) take(leaf, LeafText(leaf));
    } else {
      const std::string trCode = TradeCode(doc);
      const auto rules = FSecurityDocLoaded ? FindRules(*FSecurityDoc, "Sign", trCode) : std::nullopt;
      // No loaded rules, or no rule for this trade, sends the request unsigned and unchanged.
      if (!rules) {
        aSigned = aRequest;
        return 0;
      }
      for (const SignRule& rule : *rules) {
        const TKyXMLNode node = doc.GetChildNode(rule.Path, rule.Name, rule.PathIndex, rule.NameIndex);
        if (!node) throw StepFailure(RuleText("签名节点不存在, 路径: %s, 路径序号: %d, 节点: %s, 节点序号: %d", rule));
        take(node, ky::NodeText(node));
      }
    }
    // An empty rule list also leaves the request unsigned.
    if (collection.Empty()) {
      aSigned = aRequest;
      return 0;
    }
    const std::string source = collection.Source();
    KyWriteLog(ltSecurity, "签名数据原文", source);
    std::string signature;
    std::string error;
    // The adapter signs the GB18030 bytes of the source, while the log shows the text as
    // collected.
    const int rc = attached ? AttachSign(ky::ToGB18030(source), signature, error)
                            : DetachSign(ky::ToGB18030(source), signature, error);
    if (rc < 0) throw StepFailure(error);
    KyWriteLog(ltSecurity, "签名数据密文", signature);
    doc.AppendChildNode(kBody, "signdata", signature);
    // The flag is set only after the signature is appended, so a failure leaves aSigned empty,
    // never half-signed.
    SetHeadSign(doc, "1");
    aSigned = doc.GetXMLText();
  } catch (const StepFailure& e) {
    aSigned.clear();
    aErrMsg = e.what();
    return -1;
  } catch (const std::exception& e) {
    aSigned.clear();
    aErrMsg = ky::Format("数字签名出错, 详细信息: %s", e.what());
    return -1;
  }
  return 0;
}

int TKySecurity::SignVerify(const std::string& aAnswer, std::string& aVerified, std::string& aErrMsg) {
  aVerified.clear();
  aErrMsg.clear();
  try {
    TKyXMLDoc doc(aAnswer);
    // Any answer whose trimmed head sign is not "1" passes through unverified.
    if (ky::Trim(doc.GetChildNodeText(kHead, "sign")) != "1") {
      aVerified = aAnswer;
      return 0;
    }
    const std::string signature = ky::Trim(doc.GetChildNodeText(kBody, "signdata"));
    if (signature.empty()) throw StepFailure("签名数据为空");

    std::string error;
    if (FSignMode != 0) {
      SignCollection collection(false);
      if (FSignType != 0) {
        for (const TKyXMLNode leaf : GetXMLNodeText(doc)) collection.Add(LeafText(leaf));
      } else {
        const std::string trCode = TradeCode(doc);
        const auto rules = FSecurityDocLoaded ? FindRules(*FSecurityDoc, "SignVerify", trCode) : std::nullopt;
        if (!rules) {
          aVerified = aAnswer;
          return 0;
        }
        for (const SignRule& rule : *rules) {
          const TKyXMLNode node = doc.GetChildNode(rule.Path, rule.Name, rule.PathIndex, rule.NameIndex);
          if (!node)
            throw StepFailure(RuleText("签名验证节点不存在, 路径: %s, 路径序号: %d, 节点: %s, 节点序号: %d", rule));
          collection.Add(ky::NodeText(node));
        }
      }
      // An empty rule list is verified against an empty source.
      const std::string source = collection.Empty() ? std::string() : collection.Source();
      KyWriteLog(ltSecurity, "签名验证数据密文", signature);
      KyWriteLog(ltSecurity, "签名验证数据原文", source);
      // In detached mode the source is rebuilt from the answer the same way Sign built it from the
      // request, and the adapter checks the signature against those bytes.
      if (DetachSignVerify(signature, ky::ToGB18030(source), error) < 0) throw StepFailure(error);
    } else {
      std::string sourceBytes;
      // In attached mode verification also returns the signed source. Its SignNode values are
      // written back into the emptied nodes in order.
      if (AttachSignVerify(signature, sourceBytes, error) < 0) throw StepFailure(error);
      const std::string source = ky::FromGB18030(sourceBytes);
      KyWriteLog(ltSecurity, "签名验证数据密文", signature);
      KyWriteLog(ltSecurity, "签名验证数据原文", source);

      TKyXMLDoc signDoc("<KySecurity><SignData>" + source + "</SignData></KySecurity>");
      std::vector<std::string> values;
      const TKyXMLNode signData = signDoc.GetChildNodeByName(signDoc.RootNode(), "SignData", 0);
      for (TKyXMLNode c = signData.first_child(); c; c = c.next_sibling())
        if (IsElementNamed(c, "SignNode")) values.push_back(ky::NodeText(c));
      const int count = static_cast<int>(values.size());

      if (FSignType != 0) {
        const std::vector<TKyXMLNode> leaves = GetXMLNodeText(doc);
        for (int i = 0; i < count; ++i) {
          // Values are written leaf by leaf, and any leaves beyond the value count are left as
          // they are.
          if (static_cast<std::size_t>(i) >= leaves.size())
            throw StepFailure(ky::Format("原文节点不存在，节点序号：%d", i));
          SetXMLNodeText(leaves[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)]);
        }
      } else {
        const std::string trCode = TradeCode(doc);
        const auto rules = FSecurityDocLoaded ? FindRules(*FSecurityDoc, "SignVerify", trCode) : std::nullopt;
        if (!rules) {
          aVerified = aAnswer;
          return 0;
        }
        // Restoring needs exactly one value per rule: 3 rules against 2 signed values is an error.
        if (static_cast<int>(rules->size()) != count)
          throw StepFailure(ky::Format("签名节点数与验签配置节点数不一致, 签名节点数: %d, 验签配置节点数: %d", count,
                                       static_cast<int>(rules->size())));
        // Every element is found before any is written, so a failure leaves
        // no half-restored answer behind.
        std::vector<TKyXMLNode> targets;
        for (const SignRule& rule : *rules) {
          const TKyXMLNode node = doc.GetChildNode(rule.Path, rule.Name, rule.PathIndex, rule.NameIndex);
          if (!node)
            throw StepFailure(RuleText("签名原文节点不存在, 路径: %s, 路径序号: %d, 节点: %s, 节点序号: %d", rule));
          targets.push_back(node);
        }
        for (std::size_t i = 0; i < targets.size(); ++i) SetXMLNodeText(targets[i], values[i]);
      }
    }
    // The flag is reset and the signature removed, so the verified answer looks unsigned to later
    // readers.
    SetHeadSign(doc, "0");
    doc.DeleteChildNode(kBody, "signdata");
    aVerified = doc.GetXMLText();
  } catch (const StepFailure& e) {
    aVerified.clear();
    aErrMsg = e.what();
    return -1;
  } catch (const std::exception& e) {
    aVerified.clear();
    aErrMsg = ky::Format("验证数字签名出错, 详细信息: %s", e.what());
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The process-wide adapter

TKySecurity* KySecurity() {
  std::lock_guard lock(gSecurityLock);
  // Created once. The pointer stays valid until KySecurityFree or ReplaceSecurity takes it away.
  if (gSecurity) return gSecurity;
  if (!gKySysConfig) ky::Raise("系统参数配置未初始化！");
  std::unique_ptr<TKySecurity> adapter;
  switch (gKySysConfig->GetSecuProviderKind()) {
  case 0: adapter = ky::CreateBiSafe(); break;
  case 1: adapter = ky::CreateKoal(); break;
  case 2: adapter = ky::CreateKoalII(); break;
  case 3: adapter = ky::CreateBiSafeII(); break;
  // Only provider kinds 0 to 3 have an adapter; any other value raises before anything is stored.
  default: ky::Raise("安全厂商类别无效");
  }
  gSecurity = adapter.release();
  return gSecurity;
}

void KySecurityFree() {
  TKySecurity* adapter = nullptr;
  {
    std::lock_guard lock(gSecurityLock);
    // The adapter is detached under the lock but deleted outside it, so its destructor never runs
    // while the lock is held.
    std::swap(adapter, gSecurity);
  }
  delete adapter;
}

namespace ky {

std::unique_ptr<TKySecurity> ReplaceSecurity(std::unique_ptr<TKySecurity> aAdapter) {
  std::lock_guard lock(gSecurityLock);
  std::unique_ptr<TKySecurity> old(gSecurity);
  // The caller takes ownership of the previous adapter. Passing null clears the slot, so the next
  // KySecurity() call creates a fresh adapter from the configuration.
  gSecurity = aAdapter.release();
  return old;
}

std::string SecurityRulesFile() {
  const std::string path = KyGetConfigPath();
  if (path.empty()) ky::Raise("取系统配置目录出错！");
  // The configuration path is joined directly with the file name, so it must end with a separator.
  return path + "KySecurity.xml";
}

} // namespace ky
