// The second BiSafe secure channel (SecuOption "ProviderKind" 3): the BiSafe
// channel with the key operations of the newer vendor library. The key list
// shows each key's serial number and whose certificate it holds (leaving out
// keys of another bank when SecuOption "CertIssueOrgan" is set), and the
// PIN change and the certificate update work on the key itself.
#pragma once

#include "KyExport.h"
#include "KyBiSafeInterface.h"

class KY_EXPORT TKyBiSafeII : public TKyBiSafe {
public:
  TKyBiSafeII();
  ~TKyBiSafeII() override;

  int Initialize(std::string& aErrMsg, std::string& aErrDetail) override;
  int Finalize(std::string& aErrMsg, std::string& aErrDetail) override;
  int GetTokenInfo(TTokenInfoList& aTokenList, std::string& aErrMsg, std::string& aErrDetail) override;
  int ChangeTokenPIN(const TTokenInfo& aTokenInfo, const std::string& aOldPassword, const std::string& aNewPassword,
                     std::string& aErrMsg, std::string& aErrDetail) override;
  int ClearTokenData(std::string& aErrMsg, std::string& aErrDetail) override;
  // A PEM PKCS#10 request for a new key pair on the key in use, with the
  // subject of the certificate it replaces.
  int GetCertReqData(std::string& aReqData, std::string& aErrMsg, std::string& aErrDetail) override;
  // aCertData: the issued certificate as PEM.
  int WriteUserCert(const std::string& aCertData, std::string& aErrMsg, std::string& aErrDetail) override;

  // --- wrappers of the entry points of the key operations -----------------
  int BiSafe_GetTokenSN(const std::string& aModuleName, std::string& aSerialNo, std::string& aErrMsg);
  int BiSafe_GetCertDN(const std::string& aModuleName, std::string& aSubject, std::string& aErrMsg);
  int BiSafe_ChangePIN(const std::string& aModuleName, const std::string& aOldPin, const std::string& aNewPin,
                       std::string& aErrMsg);
  int BiSafe_DeleteObject(const std::string& aModuleName, std::string& aErrMsg);
  int BiSafe_RequestP10(const std::string& aModuleName, const std::string& aSubject, std::string& aRequest,
                        std::string& aErrMsg);
  int BiSafe_ImportPublicCert(const std::string& aTokenName, const std::string& aModuleName,
                              const std::string& aCertData, std::string& aErrMsg);

private:
  struct KeyEntryPoints;
  // One key of the list: its serial number and display name, or false
  // (aErrMsg set) when it cannot be read; aSkip for a key of another bank.
  int DescribeToken(TTokenInfo& aToken, bool& aSkip, std::string& aErrMsg, std::string& aErrDetail);
  void ReleaseKeyLibrary();

  void* FKeyHandle = nullptr; // a reference of our own to the security library
  KeyEntryPoints* FKeyEntry = nullptr; // owned
};
