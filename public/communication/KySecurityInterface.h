// The secure channel: when the configuration enables security, requests,
// answers and file commands go through a certificate vendor's library
// instead of the plain socket. TKySecurity is what every vendor adapter has
// in common: the settings read from the configuration, the twelve
// operations the console and the transfer functions call, and the signing
// scheme driven by the rules file Config/KySecurity.xml (which elements of a
// request are signed, which elements of an answer are verified).
//
// One adapter exists per process, chosen by SecuOption "ProviderKind" on the
// first call of KySecurity() and freed by KySecurityFree(). It is used from
// the user-interface thread only and holds per-call state (the progress
// handler, the time-out of a certificate request), so calls must not overlap.
//
// Every operation returns 0 (or more) on success and a negative value on
// failure, with the user's message and the reason behind it in output
// strings that are cleared on entry; none throws. Texts are UTF-8.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"
#include "KySocket.h"
#include "KyXMLDoc.h"

#include <memory>
#include <string>
#include <vector>

class KY_EXPORT TKySecurity {
public:
  TKySecurity();
  virtual ~TKySecurity();
  TKySecurity(const TKySecurity&) = delete;
  TKySecurity& operator=(const TKySecurity&) = delete;

  // --- settings, refreshed from the configuration by every Initialize -----
  // The vendor library is initialised (set by the adapter's Initialize,
  // cleared by its Finalize).
  bool GetInitialized() const { return FInitialized; }
  // Milliseconds: SysOption "Timeout" x 1000; a certificate request sets its
  // own after Initialize.
  int GetTimeout() const { return FTimeout; }
  void SetTimeout(int aTimeout) { FTimeout = aTimeout; }
  const std::string& GetSyncProtChar() const { return FSyncProtChar; }
  // The seventh character of LogFlag ("" when LogFlag is shorter), and the
  // number the vendor library is given for it (0 when it is not a digit).
  const std::string& GetLibLogLevel() const { return FLibLogLevel; }
  int GetLibLogLevelNumber() const;
  int GetCommProtocol() const { return FCommProtocol; }
  // 0: the elements the rules name; otherwise every text of the message.
  int GetSignType() const { return FSignType; }
  int GetSignHashFlag() const { return FSignHashFlag; }
  // 0: attached signature (the signed values travel inside it); 1: detached.
  int GetSignMode() const { return FSignMode; }
  const std::string& GetSignHost() const { return FSignHost; }
  int GetSignPort() const { return FSignPort; }
  // 0: certificate file; 1: USB key.
  int GetCertType() const { return FCertType; }
  // Full paths below Config/Cert/UserCert/ and Config/Cert/RootCert/; "" when
  // no file name is configured.
  const std::string& GetUserCertFile() const { return FUserCertFile; }
  const std::string& GetRootCertFile() const { return FRootCertFile; }
  bool GetCertUpdateEnabled() const { return FCertUpdateEnabled; }
  int GetCertKeyType() const { return FCertKeyType; }
  int GetCertKeyLen() const { return FCertKeyLen; }
  int GetProxyType() const { return FProxyType; }
  const std::string& GetProxyHost() const { return FProxyHost; }
  int GetProxyPort() const { return FProxyPort; }
  const std::string& GetProxyUser() const { return FProxyUser; }
  const std::string& GetProxyPassword() const { return FProxyPassword; }
  // The signing rules, loaded once per Initialize/Finalize cycle.
  TKyXMLDoc& GetSecurityDoc() { return *FSecurityDoc; }
  // True when KySecurity.xml existed when the rules were loaded; without it
  // every message goes unsigned and every answer unverified.
  bool GetSecurityDocLoaded() const { return FSecurityDocLoaded; }

  // The certificate or USB-key password the user typed at login. It is never
  // written to a log.
  const std::string& GetCertPassword() const { return FCertPassword; }
  void SetCertPassword(const std::string& aPassword) { FCertPassword = aPassword; }
  // The token and the certificate in use. (GetTokenInfo and GetUserCertInfo
  // are the operations that fill them.)
  const TTokenInfo& TokenInfo() const { return FTokenInfo; }
  const TUserCertInfo& UserCertInfo() const { return FUserCertInfo; }
  // Progress of a secure file transfer; the transfer functions set it for
  // one call and clear it afterwards.
  const TOnFileProcess& GetOnFileProcess() const { return FOnFileProcess; }
  void SetOnFileProcess(TOnFileProcess aHandler) { FOnFileProcess = std::move(aHandler); }

  // --- the operations, in the order of the system's table -----------------
  // Base part: reads the settings and, while not Initialized, reloads the
  // rules file. Adapters call it first, then load and initialise their
  // library. Called before every exchange.
  virtual int Initialize(std::string& aErrMsg, std::string& aErrDetail);
  virtual int Finalize(std::string& aErrMsg, std::string& aErrDetail) = 0;
  virtual int GetTokenInfo(TTokenInfoList& aTokenList, std::string& aErrMsg, std::string& aErrDetail) = 0;
  virtual int ImportCertInfo(const TTokenInfo& aTokenInfo, std::string& aErrMsg, std::string& aErrDetail) = 0;
  virtual int GetUserCertInfo(std::string& aErrMsg, std::string& aErrDetail) = 0;
  // Signs the request, sends it, receives the answer and verifies it.
  virtual int SendAndRecv(const std::string& aHost, int aPort, const std::string& aRequest, std::string& aAnswer,
                          std::string& aErrMsg) = 0;
  virtual int SendFile(const std::string& aHost, int aPort, const std::string& aRemoteFile,
                       const std::string& aLocalFile, std::string& aErrMsg) = 0;
  virtual int RecvFile(const std::string& aHost, int aPort, const std::string& aRemoteFile,
                       const std::string& aLocalFile, std::string& aErrMsg) = 0;
  virtual int ChangeTokenPIN(const TTokenInfo& aTokenInfo, const std::string& aOldPassword,
                             const std::string& aNewPassword, std::string& aErrMsg, std::string& aErrDetail) = 0;
  virtual int ClearTokenData(std::string& aErrMsg, std::string& aErrDetail) = 0;
  virtual int GetCertReqData(std::string& aReqData, std::string& aErrMsg, std::string& aErrDetail) = 0;
  virtual int WriteUserCert(const std::string& aCertData, std::string& aErrMsg, std::string& aErrDetail) = 0;

  // --- the signing scheme, shared by every adapter ------------------------
  // The request as it goes out: unchanged (the very same text) when the
  // rules leave it unsigned, otherwise with the signed elements emptied
  // (attached mode), body "signdata" holding the signature and head "sign"
  // "1". 0, or -1 with the message; nothing may be sent after a failure.
  int Sign(const std::string& aRequest, std::string& aSigned, std::string& aErrMsg);
  // The answer as the caller gets it: unchanged when head "sign" is not "1"
  // (or no rule covers it), otherwise verified, with the signed elements
  // restored (attached mode), head "sign" "0" and no body "signdata".
  int SignVerify(const std::string& aAnswer, std::string& aVerified, std::string& aErrMsg);

protected:
  void SetInitialized(bool aValue) { FInitialized = aValue; }
  void SetTokenInfo(const TTokenInfo& aTokenInfo) { FTokenInfo = aTokenInfo; }
  void SetUserCertInfo(const TUserCertInfo& aCertInfo) { FUserCertInfo = aCertInfo; }

  // The signature primitives of the vendor. The source is the GB18030 form
  // of the text to sign, as the Windows client hands its ANSI text to the
  // library; signatures are the library's text (Base64). Each returns 0, or
  // a negative value with the library's message in aErrMsg.
  virtual int AttachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) = 0;
  virtual int DetachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) = 0;
  // Checks the signature and returns the source it carries.
  virtual int AttachSignVerify(const std::string& aSignature, std::string& aSource, std::string& aErrMsg) = 0;
  // Checks the signature against the source.
  virtual int DetachSignVerify(const std::string& aSignature, const std::string& aSource, std::string& aErrMsg) = 0;

  // The whole-message walk: the leaves of aDoc in document order (head
  // "sign" and body "signdata" left out). An element with two or more child
  // nodes is descended into; any other element is a leaf.
  std::vector<TKyXMLNode> GetXMLNodeText(TKyXMLDoc& aDoc) const;
  // Writes aText into aLeaf (the restore of the walk).
  static void SetXMLNodeText(TKyXMLNode aLeaf, const std::string& aText);

private:
  void ReadSettings();

  bool FInitialized = false;
  int FTimeout = 60000;
  std::string FSyncProtChar = "00";
  std::string FLibLogLevel;
  int FCommProtocol = 0;
  int FSignType = 0;
  int FSignHashFlag = 3;
  int FSignMode = 0;
  std::string FSignHost;
  int FSignPort = 0;
  int FCertType = 0;
  std::string FUserCertFile;
  std::string FRootCertFile;
  bool FCertUpdateEnabled = false;
  int FCertKeyType = 1;
  int FCertKeyLen = 1024;
  int FProxyType = 0;
  std::string FProxyHost;
  int FProxyPort = 0;
  std::string FProxyUser;
  std::string FProxyPassword;
  std::unique_ptr<TKyXMLDoc> FSecurityDoc;
  bool FSecurityDocLoaded = false;
  std::string FCertPassword;
  TTokenInfo FTokenInfo;
  TUserCertInfo FUserCertInfo;
  TOnFileProcess FOnFileProcess;
};

// The process-wide adapter, created on first use from SecuOption
// "ProviderKind": 0 BiSafe, 1 Koal, 2 KoalII, 3 BiSafeII. Any other kind
// throws ky::Error "安全厂商类别无效". Never returns null.
KY_EXPORT TKySecurity* KySecurity();
// Frees the adapter (after its Finalize); the next KySecurity() chooses
// again from the configuration.
KY_EXPORT void KySecurityFree();

namespace ky {

// Puts aAdapter in the place of the process-wide adapter and returns the one
// it replaces (possibly empty). For tools and tests that bring an adapter of
// their own; an empty aAdapter leaves the choice to the next KySecurity().
std::unique_ptr<TKySecurity> ReplaceSecurity(std::unique_ptr<TKySecurity> aAdapter);

// The rules file: KyGetConfigPath() + "KySecurity.xml".
KY_EXPORT std::string SecurityRulesFile();

} // namespace ky
