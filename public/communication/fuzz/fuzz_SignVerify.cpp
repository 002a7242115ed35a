// A signed answer as a hostile server may send it: the adapter takes the
// signature apart, finds the elements its rules name (or walks the whole
// answer) and writes the signed values back. The vendor's check is left
// out (the signature text is taken as the signed source), so that every
// input reaches the restore. The first byte picks attached or detached mode
// and rule-driven or whole-message signing; the rest is the answer.
#include "KySecurityInterface.h"
#include "KySettingsFile.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class FuzzSecurity final : public TKySecurity {
public:
  int Finalize(std::string&, std::string&) override { return 0; }
  int GetTokenInfo(TTokenInfoList&, std::string&, std::string&) override { return 0; }
  int ImportCertInfo(const TTokenInfo&, std::string&, std::string&) override { return 0; }
  int GetUserCertInfo(std::string&, std::string&) override { return 0; }
  int SendAndRecv(const std::string&, int, const std::string&, std::string&, std::string&) override { return 0; }
  int SendFile(const std::string&, int, const std::string&, const std::string&, std::string&) override { return 0; }
  int RecvFile(const std::string&, int, const std::string&, const std::string&, std::string&) override { return 0; }
  int ChangeTokenPIN(const TTokenInfo&, const std::string&, const std::string&, std::string&, std::string&) override {
    return 0;
  }
  int ClearTokenData(std::string&, std::string&) override { return 0; }
  int GetCertReqData(std::string&, std::string&, std::string&) override { return 0; }
  int WriteUserCert(const std::string&, std::string&, std::string&) override { return 0; }

protected:
  int AttachSign(const std::string& aSource, std::string& aSignature, std::string&) override {
    aSignature = aSource;
    return 0;
  }
  int DetachSign(const std::string&, std::string& aSignature, std::string&) override {
    aSignature = "signature";
    return 0;
  }
  int AttachSignVerify(const std::string& aSignature, std::string& aSource, std::string&) override {
    aSource = aSignature;
    return 0;
  }
  int DetachSignVerify(const std::string&, const std::string&, std::string&) override { return 0; }
};

std::string gHome;

void RemoveHome() {
  std::error_code ec;
  std::filesystem::remove_all(gHome, ec);
}

std::unique_ptr<FuzzSecurity>* MakeAdapters() {
  gHome = (std::filesystem::temp_directory_path() / ("ky_fuzz_sign_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(gHome);
  std::atexit(RemoveHome);
  ::setenv("KY_HOME", gHome.c_str(), 1);
  KyShareUnitLoad();
  gKySysConfig = new TKySysConfig();
  gKySysConfig->SetLogFlag("0000000");

  TKyXMLDoc rules("<KySecurity><SignVerify>"
                  "<Trade TradeCode=\"200014\"><SignNode NodePath=\"body\" NodePathIndex=\"0\" NodeName=\"acno\" "
                  "NodeNameIndex=\"0\"/><SignNode NodePath=\"body/list\" NodePathIndex=\"1\" NodeName=\"row\" "
                  "NodeNameIndex=\"2\"/><SignNode NodePath=\"\" NodeName=\"head\"/></Trade>"
                  "</SignVerify></KySecurity>");
  if (!ky::SaveEncryptedDocument(rules, ky::SecurityRulesFile())) std::abort();

  static std::unique_ptr<FuzzSecurity> adapters[4];
  for (int i = 0; i < 4; ++i) {
    gKySysConfig->SetSecuSignMode(i & 1);
    gKySysConfig->SetSecuSignType(i >> 1);
    adapters[i] = std::make_unique<FuzzSecurity>();
    std::string msg, detail;
    if (adapters[i]->Initialize(msg, detail) != 0 || !adapters[i]->GetSecurityDocLoaded()) std::abort();
  }
  return adapters;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  static std::unique_ptr<FuzzSecurity>* adapters = MakeAdapters();
  if (aSize < 1) return 0;
  FuzzSecurity& adapter = *adapters[aData[0] % 4];
  const std::string answer(reinterpret_cast<const char*>(aData + 1), aSize - 1);
  std::string verified, msg;
  const int rc = adapter.SignVerify(answer, verified, msg);
  // A failure always says why and hands nothing on; a success is silent.
  if ((rc == 0) != msg.empty() || (rc != 0 && !verified.empty())) std::abort();
  return 0;
}
