/*
 * Defines the process-wide configuration objects, form settings and reference tables, and the
 * steps that create and free them. KyShareUnitLoad makes the form settings document and eleven
 * empty tables; KySysInit adds the configuration, user settings and parameter objects and loads
 * the configuration and the encrypted form settings. Every creation checks for null first, so
 * repeated calls keep existing objects, and unloading frees in reverse and nulls each pointer.
 */
#include "KyShareUnit.h"

#include "KyError.h"
#include "KyPubFunction.h"
#include "KySettingsFile.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KySysPath.h"
#include "KyUserConfig.h"
#include "KyXMLDoc.h"
#include "KyFileIO.h"

#include <array>

// Null until KySysInit creates them; gKyFormSet is also created by KyShareUnitLoad, whichever runs
// first.
TKySysConfig* gKySysConfig = nullptr;
TKyUserConfig* gKyUserConfig = nullptr;
TKySysParam* gKySysParam = nullptr;
TKyXMLDoc* gKyFormSet = nullptr;

TKyStrQuery* gKyPubCodeQuery = nullptr;
TKyStrQuery* gKyTradeCodeQuery = nullptr;
TKyStrQuery* gKyUserPopedomQuery = nullptr;
TKyStrQuery* gKyCorpAccount = nullptr;
TKyStrQuery* gKyCorpRelation = nullptr;
TKyStrQuery* gKyOftenAccount = nullptr;
TKyStrQuery* gKyPartnerAccount = nullptr;
TKyStrQuery* gKyUserAuthAccount = nullptr;
TKyStrQuery* gKyUserAccountBook = nullptr;
TKyStrQuery* gKyCorpOtherBankAccount = nullptr;
TKyStrQuery* gKyUserOtherBankAccount = nullptr;

TModuleFileInfoList gModuleFileInfoList;

std::mutex gLogCriticalSection;

namespace {

// The reference tables in the order they are created; freed in reverse.
const std::array<TKyStrQuery**, 11> kReferenceTables = {
    &gKyPubCodeQuery,    &gKyTradeCodeQuery,  &gKyUserPopedomQuery,     &gKyCorpAccount,
    &gKyCorpRelation,    &gKyOftenAccount,    &gKyPartnerAccount,       &gKyUserAuthAccount,
    &gKyUserAccountBook, &gKyCorpOtherBankAccount, &gKyUserOtherBankAccount,
};

// Nulling after delete lets a later load recreate the object and makes a second unload harmless.
template <class T> void FreeAndNil(T*& aObject) {
  delete aObject;
  aObject = nullptr;
}

} // namespace

void KyShareUnitLoad() {
  gAppPath = ky::ProgramDirectory();
  if (!gKyFormSet) gKyFormSet = new TKyXMLDoc();
  for (TKyStrQuery** table : kReferenceTables)
    if (!*table) *table = new TKyStrQuery();
}

void KyShareUnitUnload() {
  for (auto it = kReferenceTables.rbegin(); it != kReferenceTables.rend(); ++it) FreeAndNil(**it);
  FreeAndNil(gKyFormSet);
  FreeAndNil(gKySysParam);
  FreeAndNil(gKyUserConfig);
  FreeAndNil(gKySysConfig);
  gModuleFileInfoList.clear();
}

int KySysInit(std::string& aErrorMessage) {
  aErrorMessage.clear();
  KySetLocalInfo();
  if (!gKySysConfig) gKySysConfig = new TKySysConfig();
  // A configuration that fails to load stops here, before the other objects are created, with
  // LoadFromFile's message.
  if (gKySysConfig->LoadFromFile(aErrorMessage) != 0) return -1;
  if (!gKyUserConfig) gKyUserConfig = new TKyUserConfig();
  if (!gKySysParam) gKySysParam = new TKySysParam();
  if (!gKyFormSet) gKyFormSet = new TKyXMLDoc();
  // The form settings file must exist and decrypt: a missing file is raised, a failed decryption
  // returns -1 with its own message. User settings and parameters are only created, not loaded.
  return ky::ServiceCall(aErrorMessage, "加载界面配置数据出错！错误原因：%s", [&] {
    const std::string formSetFile = KyGetConfigPath() + "KyFormSet.xml";
    if (!ky::FileExists(formSetFile)) ky::Raise(ky::Format("文件%s不存在！", formSetFile.c_str()));
    if (!ky::LoadEncryptedDocument(*gKyFormSet, formSetFile)) {
      aErrorMessage = "界面配置文件解密出错！";
      return -1;
    }
    return 0;
  });
}
