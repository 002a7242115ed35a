// TEMPORARY for the kinds whose adapter is not built yet (Koal, KoalII):
// TKyUnavailableSecurity reads the settings and the signing rules like any
// adapter and refuses every exchange with "安全通道不可用！".
#include "KySecurityAdapters.h"

#include "KyBiSafeIIInterface.h"
#include "KyBiSafeInterface.h"

namespace {

constexpr const char* kUnavailable = "安全通道不可用！";

class TKyUnavailableSecurity final : public TKySecurity {
public:
  int Finalize(std::string& aErrMsg, std::string& aErrDetail) override {
    aErrMsg.clear();
    aErrDetail.clear();
    SetTokenInfo({});
    SetUserCertInfo({});
    SetInitialized(false);
    return 0;
  }
  int GetTokenInfo(TTokenInfoList& aTokenList, std::string& aErrMsg, std::string& aErrDetail) override {
    aTokenList.clear();
    return Fail(aErrMsg, aErrDetail);
  }
  int ImportCertInfo(const TTokenInfo&, std::string& aErrMsg, std::string& aErrDetail) override {
    return Fail(aErrMsg, aErrDetail);
  }
  int GetUserCertInfo(std::string& aErrMsg, std::string& aErrDetail) override { return Fail(aErrMsg, aErrDetail); }
  int SendAndRecv(const std::string&, int, const std::string&, std::string& aAnswer, std::string& aErrMsg) override {
    aAnswer.clear();
    aErrMsg = kUnavailable;
    return -1;
  }
  int SendFile(const std::string&, int, const std::string&, const std::string&, std::string& aErrMsg) override {
    aErrMsg = kUnavailable;
    return -1;
  }
  int RecvFile(const std::string&, int, const std::string&, const std::string&, std::string& aErrMsg) override {
    aErrMsg = kUnavailable;
    return -1;
  }
  int ChangeTokenPIN(const TTokenInfo&, const std::string&, const std::string&, std::string& aErrMsg,
                     std::string& aErrDetail) override {
    return Fail(aErrMsg, aErrDetail);
  }
  int ClearTokenData(std::string& aErrMsg, std::string& aErrDetail) override { return Fail(aErrMsg, aErrDetail); }
  int GetCertReqData(std::string& aReqData, std::string& aErrMsg, std::string& aErrDetail) override {
    aReqData.clear();
    return Fail(aErrMsg, aErrDetail);
  }
  int WriteUserCert(const std::string&, std::string& aErrMsg, std::string& aErrDetail) override {
    return Fail(aErrMsg, aErrDetail);
  }

protected:
  int AttachSign(const std::string&, std::string& aSignature, std::string& aErrMsg) override {
    aSignature.clear();
    aErrMsg = kUnavailable;
    return -1;
  }
  int DetachSign(const std::string&, std::string& aSignature, std::string& aErrMsg) override {
    aSignature.clear();
    aErrMsg = kUnavailable;
    return -1;
  }
  int AttachSignVerify(const std::string&, std::string& aSource, std::string& aErrMsg) override {
    aSource.clear();
    aErrMsg = kUnavailable;
    return -1;
  }
  int DetachSignVerify(const std::string&, const std::string&, std::string& aErrMsg) override {
    aErrMsg = kUnavailable;
    return -1;
  }

private:
  static int Fail(std::string& aErrMsg, std::string& aErrDetail) {
    aErrMsg = kUnavailable;
    aErrDetail.clear();
    return -1;
  }
};

} // namespace

namespace ky {

std::unique_ptr<TKySecurity> CreateBiSafe() { return std::make_unique<TKyBiSafe>(); }
std::unique_ptr<TKySecurity> CreateKoal() { return std::make_unique<TKyUnavailableSecurity>(); }
std::unique_ptr<TKySecurity> CreateKoalII() { return std::make_unique<TKyUnavailableSecurity>(); }
std::unique_ptr<TKySecurity> CreateBiSafeII() { return std::make_unique<TKyBiSafeII>(); }

} // namespace ky
