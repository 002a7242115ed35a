// KySecuCert: the certificate plug-in. The bank's certificates carry the
// codes in their subject: O the bank code, OU the corporation or
// organisation code, CN the user code (C=CN, O=..., OU=..., CN=...).
//
// The subject comes as the secure channel reads it from the vendor library,
// as UTF-8 text: attributes separated by "," (blanks after it ignored), each
// "key=value", with RFC 2253 escapes in values ("\," "\+" "\\" and "\XX" for
// a byte in hexadecimal). Keys are compared without regard to case.
//
// Exports, all texts UTF-8 and zero-terminated, each output buffer given
// with its size in bytes (a value that does not fit is an error, never cut):
//
//   int GetUserInfoByDN(const char* aDN,
//                       char* aCorpCode, int aCorpCodeSize,
//                       char* aUserCode, int aUserCodeSize,
//                       char* aBankCode, int aBankCodeSize,
//                       char* aErrorText, int aErrorSize);
//   int GetCertOUByDN(const char* aDN, char* aOU, int aOUSize,
//                     char* aErrorText, int aErrorSize);
//
// Both return 0, or a negative value with the reason in aErrorText and every
// code output empty. OU and CN are required; a subject without O gives an
// empty bank code.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#define KY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void PutText(char* aBuffer, int aSize, const std::string& aText) {
  if (!aBuffer || aSize <= 0) return;
  const std::size_t n = aText.size() < static_cast<std::size_t>(aSize) ? aText.size() : static_cast<std::size_t>(aSize - 1);
  std::memcpy(aBuffer, aText.data(), n);
  aBuffer[n] = '\0';
}

bool Fits(int aSize, const std::string& aText) { return aSize > 0 && aText.size() < static_cast<std::size_t>(aSize); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trimmed(const std::string& aText) {
  std::size_t b = 0, e = aText.size();
  while (b < e && static_cast<unsigned char>(aText[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(aText[e - 1]) <= 0x20) --e;
  return aText.substr(b, e - b);
}

std::string Upper(std::string aText) {
  for (char& c : aText)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return aText;
}

// The subject as (key, value) pairs; false with the reason for a subject
// that cannot be read.
bool ParseDN(const char* aDN, std::vector<std::pair<std::string, std::string>>& aOut, std::string& aReason) {
  aOut.clear();
  if (!aDN || !*aDN) {
    aReason = "证书主题为空";
    return false;
  }
  const std::string dn(aDN);
  std::string key, value;
  bool inValue = false;
  bool escapedTail = false; // the value ended with an escaped blank: keep it
  auto finish = [&]() -> bool {
    std::string k = Trimmed(key);
    std::string v = escapedTail ? value : Trimmed(value);
    if (!inValue || k.empty()) {
      aReason = "证书主题格式错误: " + dn;
      return false;
    }
    aOut.emplace_back(Upper(k), v);
    key.clear();
    value.clear();
    inValue = false;
    escapedTail = false;
    return true;
  };
  for (std::size_t i = 0; i < dn.size(); ++i) {
    const char c = dn[i];
    if (c == '\\') {
      if (i + 1 >= dn.size()) {
        aReason = "证书主题格式错误: " + dn;
        return false;
      }
      const int h1 = HexDigit(dn[i + 1]);
      const int h2 = i + 2 < dn.size() ? HexDigit(dn[i + 2]) : -1;
      char out;
      if (h1 >= 0 && h2 >= 0) {
        out = static_cast<char>(h1 * 16 + h2);
        i += 2;
      } else {
        out = dn[++i];
      }
      (inValue ? value : key) += out;
      escapedTail = inValue;
      continue;
    }
    if (c == ',') {
      if (!finish()) return false;
      continue;
    }
    if (c == '=' && !inValue) {
      inValue = true;
      continue;
    }
    (inValue ? value : key) += c;
    if (inValue && static_cast<unsigned char>(c) > 0x20) escapedTail = false;
  }
  return finish();
}

const std::string* Find(const std::vector<std::pair<std::string, std::string>>& aParts, const char* aKey) {
  for (const auto& [k, v] : aParts)
    if (k == aKey) return &v;
  return nullptr;
}

} // namespace

KY_EXPORT int GetUserInfoByDN(const char* aDN, char* aCorpCode, int aCorpCodeSize, char* aUserCode, int aUserCodeSize,
                              char* aBankCode, int aBankCodeSize, char* aErrorText, int aErrorSize) {
  PutText(aCorpCode, aCorpCodeSize, "");
  PutText(aUserCode, aUserCodeSize, "");
  PutText(aBankCode, aBankCodeSize, "");
  PutText(aErrorText, aErrorSize, "");
  if (!aCorpCode || !aUserCode || !aBankCode) {
    PutText(aErrorText, aErrorSize, "参数不能为空");
    return -1;
  }
  std::vector<std::pair<std::string, std::string>> parts;
  std::string reason;
  if (!ParseDN(aDN, parts, reason)) {
    PutText(aErrorText, aErrorSize, reason);
    return -2;
  }
  const std::string* corp = Find(parts, "OU");
  const std::string* user = Find(parts, "CN");
  const std::string* bank = Find(parts, "O");
  if (!corp || corp->empty() || !user || user->empty()) {
    PutText(aErrorText, aErrorSize, std::string("证书主题缺少企业代码(OU)或用户代码(CN): ") + aDN);
    return -3;
  }
  const std::string bankCode = bank ? *bank : std::string();
  if (!Fits(aCorpCodeSize, *corp) || !Fits(aUserCodeSize, *user) || !Fits(aBankCodeSize, bankCode)) {
    PutText(aErrorText, aErrorSize, "输出缓冲区太小");
    return -4;
  }
  PutText(aCorpCode, aCorpCodeSize, *corp);
  PutText(aUserCode, aUserCodeSize, *user);
  PutText(aBankCode, aBankCodeSize, bankCode);
  return 0;
}

KY_EXPORT int GetCertOUByDN(const char* aDN, char* aOU, int aOUSize, char* aErrorText, int aErrorSize) {
  PutText(aOU, aOUSize, "");
  PutText(aErrorText, aErrorSize, "");
  if (!aOU) {
    PutText(aErrorText, aErrorSize, "参数不能为空");
    return -1;
  }
  std::vector<std::pair<std::string, std::string>> parts;
  std::string reason;
  if (!ParseDN(aDN, parts, reason)) {
    PutText(aErrorText, aErrorSize, reason);
    return -2;
  }
  const std::string* ou = Find(parts, "OU");
  if (!ou || ou->empty()) {
    PutText(aErrorText, aErrorSize, std::string("证书主题缺少OU: ") + aDN);
    return -3;
  }
  if (!Fits(aOUSize, *ou)) {
    PutText(aErrorText, aErrorSize, "输出缓冲区太小");
    return -4;
  }
  PutText(aOU, aOUSize, *ou);
  return 0;
}
