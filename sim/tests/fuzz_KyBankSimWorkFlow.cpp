// The work flow over arbitrary requests of logged-in users (the entry clerk,
// the reviewer and the approver of the first corporation, with trades in
// every status): every request gets a well-formed answer, and a step the
// bank accepts leaves the trade in a status of the flow.
#include "KyBankSim.h"
#include "KyUserEncryptRule.h"

#include "KyEncryption.h"
#include "KyGlobalVariable.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
std::unique_ptr<kysim::Bank> gBank;

std::string LoginRequest(const std::string& aUser) {
  std::string transformed, reason, block;
  if (!ky::UserPassTransform(aUser, "Ky123456", transformed, reason) || !KyRSAEncryptString(transformed, block, &reason))
    std::abort();
  return "<ap><head><tr_code>190001</tr_code><vela_corp_no>" + std::string(kysim::seed::kCorpA) +
         "</vela_corp_no><user_no>" + aUser + "</user_no></head><body><passwd>" + block + "</passwd></body></ap>";
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/kybanksim_wffuzz_XXXXXX";
  if (!::mkdtemp(dir)) std::abort();
  kysim::BankOptions o;
  o.DataDir = std::string(dir) + "/data";
  o.PasswordIterations = 1;
  o.AccountingDate = "20260315";
  gBank = std::make_unique<kysim::Bank>(o);
  kysim::InstallOptions install;
  install.Home = std::string(dir) + "/home";
  gBank->WriteInstallation(install);
  gAppPath = install.Home + "/"; // the password block is made under its public key
  gBank->SeedTrades();
  for (const char* user : {"0001", "0002", "0003"}) {
    TKyXMLDoc answer(gBank->Handle(LoginRequest(user)));
    if (answer.GetChildNodeText("head", "succ_flag") != "0") std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string answer = gBank->Handle(std::string(reinterpret_cast<const char*>(aData), aSize));
  TKyXMLDoc doc(answer);
  const std::string succ = doc.GetChildNodeText("head", "succ_flag");
  if (succ.empty()) std::abort();
  const std::string code = ky::Trim(doc.GetChildNodeText("head", "tr_code"));
  if (succ == "0" && code != "200076" && doc.ChildNodeIsExists("head", "jnl_stat")) {
    const std::string stat = doc.GetChildNodeText("head", "jnl_stat");
    if (stat.size() != 1 || std::string("012359").find(stat[0]) == std::string::npos) std::abort();
  }
  return 0;
}
