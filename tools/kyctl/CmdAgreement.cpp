// kyctl agreement NAME [TITLE]: the service agreement NAME as the agreement
// dialog shows it — "ClientData/NAME.gz" downloaded from the bank's file
// service with the installation's configuration, decompressed in its
// temporary directory (and deleted there again), and its text (GB18030
// plain text or RTF) printed as plain UTF-8 text. TITLE names it in the
// messages (default: NAME).
#include "KyShareUnit.h"
#include "KyText.h"
#include "KyctlCommands.h"

#ifdef KY_KYCTL_MODULES
#include "KyAgreementFile.h"
#endif

#include <cstdio>
#include <exception>
#include <string>

namespace kyctl {

namespace {

int Failed(const std::string& aMessage, const std::string& aDetail = "") {
  std::fprintf(stderr, "%s\n", aMessage.c_str());
  if (!ky::Trim(aDetail).empty()) std::fprintf(stderr, "%s\n", aDetail.c_str());
  return 1;
}

} // namespace

int RunAgreement(const Args& aArgs) {
  if (aArgs.empty() || aArgs.size() > 2) return Usage("agreement");
#ifndef KY_KYCTL_MODULES
  // The agreement's reader is part of the framework, which this build of
  // the library leaves out.
  return Failed("kyctl agreement: this build has no agreement reader");
#else
  const std::string& name = aArgs[0];
  const std::string title = aArgs.size() > 1 ? aArgs[1] : name;
  KyShareUnitLoad();
  struct Unload {
    ~Unload() { KyShareUnitUnload(); }
  } unload;
  UseInstallation();
  std::string message, detail;
  if (KySysInit(message) != 0) return Failed(message);
  std::string local;
  if (ky::FetchAgreementFile(title, name, local, message, detail) != 0) return Failed(message, detail);
  // Read once and deleted, as the dialog does.
  try {
    const std::string text = ky::TakeAgreementText(local).PlainText();
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
  } catch (const std::exception& e) {
    return Failed(e.what());
  }
  return 0;
#endif
}

} // namespace kyctl
