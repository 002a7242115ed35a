// The console's login exchange: the one request (trade 190001) that asks the
// server to accept a user, and the server's verdict on the password. This is
// the exchange only; what the login dialog does around it (connectivity,
// version and certificate checks, storing the user's facts, downloading the
// user's tables) stays with the dialog. kyctl's login command runs the same
// code.
//
// The typed password never leaves this function in the clear: it goes
// through the pre-encryption plug-in Plugin/KyUserEncrypt.so and then the RSA
// password block, and only that ciphertext is put in the request (and so in
// the trade log).
#pragma once

#include "KyExport.h"

#include <memory>
#include <string>

class TKyXMLDoc;

namespace ky {

struct LoginRequest {
  std::string UserCode;    // as typed; trimmed here
  std::string Password;    // as typed
  std::string KeySerialNo; // the selected USB key's serial number; empty without the secure channel
  bool AutoLogin = false;  // the console was started with an auto-login string
  std::string WanIP;       // the machine's public address, where known
};

// Builds the login request in aXMLDoc (created when empty) and submits it.
// After an exchange that reached the server the document holds the answer.
// 0, or -1 with the message for the user and the reason behind it; a failed
// submission also clears the configuration's NetworkCheckFlag and saves it.
KY_EXPORT int UserLoginExchange(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const LoginRequest& aRequest, std::string& aErrMsg,
                      std::string& aErrDetail);

// The server's refusal of the password in an accepted exchange (head ret_code
// "0009"): "用户密码错误，您还有%d次机会重新输入！" while tries remain,
// "用户【%s】已被锁定，请联系系统管理员进行解锁！" when none do. "" when the
// answer is no refusal.
KY_EXPORT std::string LoginPasswordRefusal(TKyXMLDoc& aAnswer, const std::string& aUserCode);

// Runs the pre-encryption plug-in aPluginFile on aPassword (replaced by its
// result). 0, or -1 with the message and the plug-in's text as detail.
KY_EXPORT int UserPassEncrypt(const std::string& aPluginFile, const std::string& aUserCode, std::string& aPassword,
                    std::string& aErrMsg, std::string& aErrDetail);

} // namespace ky
