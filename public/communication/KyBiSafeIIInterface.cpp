/*
 * Adds USB key operations to TKyBiSafe: certificate-request generation, PIN changes, clearing and
 * writing the key's certificate, and listing keys with their labels. Initialize lets the base set
 * up first, then takes its own handle on sslclient.so and resolves six entry points into
 * FKeyEntry. Each BiSafe_ wrapper converts its arguments to GB18030 and runs the entry inside
 * CallEntry; results come back to UTF-8 through AnsiText. The operations built on them register a
 * key's module only for the length of the call, unless that key is the one in use. Finalize and
 * the destructor drop the pointers before the handle goes.
 */
#include "KyBiSafeIIInterface.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyLogApi.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyUserConfig.h"

#include <dlfcn.h>

#include <exception>
#include <type_traits>
#include <vector>

namespace {

using TGetTokenSN = int (*)(const char*, char*);
using TGetCertDN = int (*)(const char*, char*);
using TChangePin = int (*)(const char*, const char*, const char*);
using TDeleteObject = int (*)(const char*);
using TRequestP10 = int (*)(const char*, const char*, char*);
using TImportPublicCert = int (*)(const char*, const char*, const char*);

// The GetCertDN code that DescribeToken treats as a key holding no certificate.
constexpr int kNoCertOnKey = 0x7020000C;
// Each output buffer below is one byte longer than these sizes and zero-filled.
constexpr int kSerialSize = 200;
constexpr int kSubjectSize = 1024;
constexpr int kRequestSize = 8192;

// Turns GB18030 bytes from the library into UTF-8; null gives "". When conversion throws, ASCII
// bytes are kept and every other byte becomes '?'.
std::string AnsiText(const char* aBytes) {
  const std::string bytes(aBytes ? aBytes : "");
  try {
    return ky::FromGB18030(bytes);
  } catch (const std::exception&) {
    std::string out;
    for (const char c : bytes) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return out;
  }
}

template <typename F>
F Need(F aEntry) {
  // A null entry point means Initialize has not resolved it or it was released since; ky::Raise is
  // called instead of calling through null.
  if (!aEntry) ky::Raise("安全库未加载");
  return aEntry;
}

// The user's name from the user's own settings; empty when none is kept.
std::string SettingsUserName(const std::string& aCorpCode, const std::string& aUserCode) {
  // Any exception while loading settings is swallowed, so the caller gets "" and the key is
  // labelled without a name.
  try {
    TKyUserConfig settings;
    std::string ignored;
    // The code is a corporation's for a corporate user, an organisation's
    // for a bank user.
    if (settings.LoadFromFile("", aCorpCode, aUserCode, ignored) == 0 && !settings.GetUserName().empty())
      return settings.GetUserName();
    if (settings.LoadFromFile(aCorpCode, "", aUserCode, ignored) == 0) return settings.GetUserName();
  } catch (const std::exception&) {
  }
  return "";
}

} // namespace

// All null until Initialize has found all six; ReleaseKeyLibrary resets them together.
struct TKyBiSafeII::KeyEntryPoints {
  TGetTokenSN GetTokenSN = nullptr;
  TGetCertDN GetCertDN = nullptr;
  TChangePin ChangePin = nullptr;
  TDeleteObject DeleteObject = nullptr;
  TRequestP10 RequestP10 = nullptr;
  TImportPublicCert ImportPublicCert = nullptr;
};

// Allocated here and freed only in the destructor; ReleaseKeyLibrary resets the contents but keeps
// the object.
TKyBiSafeII::TKyBiSafeII() : FKeyEntry(new KeyEntryPoints) {}

TKyBiSafeII::~TKyBiSafeII() {
  ReleaseKeyLibrary();
  delete FKeyEntry;
}

void TKyBiSafeII::ReleaseKeyLibrary() {
  *FKeyEntry = KeyEntryPoints{};
  CloseLibrary(FKeyHandle);
}

// ---------------------------------------------------------------------------
// Wrappers

int TKyBiSafeII::BiSafe_GetTokenSN(const std::string& aModuleName, std::string& aSerialNo, std::string& aErrMsg) {
  char serial[kSerialSize + 1] = {};
  const int result = CallEntry("取USBKey令牌序列号", [&] { return Need(FKeyEntry->GetTokenSN)(ky::ToGB18030(aModuleName).c_str(), serial); }, aErrMsg);
  // A serial is handed back only when the call succeeds; otherwise aSerialNo is emptied.
  aSerialNo = result == 0 ? AnsiText(serial) : "";
  return result;
}

int TKyBiSafeII::BiSafe_GetCertDN(const std::string& aModuleName, std::string& aSubject, std::string& aErrMsg) {
  char subject[kSubjectSize + 1] = {};
  int rc = -1;
  // The library's code goes back to the caller: a key without a certificate
  // is told apart from a failing one.
  if (CallEntry("取USBKey证书主题", [&] { return rc = Need(FKeyEntry->GetCertDN)(ky::ToGB18030(aModuleName).c_str(), subject); }, aErrMsg) != 0) {
    aSubject.clear();
    return rc == 0 ? -1 : rc;
  }
  aSubject = AnsiText(subject);
  return 0;
}

int TKyBiSafeII::BiSafe_ChangePIN(const std::string& aModuleName, const std::string& aOldPin,
                                  const std::string& aNewPin, std::string& aErrMsg) {
  return CallEntry("修改USBKey令牌密码", [&] { return Need(FKeyEntry->ChangePin)(ky::ToGB18030(aModuleName).c_str(), ky::ToGB18030(aOldPin).c_str(),
                                                ky::ToGB18030(aNewPin).c_str()); }, aErrMsg);
}

int TKyBiSafeII::BiSafe_DeleteObject(const std::string& aModuleName, std::string& aErrMsg) {
  return CallEntry("清除USBKey令牌证书数据", [&] { return Need(FKeyEntry->DeleteObject)(ky::ToGB18030(aModuleName).c_str()); }, aErrMsg);
}

int TKyBiSafeII::BiSafe_RequestP10(const std::string& aModuleName, const std::string& aSubject,
                                   std::string& aRequest, std::string& aErrMsg) {
  aRequest.clear();
  // A vector, as the request buffer is larger than the stack buffers used elsewhere.
  std::vector<char> out(kRequestSize + 1, '\0');
  if (CallEntry("生成证书请求", [&] {
        return Need(FKeyEntry->RequestP10)(ky::ToGB18030(aModuleName).c_str(), ky::ToGB18030(aSubject).c_str(), out.data());
      }, aErrMsg) != 0)
    return -1;
  aRequest = AnsiText(out.data());
  // A success code with an empty request still counts as a failure.
  if (aRequest.empty()) {
    aErrMsg = "生成证书请求出错, 详细信息: 请求数据为空";
    return -1;
  }
  return 0;
}

int TKyBiSafeII::BiSafe_ImportPublicCert(const std::string& aTokenName, const std::string& aModuleName,
                                         const std::string& aCertData, std::string& aErrMsg) {
  return CallEntry("写用户证书", [&] { return Need(FKeyEntry->ImportPublicCert)(
          ky::ToGB18030(aTokenName).c_str(), ky::ToGB18030(aModuleName).c_str(), ky::ToGB18030(aCertData).c_str()); }, aErrMsg);
}

// ---------------------------------------------------------------------------
// Operations

int TKyBiSafeII::Initialize(std::string& aErrMsg, std::string& aErrDetail) {
  if (TKyBiSafe::Initialize(aErrMsg, aErrDetail) != 0) return -1;
  // A handle already held means a repeated Initialize; the entry points are not resolved again.
  if (FKeyHandle) return 0;
  try {
    // The base has the library loaded: this takes a reference of our own
    // for the key operations' entry points.
    const std::string file = KyGetSecurityPath() + "BiSafe/sslclient.so";
    // RTLD_NOLOAD gets a handle only if the base already loaded the library, raising its reference
    // count; otherwise the second dlopen loads it.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* missing = nullptr;
    KeyEntryPoints e;
    // Stops at the first name not found and records it. A null handle makes the first name count
    // as missing.
    auto need = [&](const char* aName, auto& aOut) {
      if (missing) return;
      // Casts dlsym's result to the type of the member being filled.
      aOut = handle ? reinterpret_cast<std::remove_reference_t<decltype(aOut)>>(::dlsym(handle, aName)) : nullptr;
      if (!aOut) missing = aName;
    };
    need("sslclient_GetTokenSN", e.GetTokenSN);
    need("sslclient_GetCertDN", e.GetCertDN);
    need("sslclient_ChangPinForToken", e.ChangePin);
    need("sslclient_DeleteObject", e.DeleteObject);
    need("sslclient_RequestP10", e.RequestP10);
    need("sslclient_importPublicCertToToken", e.ImportPublicCert);
    if (missing) {
      // The extra reference is dropped before the base releases its own.
      if (handle) ::dlclose(handle);
      // A library without the key operations is not this channel's: it is
      // released as a whole, so that the next Initialize starts afresh.
      std::string ignored, ignoredDetail;
      TKyBiSafe::Finalize(ignored, ignoredDetail);
      aErrMsg = "取BiSafe安全库函数入口地址出错！";
      aErrDetail = ky::Format("文件名: %s\r\n函数名: %s", file.c_str(), missing);
      KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
      return -1;
    }
    // Handle and entry points are stored only after all six are found, so a failed Initialize
    // leaves both empty.
    FKeyHandle = handle;
    *FKeyEntry = e;
  } catch (const std::exception& e) {
    aErrMsg = "初始化BiSafe安全库出错！";
    aErrDetail = e.what();
    KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
    return -1;
  }
  return 0;
}

int TKyBiSafeII::Finalize(std::string& aErrMsg, std::string& aErrDetail) {
  const int rc = TKyBiSafe::Finalize(aErrMsg, aErrDetail);
  // Once the base has let the libraries go (or failed before that), our
  // reference goes too unless the library is still initialised.
  if (rc == 0 || !GetInitialized()) ReleaseKeyLibrary();
  return rc;
}

int TKyBiSafeII::DescribeToken(TTokenInfo& aToken, bool& aSkip, std::string& aErrMsg, std::string& aErrDetail) {
  aSkip = false;
  // The key in use keeps its module; any other is registered for the
  // reading only.
  const bool inUse = !TokenInfo().ModuleName.empty() && TokenInfo().ModuleName == aToken.ModuleName;
  if (!inUse && BiSafe_AddModule(aToken.ModuleName, aToken.LibraryFile, aErrDetail) != 0) {
    aErrMsg = "添加USBKey令牌模块出错！";
    return -1;
  }
  // Run as a lambda so the module removal below happens on every path out of it.
  int rc = [&]() -> int {
    if (BiSafe_GetTokenSN(aToken.ModuleName, aToken.KeySerialNo, aErrDetail) != 0) {
      aErrMsg = ky::Format("取USBKey%d令牌信息出错！", aToken.TokenIndex);
      return -1;
    }
    std::string subject;
    const int dn = BiSafe_GetCertDN(aToken.ModuleName, subject, aErrDetail);
    const std::string issueOrgan = gKySysConfig ? gKySysConfig->GetSecuCertIssueOrgan() : std::string();
    if (dn == kNoCertOnKey) {
      // A key between the two steps of a certificate update holds no
      // certificate: it is listed by its name, unless only one bank's keys
      // are wanted (its bank is not known).
      aErrDetail.clear();
      // aSkip is set only when a single issuing organisation is configured; aErrDetail is cleared
      // because the library's code was expected.
      aSkip = !issueOrgan.empty();
      return 0;
    }
    if (dn != 0) {
      aErrMsg = ky::Format("取USBKey%d令牌信息出错！", aToken.TokenIndex);
      return -1;
    }
    std::string corpCode, userCode, bankCode;
    // The corporation, user and bank codes come from the subject's fields; a failure here already
    // fills both messages.
    if (GetUserInfoByDN(subject, corpCode, userCode, bankCode, aErrMsg, aErrDetail) != 0) return -1;
    // Keys from another bank are skipped, not reported as errors.
    if (!issueOrgan.empty() && bankCode != issueOrgan) {
      aSkip = true;
      return 0;
    }
    // Label as corp-user, with the user's name in parentheses when settings hold one.
    aToken.TokenLabel = corpCode + "-" + userCode;
    const std::string userName = SettingsUserName(corpCode, userCode);
    if (!userName.empty()) aToken.TokenLabel += "(" + userName + ")";
    return 0;
  }();
  if (!inUse) {
    std::string detail;
    // A removal failure replaces the result only when describing succeeded, so an earlier error's
    // messages are kept.
    if (BiSafe_DeleteModule(aToken.ModuleName, detail) != 0 && rc == 0) {
      aErrMsg = "删除USBKey令牌模块出错！";
      aErrDetail = detail;
      rc = -1;
    }
  }
  return rc;
}

int TKyBiSafeII::GetTokenInfo(TTokenInfoList& aTokenList, std::string& aErrMsg, std::string& aErrDetail) {
  // This listing applies only to certificate type 1; any other type uses the base class's own
  // listing.
  if (GetCertType() != 1) return TKyBiSafe::GetTokenInfo(aTokenList, aErrMsg, aErrDetail);
  aTokenList.clear();
  aErrMsg.clear();
  aErrDetail.clear();
  try {
    TTokenInfoList present;
    if (ListTokens(present, aErrMsg, aErrDetail) != 0) {
      KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
      return -1;
    }
    for (TTokenInfo& t : present) {
      bool skip = false;
      // One key that cannot be described fails the whole listing, leaving the list empty.
      if (DescribeToken(t, skip, aErrMsg, aErrDetail) != 0) {
        aTokenList.clear();
        KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
        return -1;
      }
      // Built for the log on both paths: a skipped key and a listed one.
      const std::string detail =
          ky::Format("令牌名称: %s\r\n显示名称: %s\r\n序列号: %s\r\n库文件: %s\r\n模块名称: %s", t.TokenName.c_str(),
                     t.TokenLabel.c_str(), t.KeySerialNo.c_str(), t.LibraryFile.c_str(), t.ModuleName.c_str());
      if (skip) {
        KyWriteLog(ltSecurity, ky::Format("USBKey%d不是本行颁发的证书, 不予显示", t.TokenIndex), detail);
        continue;
      }
      KyWriteLog(ltSecurity, ky::Format("取USBKey%d令牌信息成功", t.TokenIndex), detail);
      aTokenList.push_back(t);
    }
  } catch (const std::exception& e) {
    aTokenList.clear();
    aErrMsg = "取令牌信息出错！";
    aErrDetail = e.what();
    return -1;
  }
  return 0;
}

int TKyBiSafeII::ChangeTokenPIN(const TTokenInfo& aTokenInfo, const std::string& aOldPassword,
                                const std::string& aNewPassword, std::string& aErrMsg, std::string& aErrDetail) {
  constexpr const char* kMsg = "修改USBKey令牌密码出错！";
  return ky::ServiceCall(aErrMsg, aErrDetail, kMsg, [&] {
    // Same in-use test as DescribeToken: other keys get their module only for the PIN change.
    const bool inUse = !TokenInfo().ModuleName.empty() && TokenInfo().ModuleName == aTokenInfo.ModuleName;
    if (!inUse && BiSafe_AddModule(aTokenInfo.ModuleName, aTokenInfo.LibraryFile, aErrDetail) != 0) {
      aErrMsg = kMsg;
      KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
      return -1;
    }
    int rc = BiSafe_ChangePIN(aTokenInfo.ModuleName, aOldPassword, aNewPassword, aErrDetail);
    if (!inUse) {
      std::string detail;
      // As in DescribeToken, a removal failure counts only when the PIN change itself succeeded.
      if (BiSafe_DeleteModule(aTokenInfo.ModuleName, detail) != 0 && rc == 0) {
        aErrDetail = detail;
        rc = -1;
      }
    } else if (rc == 0) {
      // Later operations on the key in use open it with the new PIN.
      SetCertPassword(aNewPassword);
    }
    if (rc != 0) {
      aErrMsg = kMsg;
      KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
      return -1;
    }
    KyWriteLog(ltSecurity, "修改USBKey令牌密码成功", aTokenInfo.TokenLabel);
    return 0;
  });
}

int TKyBiSafeII::ClearTokenData(std::string& aErrMsg, std::string& aErrDetail) {
  constexpr const char* kMsg = "清除USBKey令牌证书数据出错！";
  return ky::ServiceCall(aErrMsg, aErrDetail, kMsg, [&] {
    // Works on the key in use, whatever key the module name points to now.
    if (BiSafe_DeleteObject(TokenInfo().ModuleName, aErrDetail) != 0) {
      aErrMsg = kMsg;
      KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
      return -1;
    }
    KyWriteLog(ltSecurity, "清除USBKey令牌证书数据成功", TokenInfo().TokenLabel);
    return 0;
  });
}

int TKyBiSafeII::GetCertReqData(std::string& aReqData, std::string& aErrMsg, std::string& aErrDetail) {
  aReqData.clear();
  aErrMsg.clear();
  aErrDetail.clear();
  constexpr const char* kMsg = "生成证书更新请求出错！";
  try {
    // The subject is taken before the certificate leaves the key.
    std::string subject = UserCertInfo().Subject;
    // The cached certificate subject is used when present; otherwise it is read from the key. It
    // must be known before ClearTokenData removes the certificate.
    if (subject.empty() && BiSafe_GetCertDN(TokenInfo().ModuleName, subject, aErrDetail) != 0) {
      aErrMsg = kMsg;
      KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
      return -1;
    }
    // ClearTokenData sets its own messages and logs its own failure, so this returns at once.
    if (ClearTokenData(aErrMsg, aErrDetail) != 0) return -1;
    // The request reuses the old subject, so the new certificate names the same user.
    if (BiSafe_RequestP10(TokenInfo().ModuleName, subject, aReqData, aErrDetail) != 0) {
      aReqData.clear();
      aErrMsg = kMsg;
      KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
      return -1;
    }
    KyWriteLog(ltSecurity, "生成证书更新请求成功", aReqData);
  } catch (const std::exception& e) {
    aReqData.clear();
    aErrMsg = kMsg;
    aErrDetail = e.what();
    return -1;
  }
  return 0;
}

int TKyBiSafeII::WriteUserCert(const std::string& aCertData, std::string& aErrMsg, std::string& aErrDetail) {
  constexpr const char* kMsg = "写用户证书数据出错！";
  return ky::ServiceCall(aErrMsg, aErrDetail, kMsg, [&] {
    // The certificate goes to the key in use, by its token and module names.
    if (BiSafe_ImportPublicCert(TokenInfo().TokenName, TokenInfo().ModuleName, aCertData, aErrDetail) != 0) {
      aErrMsg = kMsg;
      KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
      return -1;
    }
    KyWriteLog(ltSecurity, "写用户证书数据成功", TokenInfo().TokenLabel);
    return 0;
  });
}
