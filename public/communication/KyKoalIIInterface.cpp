/*
 * Loads the vendor signing library on top of the Koal channel so that requests are signed on this
 * machine instead of by the signing server. Initialize resolves all six library exports into a
 * SignEntryPoints table, or stores none of them. Finalize and the destructor empty the table
 * before closing the library, and the signing wrappers treat a null entry as "not loaded".
 * Attached answers are verified against the root certificate by the base class before the library
 * takes them apart. GetUserCertInfo adds the certificate's OU, read through the plug-in, to the
 * base certificate read.
 */
#include "KyKoalIIInterface.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyShareUnit.h"

#include <dlfcn.h>

#include <climits>
#include <exception>
#include <filesystem>
#include <type_traits>
#include <vector>

namespace {

using TPkcs7Sign = int (*)(const char*, const char*, const char*, int, int, char*, int*);
using TPkcs7GetOriData = int (*)(const char*, int, char*, int*);
using TPkcs7GetSignCert = int (*)(const char*, int, char*, int*);
using TCertGetDn = int (*)(const char*, char*, int*);
using TCertGetSubjectInfo = int (*)(const char*, const char*, char*, int*);
using TCertIsValid = int (*)(const char*);
using TGetCertOUByDN = int (*)(const char*, char*, int, char*, int);

// The library's "buffer too small" code; CallSized retries once on it.
constexpr int kBufferTooSmall = -1003;
constexpr int kTextSize = 1024;

// False for an empty path, a directory or any error of the query; the error_code overload keeps
// the filesystem call from throwing.
bool FileExists(const std::string& aFile) {
  std::error_code ec;
  return !aFile.empty() && std::filesystem::is_regular_file(aFile, ec);
}

// Calls an entry point that fills a sized buffer, growing it once when the
// library asks for more.
template <typename F>
int CallSized(F&& aCall, std::size_t aFirstSize, std::string& aOut) {
  // One byte more than the library is told about, zero-filled, so the text stays terminated even
  // when the library fills everything it was given.
  std::vector<char> buf(aFirstSize + 1, '\0');
  int len = static_cast<int>(aFirstSize);
  int rc = aCall(buf.data(), &len);
  // The retry happens only when the library both reports a too-small buffer and asks for more than
  // it was offered. A first size of 100 and an answered len of 250 gives a 251-byte buffer and a
  // second call; a second -1003 is returned as it is.
  if (rc == kBufferTooSmall && len > static_cast<int>(aFirstSize)) {
    buf.assign(static_cast<std::size_t>(len) + 1, '\0');
    rc = aCall(buf.data(), &len);
  }
  // aOut is touched only on success, and a negative length is read as empty.
  if (rc == 0) aOut.assign(buf.data(), static_cast<std::size_t>(len < 0 ? 0 : len));
  return rc;
}

} // namespace

namespace ky {

std::string KoalSignErrorText(int aCode) {
  switch (aCode) {
  case -1001: return "某个输入参数为空";
  case -1002: return "申请内存失败";
  case -1003: return "返回buffer不足";
  case -1004: return "打开文件失败";
  case -1005: return "文件长度为0";
  case -1006: return "base64编码失败";
  case -1007: return "base64解码失败";
  case -1008: return "UTF-8编码转换失败";
  case -1009: return "宽字符转换失败";
  case -2001: return "生成证书失败";
  case -2002: return "生成证书上下文失败";
  case -2003: return "证书未生效或已过期";
  case -2004: return "没有找到对应私钥";
  case -2005: return "获取证书主题失败";
  case -2006: return "不是允许的OID";
  case -2007: return "没有找到匹配证书";
  case -2008: return "没有选择证书";
  case -2009: return "打开个人证书存储失败";
  case -2010: return "获取证书属性失败";
  case -2011: return "获取CSP指针失败";
  case -2012: return "创建hash结构失败";
  case -2013: return "hash数据失败";
  case -2014: return "对数据pkcs7签名失败";
  case -2015: return "获取hash结果失败";
  case -2016: return "签名验证失败";
  case -2017: return "签名原文不匹配";
  case -3001: return "初始化对话框句柄失败";
  default: return "未知错误";
  }
}

} // namespace ky

// Every entry defaults to null; the wrappers check for a null entry to refuse a call when the
// library is not loaded.
struct TKyKoalII::SignEntryPoints {
  TPkcs7Sign Pkcs7Sign = nullptr;
  TPkcs7GetOriData Pkcs7GetOriData = nullptr;
  TPkcs7GetSignCert Pkcs7GetSignCert = nullptr;
  TCertGetDn CertGetDn = nullptr;
  TCertGetSubjectInfo CertGetSubjectInfo = nullptr;
  TCertIsValid CertIsValid = nullptr;
};

// The table is allocated once with the object, so FSign is never null inside the methods; only its
// entries change.
TKyKoalII::TKyKoalII() : FSign(new SignEntryPoints) {}

TKyKoalII::~TKyKoalII() {
  UnloadSignLibrary();
  delete FSign;
}

void TKyKoalII::UnloadSignLibrary() {
  *FSign = SignEntryPoints{};
  CloseLibrary(FSignHandle);
}

int TKyKoalII::Initialize(std::string& aErrMsg, std::string& aErrDetail) {
  // The base channel must come up first; a later call with the library already loaded does nothing
  // more.
  if (TKyKoal::Initialize(aErrMsg, aErrDetail) != 0) return -1;
  if (FSignHandle) return 0;
  auto fail = [&](const std::string& aMsg, const std::string& aDetail) {
    aErrMsg = aMsg;
    aErrDetail = aDetail;
    KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
    return -1;
  };
  try {
    const std::string file = VendorDir() + "kii_czb_sign.so";
    if (!FileExists(file)) return fail("签名库文件不存在！", ky::Format("文件名: %s", file.c_str()));
    // RTLD_NOW resolves the library's symbols at load, so a broken library fails here; RTLD_LOCAL
    // keeps its symbols out of the global namespace.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = ::dlerror();
      return fail("取签名库文件句柄出错！", ky::Format("文件名: %s\r\n%s", file.c_str(), reason ? reason : ""));
    }
    SignEntryPoints e;
    const char* missing = nullptr;
    // Stops at the first missing export, so the message names that export and later names are not
    // looked up.
    auto need = [&](const char* aName, auto& aOut) {
      if (missing) return;
      aOut = reinterpret_cast<std::remove_reference_t<decltype(aOut)>>(::dlsym(handle, aName));
      if (!aOut) missing = aName;
    };
    need("kii_pkcs7Sign", e.Pkcs7Sign);
    need("kii_pkcs7GetOriData", e.Pkcs7GetOriData);
    need("kii_pkcs7GetSignCert", e.Pkcs7GetSignCert);
    need("kii_cert_getDn", e.CertGetDn);
    need("kii_cert_getSubjectInfo", e.CertGetSubjectInfo);
    need("kii_cert_isValid", e.CertIsValid);
    if (missing) {
      ::dlclose(handle);
      return fail("取Koal签名库函数入口地址出错！", ky::Format("文件名: %s\r\n函数名: %s", file.c_str(), missing));
    }
    // The handle and the table are stored together, and only once all six exports have resolved.
    FSignHandle = handle;
    *FSign = e;
    KyWriteLog(ltSecurity, "加载Koal签名库成功", file);
  } catch (const std::exception& e) {
    return fail("初始化Koal安全库出错！", e.what());
  }
  return 0;
}

int TKyKoalII::Finalize(std::string& aErrMsg, std::string& aErrDetail) {
  const int rc = TKyKoal::Finalize(aErrMsg, aErrDetail);
  // The library is unloaded when the base channel finished or is no longer initialized, and the
  // log line is written only if a library was loaded. The OU is cleared in every case.
  if (rc == 0 || !GetInitialized()) {
    const bool loaded = FSignHandle != nullptr;
    UnloadSignLibrary();
    if (loaded) KyWriteLog(ltSecurity, "卸载Koal签名库成功", "");
  }
  FCertOU.clear();
  return rc;
}

int TKyKoalII::GetUserCertInfo(std::string& aErrMsg, std::string& aErrDetail) {
  // Cleared first so that a failed read leaves no OU from an earlier certificate.
  FCertOU.clear();
  if (TKyKoal::GetUserCertInfo(aErrMsg, aErrDetail) != 0) return -1;
  std::string ou;
  if (GetCertOUByDN(UserCertInfo().Subject, ou, aErrMsg, aErrDetail) != 0) {
    KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
    // When the OU cannot be read, the certificate the base class read is dropped too, so no
    // certificate is left without its OU.
    SetUserCertInfo({});
    return -1;
  }
  FCertOU = ou;
  KyWriteLog(ltSecurity, "取证书OU成功", ky::Format("证书OU: %s", ou.c_str()));
  return 0;
}

int TKyKoalII::GetCertOUByDN(const std::string& aSubject, std::string& aOU, std::string& aErrMsg,
                             std::string& aErrDetail) {
  aOU.clear();
  const int rc = CallCertPlugin(
      "GetCertOUByDN",
      [&](void* aEntry, char* aError, int aErrorSize) {
        // The entry is told kTextSize and the array has one byte more, so the OU stays terminated
        // even at full length.
        char ou[kTextSize + 1] = {};
        const int result = reinterpret_cast<TGetCertOUByDN>(aEntry)(aSubject.c_str(), ou, kTextSize, aError, aErrorSize);
        if (result >= 0) {
          ou[kTextSize] = '\0';
          aOU = ou;
        }
        return result;
      },
      aErrMsg, aErrDetail);
  // Whatever the lambda stored is dropped when the plug-in call as a whole fails.
  if (rc != 0) aOU.clear();
  return rc;
}

int TKyKoalII::Koal_Pkcs7Sign(const std::string& aSource, bool aDetached, std::string& aSignature,
                              std::string& aErrMsg) {
  aSignature.clear();
  aErrMsg.clear();
  const char* words = aDetached ? "Detach签名" : "Attach签名";
  try {
    if (!FSign->Pkcs7Sign) ky::Raise("签名库未加载");
    // Bounding the source by INT_MAX/2 keeps both the int cast of its size and the first buffer
    // guess, size*4/3+8192, below INT_MAX.
    if (aSource.size() > static_cast<std::size_t>(INT_MAX / 2)) ky::Raise("签名原文过长");
    // The key in use: the certificate file, or the USB key chosen at login.
    const std::string source = GetCertType() == 1 ? TokenInfo().LibraryFile : GetUserCertFile();
    // The library receives the PIN as GB18030 bytes.
    const std::string pin = ky::ToGB18030(GetCertPassword());
    const int rc = CallSized(
        [&](char* aBuf, int* aLen) {
          return FSign->Pkcs7Sign(source.c_str(), pin.c_str(), aSource.data(), static_cast<int>(aSource.size()),
                                  aDetached ? 1 : 0, aBuf, aLen);
        },
        aSource.size() * 4 / 3 + 8192, aSignature);
    // A return code of 0 with an empty signature still fails through SignOutcome.
    return SignOutcome(rc, ky::KoalSignErrorText(rc), words, aSignature, aErrMsg);
  } catch (const std::exception& e) {
    aSignature.clear();
    aErrMsg = ky::VendorCallRaised(words, e);
    return -1;
  }
}

int TKyKoalII::Koal_Pkcs7GetOriData(const std::string& aSignature, std::string& aSource, std::string& aErrMsg) {
  aSource.clear();
  aErrMsg.clear();
  constexpr const char* words = "Attach签名验证";
  try {
    if (!FSign->Pkcs7GetOriData) ky::Raise("签名库未加载");
    // Keeps the int cast of the size below from overflowing.
    if (aSignature.size() > static_cast<std::size_t>(INT_MAX)) ky::Raise("签名数据过长");
    const int rc = CallSized(
        [&](char* aBuf, int* aLen) {
          return FSign->Pkcs7GetOriData(aSignature.data(), static_cast<int>(aSignature.size()), aBuf, aLen);
        },
        aSignature.size() * 3 / 4 + 16, aSource);
    if (rc != 0) {
      aSource.clear();
      aErrMsg = ky::VendorCallFailed(words, rc, ky::KoalSignErrorText(rc));
      return -1;
    }
  } catch (const std::exception& e) {
    aSource.clear();
    aErrMsg = ky::VendorCallRaised(words, e);
    return -1;
  }
  return 0;
}

int TKyKoalII::AttachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) {
  return Koal_Pkcs7Sign(aSource, false, aSignature, aErrMsg);
}

int TKyKoalII::DetachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) {
  return Koal_Pkcs7Sign(aSource, true, aSignature, aErrMsg);
}

int TKyKoalII::AttachSignVerify(const std::string& aSignature, std::string& aSource, std::string& aErrMsg) {
  aSource.clear();
  // The library only takes the signature apart: the signature is checked
  // against the root certificate first, and its source must be the one the
  // library gives back.
  std::string checked;
  if (VerifyWithRoot("Attach签名验证", aSignature, nullptr, checked, aErrMsg) != 0) return -1;
  if (Koal_Pkcs7GetOriData(aSignature, aSource, aErrMsg) != 0) return -1;
  // A mismatch is reported under the library's own -2017 code and text, in the same message form
  // as a failing library call.
  if (aSource != checked) {
    aSource.clear();
    aErrMsg = ky::VendorCallFailed("Attach签名验证", -2017, ky::KoalSignErrorText(-2017));
    return -1;
  }
  return 0;
}
