// The BiSafe secure channel (SecuOption "ProviderKind" 0): the vendor's
// security library Security/BiSafe/sslclient.so (TLS channel, signatures,
// certificates, token modules) and token library Security/BiSafe/keycheck.so
// (the USB keys present), loaded by Initialize and called through entry
// points resolved by name. Requests are signed and answers verified by the
// scheme of TKySecurity with the library's attached and detached
// signatures; requests, answers and file commands travel over the vendor's
// connection, one connection per exchange or per file transfer.
//
// The codes of the certificate in use come from the certificate plug-in
// Plugin/KySecuCert.so (export "GetUserInfoByDN").
#pragma once

#include "KyExport.h"
#include "KySecurityInterface.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

class KY_EXPORT TKyBiSafe : public TKySecurity {
public:
  TKyBiSafe();
  // Releases what Finalize would: a key module still registered, the
  // library's state and both libraries.
  ~TKyBiSafe() override;

  int Initialize(std::string& aErrMsg, std::string& aErrDetail) override;
  int Finalize(std::string& aErrMsg, std::string& aErrDetail) override;
  int GetTokenInfo(TTokenInfoList& aTokenList, std::string& aErrMsg, std::string& aErrDetail) override;
  int ImportCertInfo(const TTokenInfo& aTokenInfo, std::string& aErrMsg, std::string& aErrDetail) override;
  int GetUserCertInfo(std::string& aErrMsg, std::string& aErrDetail) override;
  int SendAndRecv(const std::string& aHost, int aPort, const std::string& aRequest, std::string& aAnswer,
                  std::string& aErrMsg) override;
  int SendFile(const std::string& aHost, int aPort, const std::string& aRemoteFile, const std::string& aLocalFile,
               std::string& aErrMsg) override;
  int RecvFile(const std::string& aHost, int aPort, const std::string& aRemoteFile, const std::string& aLocalFile,
               std::string& aErrMsg) override;
  // The key operations belong to the second BiSafe channel; here they do
  // nothing and succeed.
  int ChangeTokenPIN(const TTokenInfo& aTokenInfo, const std::string& aOldPassword, const std::string& aNewPassword,
                     std::string& aErrMsg, std::string& aErrDetail) override;
  int ClearTokenData(std::string& aErrMsg, std::string& aErrDetail) override;
  int GetCertReqData(std::string& aReqData, std::string& aErrMsg, std::string& aErrDetail) override;
  int WriteUserCert(const std::string& aCertData, std::string& aErrMsg, std::string& aErrDetail) override;

  // The codes in a certificate subject, through the plug-in
  // Plugin/KySecuCert.so, loaded for the call and unloaded after it.
  int GetUserInfoByDN(const std::string& aSubject, std::string& aCorpCode, std::string& aUserCode,
                      std::string& aBankCode, std::string& aErrMsg, std::string& aErrDetail);

  // --- one wrapper per entry point -----------------------------------------
  // Each returns 0 (or the count named) or -1 with its message, which carries
  // the library's code and last-error text. Texts are UTF-8 here and the
  // system's ANSI text (GB18030) at the library.
  int BiSafe_Initialize(std::string& aErrMsg);
  int BiSafe_ImportUserCert(const std::string& aCertFile, const std::string& aPassword, std::string& aErrMsg);
  int BiSafe_ImportRootCert(const std::string& aCertFile, std::string& aErrMsg);
  int BiSafe_AddModule(const std::string& aModuleName, const std::string& aLibraryFile, std::string& aErrMsg);
  int BiSafe_SetPINCallBack(std::string& aErrMsg);
  // aResult receives the library's code, which tells a missing key and a
  // key without certificate from a wrong password.
  int BiSafe_CheckModule(const std::string& aModuleName, int& aResult, std::string& aErrMsg);
  int BiSafe_DeleteModule(const std::string& aModuleName, std::string& aErrMsg);
  int BiSafe_SetProxy(std::string& aErrMsg);
  int BiSafe_Connect(const std::string& aHost, int aPort, void*& aHandle, std::string& aErrMsg);
  int BiSafe_HandShake(void* aHandle, const std::string& aHost, std::string& aErrMsg);
  int BiSafe_SendBuf(void* aHandle, const char* aData, int aCount, std::string& aErrMsg);
  // Fills exactly aCount bytes, within Timeout since the receive began.
  int BiSafe_RecvBuf(void* aHandle, char* aBuffer, int aCount, std::string& aErrMsg);
  int BiSafe_DisConnect(void* aHandle, std::string& aErrMsg);
  int BiSafe_AttachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg);
  int BiSafe_AttachSignVerify(const std::string& aSignature, std::string& aSource, std::string& aErrMsg);
  int BiSafe_DetachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg);
  int BiSafe_DetachSignVerify(const std::string& aSignature, const std::string& aSource, std::string& aErrMsg);
  int BiSafe_GetUserCertInfo(std::string& aSubject, std::string& aSerialNo, std::string& aIssuer,
                             std::string& aStartDate, std::string& aEndDate, std::string& aErrMsg);
  std::string BiSafe_GetLastError();
  int BiSafe_Finalize(std::string& aErrMsg);
  // The number of keys present; below 1 none (or the list failed).
  int BiSafe_GetTokenNum(std::string& aErrMsg);
  int BiSafe_ShowToken(int aIndex, TTokenInfo& aTokenInfo, std::string& aErrMsg);
  // One attempt of the file commands on an open connection: 0 done, -1
  // failed before anything was exchanged, -2 failed after (resumable from
  // aOffset + aDone).
  int BiSafe_SendFile(void* aHandle, const std::string& aRemoteFile, const std::string& aLocalFile,
                      std::int64_t aOffset, std::int64_t& aDone, std::string& aErrMsg);
  int BiSafe_RecvFile(void* aHandle, const std::string& aRemoteFile, const std::string& aLocalFile,
                      std::int64_t aOffset, std::int64_t& aDone, std::string& aErrMsg);

protected:
  // A channel on another vendor's libraries of the same family (Koal):
  // aVendor names their directory below Security/ and stands in the
  // messages; without aChannelEntries the security library is expected to
  // carry only the initialisation, certificate, key and error entry points
  // (the channel and the signatures come from elsewhere), and the others
  // stay empty.
  TKyBiSafe(const char* aVendor, bool aChannelEntries);
  const std::string& Vendor() const { return FVendor; }
  // The vendor's directory: KyGetSecurityPath() + vendor + "/".
  std::string VendorDir() const;

  // Runs one entry point of a library: 0 when it answers 0; otherwise -1
  // with the wrapper's message (its words, the code and the library's own
  // text), also when the call raises.
  int CallEntry(const char* aWords, const std::function<int()>& aCall, std::string& aErrMsg);
  int AttachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) override;
  int DetachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) override;
  int AttachSignVerify(const std::string& aSignature, std::string& aSource, std::string& aErrMsg) override;
  int DetachSignVerify(const std::string& aSignature, const std::string& aSource, std::string& aErrMsg) override;

  // Unloads one of the channel's libraries, when it is loaded, and forgets
  // its handle.
  static void CloseLibrary(void*& aHandle);
  // One call of an export of the certificate plug-in Plugin/KySecuCert.so,
  // loaded for the call and unloaded after it. aCall gets the export's
  // address and a buffer of aErrorSize bytes for its error text, and returns
  // what the export returns; a negative result is the plug-in's refusal.
  static int CallCertPlugin(const char* aExport,
                            const std::function<int(void* aEntry, char* aError, int aErrorSize)>& aCall,
                            std::string& aErrMsg, std::string& aErrDetail);
  // The request signed as the signing rules say, logged; -1 with the message
  // (logged when signing failed) when it cannot be signed or comes out empty.
  int SignRequest(const std::string& aRequest, std::string& aSigned, std::string& aErrMsg);
  // The answer's signature checked and its text taken out, both logged.
  int VerifyAnswer(const std::string& aAnswer, std::string& aVerified, std::string& aErrMsg);

  bool LibrariesLoaded() const { return FSecurityHandle != nullptr && FTokenHandle != nullptr; }
  // The keys present, as GetTokenInfo lists them (without its messages).
  int ListTokens(TTokenInfoList& aTokenList, std::string& aErrMsg, std::string& aErrDetail);

private:
  struct EntryPoints;
  void UnloadLibraries();
  // The payload of a trade request or a file command as it goes on the
  // wire (GB18030), with the HTTP head for CommProtocol 1.
  std::string WrapTrade(const std::string& aBytes) const;
  std::string WrapFileCommand(const std::string& aBytes) const;
  std::string Frame(const std::string& aPayload) const;
  class FileLink; // an open connection as a link of the file commands
  int Transfer(bool aUpload, const std::string& aHost, int aPort, const std::string& aRemoteFile,
               const std::string& aLocalFile, std::string& aErrMsg);

  std::string FVendor = "BiSafe";
  bool FChannelEntries = true;
  void* FSecurityHandle = nullptr;
  void* FTokenHandle = nullptr;
  EntryPoints* FEntry = nullptr; // owned; every entry point empty until Initialize
};

namespace ky {

// The message of a vendor wrapper whose entry point answered aResult: its
// words, the code and the library's text.
std::string VendorCallFailed(const char* aWords, int aResult, const std::string& aDetail);
// The message of a vendor wrapper whose call raised.
std::string VendorCallRaised(const char* aWords, const std::exception& e);

} // namespace ky
