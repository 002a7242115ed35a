/*
 * Builds and submits the login request so that the typed password travels only as ciphertext. The
 * password is first run through a dynamically loaded pre-encryption plug-in (UserPassEncrypt), and
 * the result is then RSA-encrypted. That block, the trimmed user code and the client's details go
 * into the request document, which KySubmitTrade sends. LoginPasswordRefusal reads the server's
 * answer afterwards. The local copies of the password are overwritten with OPENSSL_cleanse before
 * their memory is released.
 */
#include "KyLoginExchange.h"

#include "KyEncryption.h"
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyPubFunction.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyShareUnit.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <openssl/crypto.h>

#include <dlfcn.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace {

// The caption of the password field the messages name.
const char* const kPasswordLabel = "用户密码";
const char* const kPluginFile = "KyUserEncrypt.so";
const char* const kPluginExport = "UserPassEncrypt";

// The plug-in's C entry point: user code in, password in and out (replaced
// by its transformed form), error text out; negative on failure.
using TUserPassEncrypt = int (*)(const char* aUserCode, char* aPassword, int aPasswordSize, char* aErrorText,
                                 int aErrorSize);

// Wipes a buffer that held a password before it is released.
struct Wiped {
  std::vector<char>& Buffer;
  // Cleanses the whole buffer handed to the plug-in, not just the password's length, because the
  // plug-in may have written its result anywhere within it.
  ~Wiped() { OPENSSL_cleanse(Buffer.data(), Buffer.size()); }
};

struct Library {
  void* Handle = nullptr;
  // In UserPassEncrypt this is declared before the password buffer. It is therefore destroyed
  // after that buffer is wiped, and the plug-in stays loaded until the call is over.
  ~Library() {
    if (Handle) ::dlclose(Handle);
  }
};

} // namespace

namespace ky {

int UserPassEncrypt(const std::string& aPluginFile, const std::string& aUserCode, std::string& aPassword,
                    std::string& aErrMsg, std::string& aErrDetail) {
  aErrMsg.clear();
  aErrDetail.clear();
  const std::string failed = ky::Format("%s加密出错！", kPasswordLabel);
  try {
    Library library;
    // RTLD_NOW resolves every symbol of the plug-in at load time, so a plug-in with unresolved
    // symbols fails here rather than partway through the call.
    library.Handle = ::dlopen(aPluginFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.Handle) {
      aErrMsg = failed;
      aErrDetail = "取用户加密插件句柄出错, 文件名: " + aPluginFile;
      return -1;
    }
    const auto encrypt = reinterpret_cast<TUserPassEncrypt>(::dlsym(library.Handle, kPluginExport));
    if (!encrypt) {
      aErrMsg = failed;
      aErrDetail = std::string("取函数入口地址出错, 函数名：") + kPluginExport;
      return -1;
    }
    // The buffer is zero-filled and at least 1024 bytes, always 256 more than the password. The
    // plug-in can write a longer result, and the copied password is NUL-terminated. A 10-byte
    // password gets 1024 bytes; a 2000-byte one gets 2256.
    std::vector<char> password(std::max<std::size_t>(1024, aPassword.size() + 256), '\0');
    Wiped wipe{password};
    aPassword.copy(password.data(), aPassword.size());
    char error[1024] = {};
    const std::string userCode = ky::Trim(aUserCode);
    if (encrypt(userCode.c_str(), password.data(), static_cast<int>(password.size()), error,
                static_cast<int>(sizeof error)) < 0) {
      // Forces termination in case the plug-in filled the whole error buffer.
      error[sizeof error - 1] = '\0';
      aErrMsg = failed;
      aErrDetail = error;
      return -1;
    }
    // Terminates the buffer at its last byte, so assign stops at the first NUL and the result is
    // at most size-1 bytes long.
    password.back() = '\0';
    // The caller's plaintext is overwritten before the string takes the transformed value.
    OPENSSL_cleanse(aPassword.data(), aPassword.size());
    aPassword.assign(password.data());
  } catch (const std::exception& e) {
    aErrMsg = failed;
    aErrDetail = ky::Format("%s加密出错, 错误原因: %s", kPasswordLabel, e.what());
    return -1;
  }
  return 0;
}

int UserLoginExchange(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const LoginRequest& aRequest, std::string& aErrMsg,
                      std::string& aErrDetail) {
  // This copy is transformed in place by the plug-in, then RSA-encrypted, and wiped on every
  // return path by the guard below.
  std::string password = aRequest.Password;
  struct WipeString {
    std::string& Text;
    ~WipeString() { OPENSSL_cleanse(Text.data(), Text.size()); }
  } wipe{password};
  const int rc = ky::ServiceCall(aErrMsg, aErrDetail, "交易提交出错！", [&] {
    std::string error;
    if (KyInitXMLHead(aXMLDoc, error) != 0) {
      aErrMsg = "初始化报文头出错！";
      aErrDetail = error;
      return -1;
    }
    const std::string userCode = ky::Trim(aRequest.UserCode);
    // UserPassEncrypt fills aErrMsg and aErrDetail itself, so this step only passes -1 on.
    if (UserPassEncrypt(KyGetPluginPath() + kPluginFile, userCode, password, aErrMsg, aErrDetail) != 0) return -1;

    std::string block;
    std::string reason;
    // The RSA block is made from the plug-in's output, not from the typed password.
    if (!KyRSAEncryptString(password, block, &reason)) {
      aErrMsg = ky::Format("%s加密出错！", kPasswordLabel);
      aErrDetail = reason;
      return -1;
    }

    TKyXMLDoc& doc = *aXMLDoc;
    doc.UpdateChildNodeText("head", "tr_code", "190001");
    doc.UpdateChildNodeText("head", "user_no", userCode);
    doc.AppendChildNode("body", "passwd", block);
    doc.AppendChildNode("body", "msg_ip", "");
    doc.AppendChildNode("body", "msg_port", "");
    doc.AppendChildNode("body", "key_serial_no", aRequest.KeySerialNo);
    doc.AppendChildNode("body", "cpu_serial_no", KyGetCPUSerialNo(1));
    // An empty version is sent when no system configuration is loaded.
    doc.AppendChildNode("body", "app_version", gKySysConfig ? gKySysConfig->GetVersion() : std::string());
    doc.AppendChildNode("body", "login_flag", aRequest.AutoLogin ? "1" : "0");
    doc.AppendChildNode("body", "WAN_IP", aRequest.WanIP);
    return 0;
  });
  if (rc != 0) return rc;
  if (KySubmitTrade(aXMLDoc, aErrMsg, aErrDetail) == 0) return 0;
  // The network may be what failed: the upgrade wizard checks it again next
  // time.
  if (gKySysConfig) {
    gKySysConfig->SetNetworkCheckFlag(false);
    std::string error;
    // A failed save only adds to the detail text; the result stays -1 either way.
    if (gKySysConfig->SaveToFile(error) != 0) aErrDetail += "\r\n保存系统参数配置出错！" + error;
  }
  return -1;
}

std::string LoginPasswordRefusal(TKyXMLDoc& aAnswer, const std::string& aUserCode) {
  if (ky::Trim(aAnswer.GetChildNodeText("head", "ret_code")) != "0009") return {};
  // For example, ret_code "0009" with pwderr_count "2" yields the "2 tries left" message. A
  // missing or non-numeric count reads as 0, which yields the locked-user message.
  const int remaining = ky::ParseInteger(ky::Trim(aAnswer.GetChildNodeText("body", "pwderr_count"))).value_or(0);
  if (remaining != 0) return ky::Format("%s错误，您还有%d次机会重新输入！", kPasswordLabel, remaining);
  return ky::Format("用户【%s】已被锁定，请联系系统管理员进行解锁！", ky::Trim(aUserCode).c_str());
}

} // namespace ky
