// A trade submission whose answer is whatever a hostile server sends: the
// answer text replaces the request, its verdict, its table or the result
// file it names are taken in. The server's file service is absent, so a
// file answer ends at the download, after the file name has been judged.
#include "KyBankSimServer.h"
#include "KyEnvelope.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyXMLDoc.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex gAnswerLock;
std::string gAnswer;
std::string gHome;

void RemoveHome() {
  std::error_code ec;
  std::filesystem::remove_all(gHome, ec);
}

kysim::FrameServer* StartBank() {
  const std::string home =
      (std::filesystem::temp_directory_path() / ("ky_fuzz_answer_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(home);
  gHome = home;
  std::atexit(RemoveHome);
  ::setenv("KY_HOME", home.c_str(), 1);
  KyShareUnitLoad();
  kysim::ServerOptions options;
  options.FileRoot = home + "/files";
  options.TimeoutSeconds = 2;
  auto* server = new kysim::FrameServer(options, [](const std::string&) {
    std::lock_guard<std::mutex> lock(gAnswerLock);
    return gAnswer;
  });
  server->Start();
  gKySysConfig = new TKySysConfig();
  gKySysConfig->SetServerHost("127.0.0.1");
  gKySysConfig->SetTradePort(server->TradePort());
  gKySysConfig->SetFilePort(1); // nothing listens: downloads fail at once
  gKySysConfig->SetTimeout(2);
  gKySysConfig->SetCorpCode("C001");
  gKySysConfig->SetUserCode("U01");
  gKySysConfig->SetLogFlag("0000000");
  return server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  static kysim::FrameServer* server = StartBank();
  (void)server;
  {
    std::lock_guard<std::mutex> lock(gAnswerLock);
    gAnswer.assign(reinterpret_cast<const char*>(aData), aSize);
  }
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;
  if (KyInitXMLHead(doc, msg) != 0) std::abort();
  doc->UpdateChildNodeText("head", "tr_code", "200001");
  std::unique_ptr<TKyStrQuery> query;
  const int rc = KySubmitTrade(doc, query, msg, detail, nullptr, true, nullptr, nullptr);
  // A failure always says why; a success never carries a message.
  if ((rc == 0) != msg.empty()) std::abort();
  return 0;
}
