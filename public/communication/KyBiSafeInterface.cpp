/*
 * Implements the BiSafe secure channel over a vendor security library (sslclient.so) and a
 * key-listing library (keycheck.so), both loaded at run time from the vendor's directory.
 * Initialize loads both libraries, resolves their entry points into an EntryPoints table and
 * starts the library; ImportCertInfo then opens either a key or a certificate file, and
 * GetUserCertInfo reads and checks that certificate. Each BiSafe_ wrapper turns a vendor call's
 * result or exception into -1 and a message. SendAndRecv and SendFile/RecvFile share one
 * connection pattern (proxy, connect, handshake, exchange, always disconnect) and sign requests
 * and verify answers. Finalize, or failing that the destructor, removes the key module, stops the
 * library and closes both libraries.
 */
#include "KyBiSafeInterface.h"

#include "KyFileCommands.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <vector>

namespace {

// The shapes of the vendor's entry points.
using TPinCallback = const char* (*)(void*, void*, void*, void*);
using TInitialize = int (*)(int);
using TImportClientCert = int (*)(const char*, const char*);
using TImportCACert = int (*)(const char*);
using TAddModule = int (*)(const char*, const char*);
using TSetPinCallback = int (*)(TPinCallback);
using TAuthModule = int (*)(const char*);
using TDelModule = int (*)(const char*);
using TSetProxy = int (*)(int, const char*, int, const char*, const char*);
using TConnect = int (*)(const char*, int, void**);
using THandShake = int (*)(void*, const char*);
using TSend = int (*)(void*, const char*, int);
using TRecv = int (*)(void*, char*, int);
using TDisConn = int (*)(void*);
using TAttachSign = int (*)(const char*, int, int, char*);
using TAttachVerify = int (*)(const char*, int, char*, char*, char*);
using TDetachSign = int (*)(const char*, int, int, char*);
using TDetachVerify = int (*)(const char*, int, const char*, int, char*, char*);
using TGetUserCertInfo = int (*)(char*, char*, char*, char*, char*);
using TLastError = int (*)(char*);
using TFinalize = int (*)();
using TGetTokenNum = int (*)(const char*);
using TShowToken = int (*)(int, char*, char*, char*);

using TGetUserInfoByDN = int (*)(const char*, char*, int, char*, int, char*, int, char*, int);

// Result codes of the key check that ImportCertInfo maps to more specific detail texts.
constexpr int kNoValidKey = 0x7020000A;
constexpr int kNoCertOnKey = 0x7020000C;
// Largest count passed to one vendor receive call; BiSafe_RecvBuf splits larger reads into blocks
// of this size.
constexpr int kRecvBlock = 102400;
// One answer chunk is one byte more than a receive block, so each full chunk costs two receive
// calls: 102400 bytes, then 1.
constexpr std::int64_t kAnswerChunk = 102401;
// Upper bound of a declared answer length: 512 MiB, i.e. 536870912 bytes; a larger length field is
// rejected before any buffer is filled.
constexpr std::int64_t kMaxAnswerSize = 512ll * 1024 * 1024;
constexpr int kTextSize = 1024;

// The two halves of an HTTP/1.0 POST header placed around the request path; the body length and
// the blank line follow kHttpHead2.
constexpr const char* kHttpHead1 = "POST ";
constexpr const char* kHttpHead2 =
    " HTTP/1.0\r\nAccept: */*\r\nContent-Type: INFOSEC_SIGN/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; "
    "Windows NT 5.0)\r\nContent-Length: ";

// Library texts are the system's ANSI text; one that does not decode is
// still shown, with the undecodable bytes replaced.
std::string AnsiText(const char* aBytes) {
  // A null pointer is read as empty text, so callers can pass library buffers without checking
  // them.
  const std::string bytes(aBytes ? aBytes : "");
  try {
    return ky::FromGB18030(bytes);
  } catch (const std::exception&) {
    std::string out;
    // Fallback keeps ASCII bytes and turns every other byte into '?', e.g. the bytes 'A', 0xB0
    // become "A?".
    for (const char c : bytes) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return out;
  }
}

// Local time as "YYYY-MM-DD HH:MM:SS"; GetUserCertInfo compares it as text against the
// certificate's validity dates.
std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Makes received raw bytes printable for an error message.
std::string QuoteAnswer(const std::string& aBytes) { return AnsiText(aBytes.c_str()); }


// The library asks for the key's password while it opens the key; the
// password is the one the user typed at login, held by the process-wide
// adapter.
const char* PinCallback(void*, void*, void*, void*) {
  // The library keeps the returned pointer and reads it after the call returns; on any exception
  // it gets an empty password.
  try {
    return KySecurity()->GetCertPassword().c_str();
  } catch (...) {
    return "";
  }
}

// False for an empty name, a directory or any file-system error, since the error code is
// swallowed.
bool FileExists(const std::string& aFile) {
  std::error_code ec;
  return !aFile.empty() && std::filesystem::is_regular_file(aFile, ec);
}

} // namespace

namespace ky {

// Message for a vendor call that returned nonzero: the action words, the result and the library's
// last-error text.
std::string VendorCallFailed(const char* aWords, int aResult, const std::string& aDetail) {
  return ky::Format("%s出错, 返回值: %d, 详细信息: %s", aWords, aResult, aDetail.c_str());
}

// Message for a vendor call that threw, with the exception's text.
std::string VendorCallRaised(const char* aWords, const std::exception& e) {
  return ky::Format("%s接口调用出错, 详细信息: %s", aWords, e.what());
}

} // namespace ky

// Every pointer starts null; a null entry means "not loaded", which Need checks before each call.
// Resetting the struct to {} therefore marks the whole table as unavailable.
struct TKyBiSafe::EntryPoints {
  TInitialize Initialize = nullptr;
  TImportClientCert ImportClientCert = nullptr;
  TImportCACert ImportCACert = nullptr;
  TAddModule AddModule = nullptr;
  TSetPinCallback SetPinCallback = nullptr;
  TAuthModule AuthModule = nullptr;
  TDelModule DelModule = nullptr;
  TSetProxy SetProxy = nullptr;
  TConnect Connect = nullptr;
  THandShake HandShake = nullptr;
  TSend Send = nullptr;
  TRecv Recv = nullptr;
  TDisConn DisConn = nullptr;
  TAttachSign AttachSign = nullptr;
  TAttachVerify AttachVerify = nullptr;
  TDetachSign DetachSign = nullptr;
  TDetachVerify DetachVerify = nullptr;
  TGetUserCertInfo GetUserCertInfo = nullptr;
  TLastError LastError = nullptr;
  TFinalize Finalize = nullptr;
  // These two come from keycheck.so, not from sslclient.so, and are loaded and cleared separately.
  TGetTokenNum GetTokenNum = nullptr;
  TShowToken ShowToken = nullptr;
};

namespace {

// Raises instead of calling a null entry point, so a wrapper used before Initialize, or after a
// failed load, reports an error rather than crashing.
template <typename F>
F Need(F aEntry) {
  if (!aEntry) ky::Raise("安全库未加载");
  return aEntry;
}

// Resolves one entry point by name; false when the library lacks it.
template <typename F>
bool Resolve(void* aHandle, const char* aName, F& aOut) {
  // dlsym result is cast to the expected function shape; a wrong shape is not detectable here.
  aOut = reinterpret_cast<F>(::dlsym(aHandle, aName));
  return aOut != nullptr;
}

} // namespace

TKyBiSafe::TKyBiSafe() : FEntry(new EntryPoints) {}

// aChannelEntries decides whether Initialize also resolves the connection and signing entry
// points.
TKyBiSafe::TKyBiSafe(const char* aVendor, bool aChannelEntries)
    : FVendor(aVendor), FChannelEntries(aChannelEntries), FEntry(new EntryPoints) {}

// Vendor files live in a per-vendor subdirectory of the security path, e.g. path + vendor +
// "/sslclient.so".
std::string TKyBiSafe::VendorDir() const { return KyGetSecurityPath() + FVendor + "/"; }

// Best-effort shutdown for an object that was never finalized: the key module is removed before
// the library is stopped, and any exception is swallowed so destruction always completes.
TKyBiSafe::~TKyBiSafe() {
  try {
    if (GetInitialized() && FEntry->Finalize) {
      if (!TokenInfo().ModuleName.empty() && FEntry->DelModule) FEntry->DelModule(TokenInfo().ModuleName.c_str());
      FEntry->Finalize();
    }
  } catch (...) {
  }
  // Libraries are closed only after the library's own shutdown, since the entries called above
  // live in them.
  UnloadLibraries();
  delete FEntry;
}

// Nulls the handle so a second call, or the later check in Initialize, sees the library as
// unloaded.
void TKyBiSafe::CloseLibrary(void*& aHandle) {
  if (aHandle) ::dlclose(aHandle);
  aHandle = nullptr;
}

void TKyBiSafe::UnloadLibraries() {
  *FEntry = EntryPoints{};
  CloseLibrary(FTokenHandle);
  CloseLibrary(FSecurityHandle);
}

// ---------------------------------------------------------------------------
// Wrappers of the entry points

std::string TKyBiSafe::BiSafe_GetLastError() {
  // Returns the library's last-error text for use inside other messages; it yields empty text when
  // the entry is missing or the call throws, so it never fails itself.
  try {
    if (!FEntry->LastError) return "";
    char buf[kTextSize + 1] = {};
    FEntry->LastError(buf);
    // The terminator is forced in case the library filled all kTextSize bytes.
    buf[kTextSize] = '\0';
    return AnsiText(buf);
  } catch (const std::exception&) {
    return "";
  }
}

int TKyBiSafe::BiSafe_Initialize(std::string& aErrMsg) {
  // The library is started with the configured log level as a number.
  return CallEntry("安全库初始化", [&] { return Need(FEntry->Initialize)(GetLibLogLevelNumber()); }, aErrMsg);
}

int TKyBiSafe::BiSafe_ImportUserCert(const std::string& aCertFile, const std::string& aPassword,
                                     std::string& aErrMsg) {
  return CallEntry("导入用户证书", [&] { return Need(FEntry->ImportClientCert)(aCertFile.c_str(), aPassword.c_str()); }, aErrMsg);
}

int TKyBiSafe::BiSafe_ImportRootCert(const std::string& aCertFile, std::string& aErrMsg) {
  return CallEntry("导入根证书", [&] { return Need(FEntry->ImportCACert)(aCertFile.c_str()); }, aErrMsg);
}

int TKyBiSafe::BiSafe_AddModule(const std::string& aModuleName, const std::string& aLibraryFile,
                                std::string& aErrMsg) {
  // Module names go to the library as GB18030 bytes, while the library file path is passed
  // unchanged.
  return CallEntry("添加USBKey令牌模块", [&] { return Need(FEntry->AddModule)(ky::ToGB18030(aModuleName).c_str(), aLibraryFile.c_str()); }, aErrMsg);
}

int TKyBiSafe::BiSafe_SetPINCallBack(std::string& aErrMsg) {
  return CallEntry("设置PIN码回调函数", [&] { return Need(FEntry->SetPinCallback)(&PinCallback); }, aErrMsg);
}

int TKyBiSafe::BiSafe_CheckModule(const std::string& aModuleName, int& aResult, std::string& aErrMsg) {
  aResult = 0;
  // The raw result is kept in aResult even on failure, so ImportCertInfo can tell the known
  // failure codes apart.
  return CallEntry("校验USBKey令牌模块", [&] { return aResult = Need(FEntry->AuthModule)(ky::ToGB18030(aModuleName).c_str()); }, aErrMsg);
}

int TKyBiSafe::BiSafe_DeleteModule(const std::string& aModuleName, std::string& aErrMsg) {
  return CallEntry("删除USBKey令牌模块", [&] { return Need(FEntry->DelModule)(ky::ToGB18030(aModuleName).c_str()); }, aErrMsg);
}

int TKyBiSafe::BiSafe_SetProxy(std::string& aErrMsg) {
  return CallEntry("设置代理服务器", [&] {
    // The library takes "0" for an empty user or password.
    const std::string user = GetProxyUser().empty() ? "0" : ky::ToGB18030(GetProxyUser());
    const std::string password = GetProxyPassword().empty() ? "0" : ky::ToGB18030(GetProxyPassword());
    return Need(FEntry->SetProxy)(GetProxyType(), GetProxyHost().c_str(), GetProxyPort(), user.c_str(), password.c_str());
  }, aErrMsg);
}

int TKyBiSafe::BiSafe_Connect(const std::string& aHost, int aPort, void*& aHandle, std::string& aErrMsg) {
  aHandle = nullptr;
  // The vendor writes the connection handle through &aHandle.
  const int result = CallEntry("建立连接", [&] { return Need(FEntry->Connect)(aHost.c_str(), aPort, &aHandle); }, aErrMsg);
  // On failure the handle is forced back to null, so callers never disconnect a half-made
  // connection.
  if (result != 0) aHandle = nullptr;
  return result;
}

int TKyBiSafe::BiSafe_HandShake(void* aHandle, const std::string& aHost, std::string& aErrMsg) {
  return CallEntry("通讯握手", [&] {
    const int rc = Need(FEntry->HandShake)(aHandle, aHost.c_str());
    return rc == 1 ? 0 : rc; // 1 is a success too
  }, aErrMsg);
}

// Success means the library reports exactly aCount bytes sent; any shorter count is an error, with
// no retry of the rest.
int TKyBiSafe::BiSafe_SendBuf(void* aHandle, const char* aData, int aCount, std::string& aErrMsg) {
  aErrMsg.clear();
  try {
    const int rc = Need(FEntry->Send)(aHandle, aData, aCount);
    if (rc != aCount) {
      aErrMsg = ky::Format("发送数据出错, 返回值: %d, 发送数据大小: %d, 详细信息: %s", rc, aCount,
                           BiSafe_GetLastError().c_str());
      return -1;
    }
  } catch (const std::exception& e) {
    aErrMsg = ky::VendorCallRaised("发送数据", e);
    return -1;
  }
  return 0;
}

// Fills exactly aCount bytes by repeated vendor receives of at most kRecvBlock bytes each; a zero,
// negative or oversized count from the library ends the receive with an error.
int TKyBiSafe::BiSafe_RecvBuf(void* aHandle, char* aBuffer, int aCount, std::string& aErrMsg) {
  aErrMsg.clear();
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  try {
    const TRecv recv = Need(FEntry->Recv);
    int received = 0;
    while (received < aCount) {
      const int want = std::min(aCount - received, kRecvBlock);
      const int n = recv(aHandle, aBuffer + received, want);
      if (n <= 0 || n > want) {
        aErrMsg = ky::VendorCallFailed("接收数据", n, BiSafe_GetLastError());
        return -1;
      }
      received += n;
      // A server that trickles its answer must not hold the caller beyond
      // the time-out of the whole receive.
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (received < aCount && elapsed > GetTimeout()) {
        aErrMsg = "接收数据超时";
        return -1;
      }
    }
    if (received != aCount) {
      aErrMsg = ky::Format("接收数据大小不正确, 待接收大小: %d, 总接收大小: %d", aCount, received);
      return -1;
    }
  } catch (const std::exception& e) {
    aErrMsg = ky::VendorCallRaised("接收数据", e);
    return -1;
  }
  return 0;
}

// Called on every path after a successful connect, including failed exchanges.
int TKyBiSafe::BiSafe_DisConnect(void* aHandle, std::string& aErrMsg) {
  return CallEntry("断开连接", [&] { return Need(FEntry->DisConn)(aHandle); }, aErrMsg);
}

int TKyBiSafe::BiSafe_AttachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) {
  aSignature.clear();
  std::vector<char> out;
  if (CallEntry("Attach签名", [&] {
        // The limit keeps size * 4 / 3 within int range for the length passed to the library.
        if (aSource.size() > static_cast<std::size_t>(INT_MAX / 2)) ky::Raise("签名原文过长");
        // The output buffer is sized for a base64-like growth of the source plus room for the
        // signature, e.g. 3000 bytes give 4000 + 4096 = 8096 bytes.
        out.assign(aSource.size() * 4 / 3 + 4096, '\0');
        return Need(FEntry->AttachSign)(aSource.data(), static_cast<int>(aSource.size()), GetSignHashFlag(), out.data());
      }, aErrMsg) != 0)
    return -1;
  // The signature is text that ends at the first zero byte; an empty result counts as a failure
  // even when the library returned 0.
  aSignature.assign(out.data(), ::strnlen(out.data(), out.size()));
  if (aSignature.empty()) {
    aErrMsg = "Attach签名出错, 详细信息: 签名数据为空";
    return -1;
  }
  return 0;
}

int TKyBiSafe::BiSafe_AttachSignVerify(const std::string& aSignature, std::string& aSource, std::string& aErrMsg) {
  aSource.clear();
  std::vector<char> source;
  if (CallEntry("Attach签名验证", [&] {
        if (aSignature.size() > static_cast<std::size_t>(INT_MAX)) ky::Raise("签名数据过长");
        source.assign(std::max<std::size_t>(aSignature.size() * 3 / 4, 1), '\0');
        // The certificate and field outputs of the verify call are required buffers but their
        // contents are not used.
        char cert[kTextSize + 1] = {};
        char field[51] = {};
        return Need(FEntry->AttachVerify)(aSignature.data(), static_cast<int>(aSignature.size()), source.data(), cert,
                                          field);
      }, aErrMsg) != 0)
    return -1;
  aSource.assign(source.data(), ::strnlen(source.data(), source.size()));
  return 0;
}

int TKyBiSafe::BiSafe_DetachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) {
  aSignature.clear();
  // A detached signature does not carry the source, so a fixed 4097-byte buffer holds it whatever
  // the source's size.
  std::vector<char> out(4096 + 1, '\0');
  if (CallEntry("Detach签名", [&] {
        if (aSource.size() > static_cast<std::size_t>(INT_MAX)) ky::Raise("签名原文过长");
        return Need(FEntry->DetachSign)(aSource.data(), static_cast<int>(aSource.size()), GetSignHashFlag(), out.data());
      }, aErrMsg) != 0)
    return -1;
  aSignature.assign(out.data(), ::strnlen(out.data(), out.size()));
  if (aSignature.empty()) {
    aErrMsg = "Detach签名出错, 详细信息: 签名数据为空";
    return -1;
  }
  return 0;
}

int TKyBiSafe::BiSafe_DetachSignVerify(const std::string& aSignature, const std::string& aSource,
                                       std::string& aErrMsg) {
  return CallEntry("Detach签名验证", [&] {
    if (aSignature.size() > static_cast<std::size_t>(INT_MAX) || aSource.size() > static_cast<std::size_t>(INT_MAX))
      ky::Raise("签名数据过长");
    char cert[kTextSize + 1] = {};
    char field[51] = {};
    return Need(FEntry->DetachVerify)(aSource.data(), static_cast<int>(aSource.size()), aSignature.data(),
                                      static_cast<int>(aSignature.size()), cert, field);
  }, aErrMsg);
}

// Output buffer sizes follow what the library writes: 1024 for the subject and issuer, 200 for the
// serial number and 20 for each date, each with a terminator byte.
int TKyBiSafe::BiSafe_GetUserCertInfo(std::string& aSubject, std::string& aSerialNo, std::string& aIssuer,
                                      std::string& aStartDate, std::string& aEndDate, std::string& aErrMsg) {
  char subject[1024 + 1] = {};
  char serial[200 + 1] = {};
  char issuer[1024 + 1] = {};
  char start[20 + 1] = {};
  char end[20 + 1] = {};
  const int result = CallEntry("取证书信息", [&] { return Need(FEntry->GetUserCertInfo)(subject, serial, issuer, start, end); }, aErrMsg);
  // On failure every output is emptied, so callers never see a partly filled certificate.
  aSubject = result == 0 ? AnsiText(subject) : "";
  aSerialNo = result == 0 ? AnsiText(serial) : "";
  aIssuer = result == 0 ? AnsiText(issuer) : "";
  aStartDate = result == 0 ? AnsiText(start) : "";
  aEndDate = result == 0 ? AnsiText(end) : "";
  return result;
}

// Unlike CallEntry, a failure here does not add the library's last-error text.
int TKyBiSafe::BiSafe_Finalize(std::string& aErrMsg) {
  aErrMsg.clear();
  try {
    const int rc = Need(FEntry->Finalize)();
    if (rc != 0) {
      aErrMsg = ky::Format("安全库卸载出错, 返回值: %d", rc);
      return -1;
    }
  } catch (const std::exception& e) {
    aErrMsg = ky::VendorCallRaised("安全库卸载", e);
    return -1;
  }
  return 0;
}

int TKyBiSafe::BiSafe_GetTokenNum(std::string& aErrMsg) {
  aErrMsg.clear();
  try {
    // The key library searches the vendor's p11lib directory for PKCS#11 modules matching this
    // pattern and returns how many keys it finds.
    const std::string pattern = VendorDir() + "p11lib/*.so";
    const int n = Need(FEntry->GetTokenNum)(pattern.c_str());
    // A negative count is an error; zero is returned without a message and is left to the caller
    // to reject.
    if (n < 0) aErrMsg = ky::Format("取USBKey令牌数出错, 返回值: %d", n);
    return n;
  } catch (const std::exception& e) {
    aErrMsg = ky::VendorCallRaised("取USBKey令牌数", e);
    return -1;
  }
}

int TKyBiSafe::BiSafe_ShowToken(int aIndex, TTokenInfo& aTokenInfo, std::string& aErrMsg) {
  aErrMsg.clear();
  // The output is reset first, so a failed call leaves no stale key data.
  aTokenInfo = TTokenInfo{};
  try {
    char library[kTextSize + 1] = {};
    char name[kTextSize + 1] = {};
    char prefix[kTextSize + 1] = {};
    const int rc = Need(FEntry->ShowToken)(aIndex, library, name, prefix);
    if (rc != 0) {
      aErrMsg = ky::Format("取USBKey%d令牌信息出错, 返回值: %d", aIndex, rc);
      return -1;
    }
    aTokenInfo.TokenIndex = aIndex;
    aTokenInfo.TokenName = AnsiText(name);
    aTokenInfo.TokenLabel = aTokenInfo.TokenName;
    aTokenInfo.LibraryFile = library; // a path: bytes as the file system has them
    // The module name is the library's prefix followed by the key index, e.g. prefix "tok" and
    // index 2 give "tok2"; ImportCertInfo and Finalize use that name to add and delete the module.
    aTokenInfo.ModuleName = AnsiText(prefix) + std::to_string(aIndex);
  } catch (const std::exception& e) {
    aErrMsg = ky::VendorCallRaised(ky::Format("取USBKey%d令牌信息", aIndex).c_str(), e);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Signature primitives of the signing scheme

int TKyBiSafe::AttachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) {
  // The signing scheme's primitives all map one to one onto the vendor wrappers.
  return BiSafe_AttachSign(aSource, aSignature, aErrMsg);
}

int TKyBiSafe::DetachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) {
  return BiSafe_DetachSign(aSource, aSignature, aErrMsg);
}

int TKyBiSafe::AttachSignVerify(const std::string& aSignature, std::string& aSource, std::string& aErrMsg) {
  return BiSafe_AttachSignVerify(aSignature, aSource, aErrMsg);
}

int TKyBiSafe::DetachSignVerify(const std::string& aSignature, const std::string& aSource, std::string& aErrMsg) {
  return BiSafe_DetachSignVerify(aSignature, aSource, aErrMsg);
}

// ---------------------------------------------------------------------------
// Operations

int TKyBiSafe::Initialize(std::string& aErrMsg, std::string& aErrDetail) {
  // The base class's initialization runs first; failure there is logged and ends the call before
  // any library is loaded.
  if (TKySecurity::Initialize(aErrMsg, aErrDetail) != 0) {
    KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
    return -1;
  }
  // Sets both error outputs, logs them and yields -1 for a direct return.
  auto fail = [&](const std::string& aMsg, const std::string& aDetail) {
    aErrMsg = aMsg;
    aErrDetail = aDetail;
    KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
    return -1;
  };
  try {
    const std::string dir = VendorDir();
    const char* vendor = FVendor.c_str();
    // Each load step is skipped when its handle is already set, so a repeated Initialize after a
    // partial failure resumes where it stopped.
    if (!FSecurityHandle) {
      const std::string file = dir + "sslclient.so";
      if (!FileExists(file)) return fail("安全库文件不存在！", ky::Format("文件名: %s", file.c_str()));
      void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* reason = ::dlerror();
        return fail("取安全库文件句柄出错！", ky::Format("文件名: %s\r\n%s", file.c_str(), reason ? reason : ""));
      }
      EntryPoints& e = *FEntry;
      const char* missing = nullptr;
      // Records only the first missing name; later lookups are skipped once one has failed.
      auto need = [&](const char* aName, auto& aOut) {
        if (!missing && !Resolve(handle, aName, aOut)) missing = aName;
      };
      need("sslclient_initialize", e.Initialize);
      need("sslclient_importClientCert", e.ImportClientCert);
      need("sslclient_importCACert", e.ImportCACert);
      need("sslclient_addmodule", e.AddModule);
      need("sslclient_setPinCallback", e.SetPinCallback);
      need("sslclient_authmodule", e.AuthModule);
      need("sslclient_delmodule", e.DelModule);
      // The connection, proxy and signing entries are resolved only when this object uses the
      // vendor library as its channel.
      if (FChannelEntries) {
        need("sslclient_setproxy", e.SetProxy);
        need("sslclient_connect", e.Connect);
        need("sslclient_handshake", e.HandShake);
        need("sslclient_send", e.Send);
        need("sslclient_recv", e.Recv);
        need("sslclient_disconn", e.DisConn);
        need("sslclient_attachsign", e.AttachSign);
        need("sslclient_attachverify", e.AttachVerify);
        need("sslclient_detachsign", e.DetachSign);
        need("sslclient_detachverify", e.DetachVerify);
      }
      need("sslclient_getusercertinfo", e.GetUserCertInfo);
      need("sslclient_lasterror", e.LastError);
      need("sslclient_finalize", e.Finalize);
      // A missing entry makes the whole security library unusable: the table is cleared, but the
      // two key-library entries are kept, since keycheck.so may already be loaded.
      if (missing) {
        const TShowToken showToken = e.ShowToken;
        const TGetTokenNum tokenNum = e.GetTokenNum;
        e = EntryPoints{};
        e.ShowToken = showToken;
        e.GetTokenNum = tokenNum;
        ::dlclose(handle);
        return fail(ky::Format("取%s安全库函数入口地址出错！", vendor),
                    ky::Format("文件名: %s\r\n函数名: %s", file.c_str(), missing));
      }
      // The handle is stored only once every needed entry has resolved, so a set handle implies a
      // complete table.
      FSecurityHandle = handle;
      KyWriteLog(ltSecurity, ky::Format("加载%s安全库成功", vendor), file);
    }
    if (!FTokenHandle) {
      const std::string file = dir + "keycheck.so";
      if (!FileExists(file)) return fail("令牌库文件不存在！", ky::Format("文件名: %s", file.c_str()));
      void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* reason = ::dlerror();
        return fail("取令牌库文件句柄出错！", ky::Format("文件名: %s\r\n%s", file.c_str(), reason ? reason : ""));
      }
      const char* missing = nullptr;
      // The key library needs exactly two entries; if either is missing, both are cleared and the
      // library is closed.
      if (!Resolve(handle, "gettokennum", FEntry->GetTokenNum))
        missing = "gettokennum";
      else if (!Resolve(handle, "showtoken", FEntry->ShowToken))
        missing = "showtoken";
      if (missing) {
        FEntry->GetTokenNum = nullptr;
        FEntry->ShowToken = nullptr;
        ::dlclose(handle);
        return fail(ky::Format("取%s安全库函数入口地址出错！", vendor),
                    ky::Format("文件名: %s\r\n函数名: %s", file.c_str(), missing));
      }
      FTokenHandle = handle;
      KyWriteLog(ltSecurity, ky::Format("加载%s令牌库成功", vendor), file);
    }
    // The library is started only once per initialized state; Finalize clears the flag.
    if (!GetInitialized()) {
      std::string reason;
      if (BiSafe_Initialize(reason) != 0) return fail(ky::Format("初始化%s安全库出错！", vendor), reason);
      SetInitialized(true);
      KyWriteLog(ltSecurity, ky::Format("初始化%s安全库成功", vendor), "");
      // The bank's root goes in at once: connections made before the user's
      // key is opened (the login's check of a secure upgrade server) verify
      // the server too. A root file that is missing is reported when the
      // certificates are imported.
      const std::string root = GetRootCertFile();
      // Only a configured root file that exists is imported here; a missing file is left for
      // ImportCertInfo to report.
      if (!root.empty() && FileExists(root)) {
        std::string reason;
        if (BiSafe_ImportRootCert(root, reason) != 0) return fail("导入根证书出错！", reason);
      }
    }
  } catch (const std::exception& e) {
    return fail(ky::Format("初始化%s安全库出错！", FVendor.c_str()), e.what());
  }
  return 0;
}

// Removes the key module and stops the library only when initialized, then clears the stored key
// and certificate data; the libraries are unloaded in either case.
int TKyBiSafe::Finalize(std::string& aErrMsg, std::string& aErrDetail) {
  return ky::ServiceCall(aErrMsg, aErrDetail, ky::Format("卸载%s安全库出错！", FVendor.c_str()), [&] {
    if (GetInitialized()) {
      // Only certificate type 1 (a key) has a module to remove.
      if (GetCertType() == 1 && !TokenInfo().ModuleName.empty()) {
        if (BiSafe_DeleteModule(TokenInfo().ModuleName, aErrDetail) != 0) {
          aErrMsg = "删除USBKey令牌模块出错！";
          KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
          return -1;
        }
      }
      if (BiSafe_Finalize(aErrDetail) != 0) {
        aErrMsg = ky::Format("释放%s安全库出错！", FVendor.c_str());
        KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
        return -1;
      }
      SetTokenInfo({});
      SetUserCertInfo({});
      SetInitialized(false);
      KyWriteLog(ltSecurity, ky::Format("释放%s安全库成功", FVendor.c_str()), "");
    }
    // Which libraries were loaded is noted before unloading so the log shows only the unloads that
    // actually happened.
    const bool token = FTokenHandle != nullptr;
    const bool security = FSecurityHandle != nullptr;
    UnloadLibraries();
    if (token) KyWriteLog(ltSecurity, ky::Format("卸载%s令牌库成功", FVendor.c_str()), "");
    if (security) KyWriteLog(ltSecurity, ky::Format("卸载%s安全库成功", FVendor.c_str()), "");
    return 0;
  });
}

// Lists keys with indices 1..n as the key library numbers them; no key at all is an error, and a
// failure on any one key empties the whole list.
int TKyBiSafe::ListTokens(TTokenInfoList& aTokenList, std::string& aErrMsg, std::string& aErrDetail) {
  aTokenList.clear();
  const int n = BiSafe_GetTokenNum(aErrDetail);
  if (n < 1) {
    aErrMsg = "找不到可用的USBKey，请确认USBKey是否插牢！";
    return -1;
  }
  for (int k = 1; k <= n; ++k) {
    TTokenInfo token;
    if (BiSafe_ShowToken(k, token, aErrDetail) != 0) {
      aTokenList.clear();
      aErrMsg = ky::Format("取USBKey%d令牌信息出错！", k);
      return -1;
    }
    aTokenList.push_back(token);
  }
  return 0;
}

// Certificate type 1 lists the plugged-in keys; type 0 yields one entry for the certificate file;
// any other type returns an empty list with success.
int TKyBiSafe::GetTokenInfo(TTokenInfoList& aTokenList, std::string& aErrMsg, std::string& aErrDetail) {
  aTokenList.clear();
  aErrMsg.clear();
  aErrDetail.clear();
  try {
    if (GetCertType() == 1) {
      if (ListTokens(aTokenList, aErrMsg, aErrDetail) != 0) {
        KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
        return -1;
      }
      for (const TTokenInfo& t : aTokenList)
        KyWriteLog(ltSecurity, ky::Format("取USBKey%d令牌信息成功", t.TokenIndex),
                   ky::Format("令牌名称: %s\r\n库文件: %s\r\n模块名称: %s", t.TokenName.c_str(),
                              t.LibraryFile.c_str(), t.ModuleName.c_str()));
    } else if (GetCertType() == 0) {
      const std::string file = GetUserCertFile();
      if (!FileExists(file)) {
        aErrMsg = "用户证书文件不存在！";
        aErrDetail = ky::Format("文件名: %s", file.c_str());
        KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
        return -1;
      }
      TTokenInfo token;
      token.TokenIndex = 1;
      // The file entry is named after the file's stem, e.g. ".../user.pfx" gives "user".
      token.TokenName = std::filesystem::path(file).stem().string();
      token.TokenLabel = token.TokenName;
      aTokenList.push_back(token);
    }
  } catch (const std::exception& e) {
    aTokenList.clear();
    aErrMsg = "取令牌信息出错！";
    aErrDetail = e.what();
    return -1;
  }
  return 0;
}

// Opens the user's certificate for the chosen entry (a key module or a certificate file), then
// imports the root, and only then stores aTokenInfo as the key in use.
int TKyBiSafe::ImportCertInfo(const TTokenInfo& aTokenInfo, std::string& aErrMsg, std::string& aErrDetail) {
  auto fail = [&](const std::string& aMsg) {
    aErrMsg = aMsg;
    KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
    return -1;
  };
  return ky::ServiceCall(aErrMsg, aErrDetail, "导入证书信息出错！", [&] {
    if (GetCertType() == 1) {
      TTokenInfoList present;
      std::string ignored;
      // The key list is read again to make sure the chosen key is still plugged in; listing errors
      // are ignored, since an empty list simply means not found.
      ListTokens(present, ignored, aErrDetail);
      aErrDetail.clear();
      // A key matches only when name, library file and module name all match, as BiSafe_ShowToken
      // reported them.
      const bool found = std::any_of(present.begin(), present.end(), [&](const TTokenInfo& t) {
        return t.TokenName == aTokenInfo.TokenName && t.LibraryFile == aTokenInfo.LibraryFile &&
               t.ModuleName == aTokenInfo.ModuleName;
      });
      if (!found) return fail(ky::Format("%s的USBKey设备已被移除，请重新插入后重试！", aTokenInfo.TokenLabel.c_str()));
      if (BiSafe_AddModule(aTokenInfo.ModuleName, aTokenInfo.LibraryFile, aErrDetail) != 0)
        return fail("添加USBKey令牌模块出错！");
      // The PIN callback must be set before the check, because checking the module opens the key
      // and asks for its password.
      if (BiSafe_SetPINCallBack(aErrDetail) != 0) return fail("设置USBKey令牌模块PIN码回调函数出错！");
      int result = 0;
      if (BiSafe_CheckModule(aTokenInfo.ModuleName, result, aErrDetail) != 0) {
        if (result == kNoValidKey)
          aErrDetail = "未找到有效的USBKey";
        else if (result == kNoCertOnKey)
          aErrDetail = "USBKey里未找到可用的证书";
        return fail("校验USBKey令牌模块出错，请检查USBKey密码是否输入正确！");
      }
    } else if (GetCertType() == 0) {
      const std::string file = GetUserCertFile();
      if (!FileExists(file)) {
        aErrDetail = ky::Format("文件名: %s", file.c_str());
        return fail("用户证书文件不存在！");
      }
      if (BiSafe_ImportUserCert(file, GetCertPassword(), aErrDetail) != 0) return fail("导入用户证书出错！");
    }
    // The token is stored before the root import, so Finalize and the destructor know which module
    // to remove even if the root step fails.
    SetTokenInfo(aTokenInfo);
    const std::string root = GetRootCertFile();
    // With a root configured, a missing root file is an error here, unlike in Initialize.
    if (!root.empty()) {
      if (!FileExists(root)) {
        aErrDetail = ky::Format("文件名: %s", root.c_str());
        return fail("根证书文件不存在！");
      }
      if (BiSafe_ImportRootCert(root, aErrDetail) != 0) return fail("导入根证书出错！");
    }
    KyWriteLog(ltSecurity, "导入证书信息成功", aTokenInfo.TokenLabel);
    return 0;
  });
}

// Reads the opened certificate, checks its validity period unless certificate update is enabled,
// and resolves corporation and user codes from its subject through the certificate plugin; the
// stored info stays empty unless every step succeeds.
int TKyBiSafe::GetUserCertInfo(std::string& aErrMsg, std::string& aErrDetail) {
  auto fail = [&](const std::string& aMsg) {
    aErrMsg = aMsg;
    KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
    return -1;
  };
  return ky::ServiceCall(aErrMsg, aErrDetail, "解析用户证书信息出错！", [&] {
    SetUserCertInfo({});
    TUserCertInfo info;
    if (BiSafe_GetUserCertInfo(info.Subject, info.SerialNo, info.Issuer, info.StartDate, info.EndDate, aErrDetail) !=
        0)
      return fail("取用户证书信息出错！");
    KyWriteLog(ltSecurity, "取用户证书信息成功",
               ky::Format("主题: %s\r\n序列号: %s\r\n颁发者: %s\r\n起始日期: %s\r\n截止日期: %s", info.Subject.c_str(),
                          info.SerialNo.c_str(), info.Issuer.c_str(), info.StartDate.c_str(), info.EndDate.c_str()));
    if (!GetCertUpdateEnabled()) {
      const std::string now = NowText();
      // Text comparison works as date order only when the library's dates use NowText's layout and
      // digit widths.
      if (now < info.StartDate || now > info.EndDate) {
        // The bank's name in the message comes from the global configuration when one exists,
        // otherwise it is empty.
        const std::string bank = gKySysConfig ? gKySysConfig->GetRegBankCnName() : std::string();
        aErrDetail = ky::Format("证书起始日期：%s\r\n证书截止日期：%s\r\n当前系统日期：%s", info.StartDate.c_str(),
                                info.EndDate.c_str(), now.c_str());
        return fail(ky::Format("证书未生效或已过期，请联系%s进行证书更新！", bank.c_str()));
      }
    }
    std::string corpCode, userCode, bankCode;
    if (GetUserInfoByDN(info.Subject, corpCode, userCode, bankCode, aErrMsg, aErrDetail) != 0) {
      KyWriteLog(ltSecurity, aErrMsg, aErrDetail);
      return -1;
    }
    KyWriteLog(ltSecurity, "解析用户证书信息成功",
               ky::Format("企业\\机构代码: %s\r\n用户代码: %s\r\n银行代码: %s", corpCode.c_str(), userCode.c_str(),
                          bankCode.c_str()));
    // The bank code is logged but not stored in the certificate info.
    info.CorpCode = corpCode;
    info.UserCode = userCode;
    SetUserCertInfo(info);
    return 0;
  });
}

// Loads the certificate plugin for a single call and runs aCall on the named export, passing a
// kTextSize error buffer; a negative result from aCall becomes an error with the plugin's text.
int TKyBiSafe::CallCertPlugin(const char* aExport, const std::function<int(void*, char*, int)>& aCall,
                              std::string& aErrMsg, std::string& aErrDetail) {
  void* handle = nullptr;
  // The guard lives outside the ServiceCall lambda, so the plugin is closed on every path,
  // including a failed load, a missing export or an exception.
  struct Unload {
    void*& Handle;
    ~Unload() { CloseLibrary(Handle); }
  } unload{handle};
  return ky::ServiceCall(aErrMsg, aErrDetail, "解析用户证书DN信息出错！", [&] {
    const std::string file = KyGetPluginPath() + "KySecuCert.so";
    handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      aErrMsg = "加载用户证书插件出错！";
      aErrDetail = ky::Format("文件名: %s", file.c_str());
      return -1;
    }
    void* entry = ::dlsym(handle, aExport);
    if (!entry) {
      aErrMsg = "取函数入口地址出错！";
      aErrDetail = ky::Format("函数名: %s", aExport);
      return -1;
    }
    char error[kTextSize + 1] = {};
    if (aCall(entry, error, kTextSize) < 0) {
      // The terminator is forced in case the plugin filled the whole error buffer.
      error[kTextSize] = '\0';
      aErrMsg = "解析用户证书DN信息出错！";
      aErrDetail = error;
      return -1;
    }
    return 0;
  });
}

int TKyBiSafe::GetUserInfoByDN(const std::string& aSubject, std::string& aCorpCode, std::string& aUserCode,
                               std::string& aBankCode, std::string& aErrMsg, std::string& aErrDetail) {
  aCorpCode.clear();
  aUserCode.clear();
  aBankCode.clear();
  // The plugin splits a certificate subject into corporation, user and bank codes, each written to
  // a kTextSize buffer.
  const int rc = CallCertPlugin(
      "GetUserInfoByDN",
      [&](void* aEntry, char* aError, int aErrorSize) {
        char corp[kTextSize + 1] = {};
        char user[kTextSize + 1] = {};
        char bank[kTextSize + 1] = {};
        const int result = reinterpret_cast<TGetUserInfoByDN>(aEntry)(aSubject.c_str(), corp, kTextSize, user, kTextSize,
                                                                      bank, kTextSize, aError, aErrorSize);
        if (result >= 0) {
          // Terminators are forced before the buffers are read as C strings.
          corp[kTextSize] = user[kTextSize] = bank[kTextSize] = '\0';
          aCorpCode = corp;
          aUserCode = user;
          aBankCode = bank;
        }
        return result;
      },
      aErrMsg, aErrDetail);
  // Any failure leaves all three codes empty, even if the plugin wrote some of them.
  if (rc != 0) {
    aCorpCode.clear();
    aUserCode.clear();
    aBankCode.clear();
  }
  return rc;
}

int TKyBiSafe::SignRequest(const std::string& aRequest, std::string& aSigned, std::string& aErrMsg) {
  // Sign chooses attached or detached signing; the signed text is logged before the emptiness
  // check, so an empty result still shows in the log.
  if (Sign(aRequest, aSigned, aErrMsg) != 0) {
    KyWriteLog(ltSecurity, aErrMsg, "");
    return -1;
  }
  KyWriteLog(ltSecurity, "交易请求报文签名成功", aSigned);
  if (aSigned.empty()) {
    aErrMsg = "交易报文数据不能为空！";
    return -1;
  }
  return 0;
}

int TKyBiSafe::VerifyAnswer(const std::string& aAnswer, std::string& aVerified, std::string& aErrMsg) {
  if (SignVerify(aAnswer, aVerified, aErrMsg) != 0) {
    KyWriteLog(ltSecurity, aErrMsg, "");
    return -1;
  }
  KyWriteLog(ltSecurity, "交易应答报文签名验证成功", aVerified);
  return 0;
}

// ---------------------------------------------------------------------------
// The exchanges

std::string TKyBiSafe::WrapTrade(const std::string& aBytes) const {
  // Only protocol 1 wraps the body in an HTTP POST; otherwise the bytes go out as they are.
  if (GetCommProtocol() != 1) return aBytes;
  // Content-Length is the body's byte count, e.g. a 5-byte body gives "Content-Length: 5" followed
  // by the no-cache line, a blank line and the body.
  return std::string(kHttpHead1) + "/KYVELA_TRADE" + kHttpHead2 + std::to_string(aBytes.size()) +
         "\r\nPragma: no-cache\r\n\r\n" + aBytes;
}

std::string TKyBiSafe::WrapFileCommand(const std::string& aBytes) const {
  if (GetCommProtocol() != 1) return aBytes;
  return std::string(kHttpHead1) + "/KYVELA_FILE" + kHttpHead2 + std::to_string(aBytes.size()) +
         "\r\nPragma: no-cache\r\n\r\nKYLIANVELA" + aBytes;
}

// The length field from ky::FrameLengthText covers the GB18030 sync prefix plus the payload, e.g.
// a 2-byte prefix and 100-byte payload give a length of 102.
std::string TKyBiSafe::Frame(const std::string& aPayload) const {
  const std::string prefix = ky::ToGB18030(GetSyncProtChar());
  return ky::FrameLengthText(static_cast<std::int64_t>(prefix.size() + aPayload.size())) + prefix + aPayload;
}

// Sends one signed trade request and returns the verified answer. Order: sign, encode as GB18030,
// wrap, frame, set the proxy, connect, handshake, send, read a 10-byte length and then the answer,
// disconnect, decode, verify.
int TKyBiSafe::SendAndRecv(const std::string& aHost, int aPort, const std::string& aRequest, std::string& aAnswer,
                           std::string& aErrMsg) {
  aAnswer.clear();
  aErrMsg.clear();
  try {
    std::string signedText;
    if (SignRequest(aRequest, signedText, aErrMsg) != 0) return -1;
    const std::string payload = WrapTrade(ky::ToGB18030(signedText));
    KyWriteLog(ltSecurity, "交易请求报文数据", ky::FromGB18030(payload));
    const std::string frame = Frame(payload);
    // The whole frame must fit the int count of the vendor send call.
    if (frame.size() > static_cast<std::size_t>(INT_MAX)) ky::Raise("交易报文数据过长");

    // The proxy is set before connecting, and only when a proxy type is configured.
    if (GetProxyType() != 0 && BiSafe_SetProxy(aErrMsg) != 0) return -1;
    void* handle = nullptr;
    if (BiSafe_Connect(aHost, aPort, handle, aErrMsg) != 0) return -1;
    std::string answer;
    // The exchange runs in a lambda so that every early failure still reaches the disconnect
    // below.
    int rc = [&]() -> int {
      if (BiSafe_HandShake(handle, aHost, aErrMsg) != 0) return -1;
      if (BiSafe_SendBuf(handle, frame.data(), static_cast<int>(frame.size()), aErrMsg) != 0) return -1;
      char lengthBuf[11] = {};
      if (BiSafe_RecvBuf(handle, lengthBuf, 10, aErrMsg) != 0) return -1;
      const std::string_view field(lengthBuf, 10);
      std::int64_t remaining = 0;
      // A length field that does not parse but is blank counts as an empty answer; any other
      // unparsable field is an error.
      if (!ky::ParseFrameLength(field, remaining)) {
        if (!ky::IsBlankFrameLength(field)) {
          aErrMsg = ky::ReceiveErrorText(ky::Format("应答报文长度错误 [%s]", QuoteAnswer(lengthBuf).c_str()));
          return -1;
        }
        remaining = 0;
      }
      if (remaining > kMaxAnswerSize) {
        aErrMsg = ky::ReceiveErrorText(ky::Format("应答报文长度错误 [%s]", QuoteAnswer(lengthBuf).c_str()));
        return -1;
      }
      std::vector<char> chunk(static_cast<std::size_t>(kAnswerChunk));
      // The answer is read in chunks of at most kAnswerChunk bytes, each buffer cleared first so a
      // short text chunk ends at its zero byte.
      while (remaining > 0) {
        const std::int64_t want = std::min(remaining, kAnswerChunk);
        std::fill_n(chunk.data(), want, '\0');
        if (BiSafe_RecvBuf(handle, chunk.data(), static_cast<int>(want), aErrMsg) != 0) return -1;
        // The answer is text: a zero byte ends what this chunk contributes.
        answer.append(chunk.data(), ::strnlen(chunk.data(), static_cast<std::size_t>(want)));
        remaining -= want;
      }
      return 0;
    }();
    std::string disconnect;
    // A failed disconnect makes the whole call fail; its message is appended to an earlier error
    // or replaces an empty one.
    if (BiSafe_DisConnect(handle, disconnect) != 0) {
      if (rc != 0)
        aErrMsg += "\r\n" + disconnect;
      else
        aErrMsg = disconnect;
      rc = -1;
    }
    if (rc != 0) {
      KyWriteLog(ltSecurity, aErrMsg, "");
      return -1;
    }
    const std::string answerText = ky::FromGB18030(answer);
    KyWriteLog(ltSecurity, "接收交易应答报文数据成功", answerText);
    std::string verified;
    if (VerifyAnswer(answerText, verified, aErrMsg) != 0) return -1;
    aAnswer = verified;
  } catch (const std::exception& e) {
    aAnswer.clear();
    aErrMsg = ky::ReceiveErrorText(e.what());
    return -1;
  }
  return 0;
}

// An open vendor connection as a link of the file commands.
class TKyBiSafe::FileLink final : public ky::FileCommandLink {
public:
  FileLink(TKyBiSafe& aChannel, void* aHandle) : FChannel(aChannel), FHandle(aHandle) {
    SyncProtChar = aChannel.GetSyncProtChar();
    Progress = aChannel.GetOnFileProcess();
    // File offsets on this link are 32-bit.
    Offsets32 = true;
  }
  int SendBuf(const void* aBuffer, std::int64_t aCount, std::string& aErrMsg) override {
    // Counts are narrowed to int for the vendor calls.
    return FChannel.BiSafe_SendBuf(FHandle, static_cast<const char*>(aBuffer), static_cast<int>(aCount), aErrMsg);
  }
  int RecvBuf(void* aBuffer, std::int64_t aCount, std::string& aErrMsg) override {
    return FChannel.BiSafe_RecvBuf(FHandle, static_cast<char*>(aBuffer), static_cast<int>(aCount), aErrMsg);
  }
  std::string CommandFrame(const std::string& aCommand) const override {
    // A file command is wrapped as a file request under protocol 1 and framed with the same length
    // and prefix as a trade.
    return FChannel.Frame(FChannel.WrapFileCommand(aCommand));
  }

private:
  TKyBiSafe& FChannel;
  void* FHandle;
};

// A fresh link over the same handle serves each attempt; the handle stays owned by Transfer.
int TKyBiSafe::BiSafe_SendFile(void* aHandle, const std::string& aRemoteFile, const std::string& aLocalFile,
                               std::int64_t aOffset, std::int64_t& aDone, std::string& aErrMsg) {
  FileLink link(*this, aHandle);
  return ky::SendFileAttempt(link, aRemoteFile, aLocalFile, aOffset, aDone, aErrMsg);
}

int TKyBiSafe::BiSafe_RecvFile(void* aHandle, const std::string& aRemoteFile, const std::string& aLocalFile,
                               std::int64_t aOffset, std::int64_t& aDone, std::string& aErrMsg) {
  FileLink link(*this, aHandle);
  return ky::RecvFileAttempt(link, aRemoteFile, aLocalFile, aOffset, aDone, aErrMsg);
}

// One connection serves every attempt: proxy, connect and handshake happen once,
// ky::RunFileAttempts retries from the offset already done, and the connection is closed
// afterwards whatever the outcome.
int TKyBiSafe::Transfer(bool aUpload, const std::string& aHost, int aPort, const std::string& aRemoteFile,
                        const std::string& aLocalFile, std::string& aErrMsg) {
  return ky::ServiceCall(aErrMsg, aUpload ? "上传文件出错, 错误原因: %s" : "下载文件出错, 错误原因: %s", [&] {
    if (GetProxyType() != 0 && BiSafe_SetProxy(aErrMsg) != 0) return -1;
    void* handle = nullptr;
    if (BiSafe_Connect(aHost, aPort, handle, aErrMsg) != 0) return -1;
    int result = -1;
    // A failed handshake leaves result at -1, and no transfer is tried.
    if (BiSafe_HandShake(handle, aHost, aErrMsg) == 0) {
      result = ky::RunFileAttempts(
          aUpload, aRemoteFile,
          [&](std::int64_t aOffset, std::int64_t& aDone, std::string& aErr) {
            return aUpload ? BiSafe_SendFile(handle, aRemoteFile, aLocalFile, aOffset, aDone, aErr)
                           : BiSafe_RecvFile(handle, aRemoteFile, aLocalFile, aOffset, aDone, aErr);
          },
          aErrMsg);
    }
    std::string disconnect;
    if (BiSafe_DisConnect(handle, disconnect) != 0) {
      if (result != 0)
        aErrMsg += "\r\n" + disconnect;
      else
        aErrMsg = disconnect;
      result = -1;
    }
    return result;
  });
}

int TKyBiSafe::SendFile(const std::string& aHost, int aPort, const std::string& aRemoteFile,
                        const std::string& aLocalFile, std::string& aErrMsg) {
  return Transfer(true, aHost, aPort, aRemoteFile, aLocalFile, aErrMsg);
}

int TKyBiSafe::RecvFile(const std::string& aHost, int aPort, const std::string& aRemoteFile,
                        const std::string& aLocalFile, std::string& aErrMsg) {
  return Transfer(false, aHost, aPort, aRemoteFile, aLocalFile, aErrMsg);
}

// ---------------------------------------------------------------------------
// Key operations of the second channel

int TKyBiSafe::ChangeTokenPIN(const TTokenInfo&, const std::string&, const std::string&, std::string& aErrMsg,
                              std::string& aErrDetail) {
  aErrMsg.clear();
  aErrDetail.clear();
  return 0;
}

int TKyBiSafe::ClearTokenData(std::string& aErrMsg, std::string& aErrDetail) {
  aErrMsg.clear();
  aErrDetail.clear();
  return 0;
}

int TKyBiSafe::GetCertReqData(std::string& aReqData, std::string& aErrMsg, std::string& aErrDetail) {
  aReqData.clear();
  aErrMsg.clear();
  aErrDetail.clear();
  return 0;
}

int TKyBiSafe::WriteUserCert(const std::string&, std::string& aErrMsg, std::string& aErrDetail) {
  aErrMsg.clear();
  aErrDetail.clear();
  return 0;
}

// Runs one vendor call: 0 is success; a nonzero result gets a message with the result and the
// library's last-error text, and a thrown exception gets its own text; both yield -1.
int TKyBiSafe::CallEntry(const char* aWords, const std::function<int()>& aCall, std::string& aErrMsg) {
  aErrMsg.clear();
  try {
    const int rc = aCall();
    if (rc == 0) return 0;
    aErrMsg = ky::VendorCallFailed(aWords, rc, BiSafe_GetLastError());
  } catch (const std::exception& e) {
    aErrMsg = ky::VendorCallRaised(aWords, e);
  }
  return -1;
}
