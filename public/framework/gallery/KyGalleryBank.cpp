/*
 * Runs a simulated bank for the gallery in a temporary directory. The constructor starts a frame
 * server in front of the bank, writes an installation that points at the server's ports, sets
 * KY_HOME to that installation, and loads the share unit and system configuration. The destructor
 * undoes these steps in reverse. LogIn sends the login trade with the encrypted password, then
 * loads the public codes from the archive the bank prepares.
 */
#include "KyGalleryBank.h"

#include "KyArchive.h"
#include "KyBankSim.h"
#include "KyBankSimServer.h"
#include "KyEncryption.h"
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KyMessage.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KySysPath.h"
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
  // mkdtemp replaces the XXXXXX in place in pattern's buffer. A failure throws out of the
  // constructor.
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
  // Each request goes to aWatch first, when it is set, then to the bank. The raw bank pointer
  // stays valid because the destructor stops and resets the server before it resets the bank.
  FServer = std::make_unique<kysim::FrameServer>(server, [handler, aWatch](const std::string& aRequest) {
    if (aWatch) aWatch(aRequest);
    return handler->Handle(aRequest);
  });
  FServer->Start();
  kysim::InstallOptions install;
  install.Home = (FRoot / "home").string();
  install.TradePort = FServer->TradePort();
  install.FilePort = FServer->FilePort();
  // The installation is written only after Start, since the trade and file ports are known only
  // then.
  FBank->WriteInstallation(install);
  ::setenv("KY_HOME", install.Home.c_str(), 1);
  // KY_HOME is set before this line, so the share unit and KySysInit read the simulated
  // installation.
  KyShareUnitLoad();
  std::string error;
  if (KySysInit(error) != 0) Raise(error);
  InstallMessageHooks();
}

GalleryBank::~GalleryBank() {
  // The server is stopped first so no request reaches the bank while it is being destroyed.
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
    // The password is transformed by the user's rule, then RSA-encrypted into the block sent as
    // passwd. Either failure raises its reason.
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
    LoadPubCodes(aUser);
  });
}

// The public codes and system parameters as the console's login takes them:
// the "dict" member of the archive the bank prepares for the user at login,
// fetched through the file service.
void GalleryBank::LoadPubCodes(const std::string& aUser) {
  const std::string temp = KyGetTempPath();
  const std::string archive = temp + aUser + ".tar.gz";
  const std::string tar = temp + aUser + ".tar";
  const std::string dir = temp + aUser + ".data/";
  std::string error;
  if (KyRecvFile(KyGetRemotePath() + aUser + ".tar.gz", archive, error) != 0) Raise(error);
  // The chain stops at the first step that fails. The cleanup below runs either way, before any
  // raise.
  const bool unpacked = KyUnGZipFile(archive, temp) && KyCreateDirectory(dir) && KyUnTarFile(tar, dir) &&
                        gKyPubCodeQuery->LoadFromFile(dir + "dict", 0, 0) == 0;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::remove(archive, ec);
  fs::remove(tar, ec);
  if (!unpacked) Raise("不能读取用户" + aUser + "的公共代码");
  // Parameters are refreshed only after the codes loaded successfully.
  gKySysParam->Refresh(gKyPubCodeQuery);
}

} // namespace ky
