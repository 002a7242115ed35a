#include "KyGalleryBank.h"

#include "KyBankSim.h"
#include "KyBankSimServer.h"
#include "KyEncryption.h"
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyMessage.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyUserEncryptRule.h"
#include "KyXMLDoc.h"

#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ky {

namespace {

constexpr char kPassword[] = "Ky123456"; // the seeded users' password

} // namespace

GalleryBank::GalleryBank(std::function<void(const std::string&)> aWatch) {
  std::string pattern = (fs::temp_directory_path() / "kygallery_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) Raise("不能创建模拟银行的临时目录");
  FRoot = pattern;
  kysim::BankOptions bank;
  bank.DataDir = (FRoot / "bank").string();
  bank.PasswordIterations = 1000;
  FBank = std::make_unique<kysim::Bank>(bank);
  kysim::ServerOptions server;
  server.FileRoot = FBank->FileRoot();
  server.TimeoutSeconds = 10;
  kysim::Bank* handler = FBank.get();
  FServer = std::make_unique<kysim::FrameServer>(server, [handler, aWatch](const std::string& aRequest) {
    if (aWatch) aWatch(aRequest);
    return handler->Handle(aRequest);
  });
  FServer->Start();
  kysim::InstallOptions install;
  install.Home = (FRoot / "home").string();
  install.TradePort = FServer->TradePort();
  install.FilePort = FServer->FilePort();
  FBank->WriteInstallation(install);
  ::setenv("KY_HOME", install.Home.c_str(), 1);
  KyShareUnitLoad();
  std::string error;
  if (KySysInit(error) != 0) Raise(error);
  InstallMessageHooks();
}

GalleryBank::~GalleryBank() {
  FServer->Stop();
  FServer.reset();
  FBank.reset();
  KyShareUnitUnload();
  ::unsetenv("KY_HOME");
  std::error_code ec;
  fs::remove_all(FRoot, ec);
}

int GalleryBank::LogIn(const std::string& aUser, std::string& aErrMsg) {
  return ServiceCall(aErrMsg, [&] {
    std::string transformed, reason, block;
    if (!UserPassTransform(aUser, kPassword, transformed, reason)) Raise(reason);
    if (!KyRSAEncryptString(transformed, block, &reason)) Raise(reason);
    gKySysConfig->SetCorpCode(kysim::seed::kCorpA);
    gKySysConfig->SetUserCode(aUser);
    std::unique_ptr<TKyXMLDoc> doc;
    std::string message, detail;
    if (KyInitXMLHead(doc, message) != 0) Raise(message);
    doc->UpdateChildNodeText("head", "tr_code", "190001");
    doc->AppendChildNode("body", "passwd", block);
    if (KySubmitTrade(doc, message, detail) != 0) Raise(message + " " + detail);
  });
}

} // namespace ky
