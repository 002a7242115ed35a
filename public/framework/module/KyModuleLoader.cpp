/*
 * Finds module packages on disk, checks whether the user may open a function, and loads that
 * function into a new page of the current host. KyLoadModuleFileInfoList fills the catalogue from
 * the shared objects it finds. KyLoadModule first looks for an already open page and checks the
 * page limit and the attribute rules. It then loads the package, calls its LoadModule with a fresh
 * page's record, and keeps the page only if a form docked into it. ModulePageGone, called by the
 * host and here, clears a function's catalogued handle and frees a package's top-level windows
 * once no open page uses them.
 */
#include "KyModuleLoader.h"

#include "KyError.h"
#include "KyFormGlobals.h"
#include "KyLogApi.h"
#include "KyMessage.h"
#include "KyModuleHost.h"
#include "KyModuleLookup.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KySysPath.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <dlfcn.h>

#include <exception>
#include <memory>
#include <stdexcept>

namespace {

using LoadModuleEntry = int (*)(TModuleInfo*, bool&);

// The function number's catalogue entry: the first with that number.
TModuleFileInfo* CatalogueEntry(const std::string& aModuleCode) {
  for (TModuleFileInfo& entry : gModuleFileInfoList)
    if (entry.ModuleCode == aModuleCode) return &entry;
  return nullptr;
}

// How messages name a function: its name, or its number when it has none.
std::string Caption(const TModuleInfo& aModuleInfo) {
  return aModuleInfo.ModuleName.empty() ? aModuleInfo.ModuleCode : aModuleInfo.ModuleName;
}

// View variants ("586080V") open without the attribute check.
bool IsViewVariant(const std::string& aModuleCode) {
  // Index 6 is the seventh character: "586080V" has 'V' there and skips the check, while "586080"
  // is too short to qualify.
  return aModuleCode.size() >= 7 && (aModuleCode[6] == 'V' || aModuleCode[6] == 'v');
}

// The records of the module pages open now.
std::vector<const TModuleInfo*> OpenPageRecords() {
  std::vector<const TModuleInfo*> records;
  if (!gModuleDockControl) return records;
  for (int i = 0; i < gModuleDockControl->count(); ++i)
    if (auto* sheet = qobject_cast<ky::ModuleSheet*>(gModuleDockControl->widget(i)))
      if (sheet->ModuleInfo()) records.push_back(sheet->ModuleInfo());
  return records;
}

// The package an object's class comes from: where its virtual table lies.
std::intptr_t PackageOfClass(const QObject* aObject) {
  // Reads the object's first pointer as its virtual table and asks which loaded object file
  // contains that address.
  return ky::PackageHandleOf(*reinterpret_cast<const void* const*>(aObject));
}

// Frees the top-level widgets whose class the package aPackageHandle holds,
// from the last to the first. Freed once control is back in the event loop:
// one of them may be in the middle of a handler.
void ReleasePackageObjects(std::intptr_t aPackageHandle) {
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (PackageOfClass(*it) == aPackageHandle) (*it)->deleteLater();
}

// Takes a page that opened nothing out of the page control and frees it with
// its record and whatever the package put into it; the page that was active
// before becomes active again.
void DiscardSheet(ky::ModuleHost* aHost, QPointer<ky::ModuleSheet>& aSheet, QWidget* aActiveBefore) {
  // The guarded pointer is null when the page was never made or has already been deleted, and then
  // nothing is done.
  if (!aSheet) return;
  // The form first, while its page is still whole.
  if (TModuleInfo* record = aSheet->ModuleInfo()) delete record->FormHandle;
  QTabWidget* pages = aHost->PageControl();
  const int index = pages->indexOf(aSheet);
  if (index >= 0) {
    pages->removeTab(index);
    if (aActiveBefore && pages->indexOf(aActiveBefore) >= 0) pages->setCurrentWidget(aActiveBefore);
  }
  delete aSheet.data();
}

} // namespace

namespace ky {

std::vector<ModulePackageFile> ScanModulePackageFiles() {
  return ScanModulePackageFiles({AppPath(), KyGetPluginPath()});
}

std::vector<ModulePackageFile> ScanModulePackageFiles(const std::vector<std::string>& aDirectories) {
  std::vector<ModulePackageFile> files;
  for (const std::string& dir : aDirectories) {
    // Empty directory entries are skipped; within each directory files come in name order, hidden
    // ones included.
    if (dir.empty()) continue;
    const QFileInfoList found =
        QDir(Q(dir)).entryInfoList({QStringLiteral("*.so")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& info : found) files.push_back(ReadModulePackageFile(S(info.absoluteFilePath())));
  }
  return files;
}

std::intptr_t PackageHandleOf(const void* aAddress) {
  Dl_info info{};
  // Gives 0 for null or for an address outside every loaded object; otherwise it gives the base
  // address where that object is mapped, which serves as the package handle.
  if (!aAddress || !dladdr(aAddress, &info)) return 0;
  return reinterpret_cast<std::intptr_t>(info.dli_fbase);
}

void ModulePageGone(const std::string& aModuleCode, std::intptr_t aPackageHandle) {
  // Callers remove the page from the control first, so only the remaining pages' records are
  // counted here.
  const std::vector<const TModuleInfo*> open = OpenPageRecords();
  bool functionOpen = false, packageUsed = false;
  for (const TModuleInfo* record : open) {
    functionOpen = functionOpen || record->ModuleCode == aModuleCode;
    packageUsed = packageUsed || record->PackageHandle == aPackageHandle;
  }
  if (!functionOpen)
    if (TModuleFileInfo* entry = CatalogueEntry(aModuleCode)) entry->PackageHandle = 0;
  // A handle of 0, which PackageHandleOf returns on failure, frees nothing.
  if (aPackageHandle != 0 && !packageUsed) ReleasePackageObjects(aPackageHandle);
}

} // namespace ky

void KyLoadModuleFileInfoList() {
  // The catalogue is rebuilt from scratch, with one entry per function number per package and no
  // handle until loading. When a code appears in several packages, scan order is kept and lookup
  // takes the first.
  gModuleFileInfoList.clear();
  for (const ky::ModulePackageFile& file : ky::ScanModulePackageFiles())
    for (const std::string& code : file.ModuleCodes) gModuleFileInfoList.push_back({code, file.FileName, 0});
}

int KyCheckModuleAttrLimit(const std::string& aTradeCode, std::string& aErrMsg) {
  aErrMsg.clear();
  const std::string attribute = KyGetTradeAttribute(aTradeCode);
  if (attribute.empty()) {
    aErrMsg = "取交易属性出错！";
    return -1;
  }
  // Positions are 1-based, and a position past the end reads as '\0', which matches no rule. With
  // attribute "12", at(2) is '2' and at(3) is '\0'.
  auto at = [&attribute](std::size_t aPosition) { return attribute.size() >= aPosition ? attribute[aPosition - 1] : '\0'; };
  if (ky::IsBankConsole() ? at(2) == '1' : at(2) == '2') {
    aErrMsg = ky::IsBankConsole() ? "银行管理台无此交易权限！" : "企业管理台无此交易权限！";
    return -1;
  }
  // Without config the flag is empty and matches neither rule, so this check passes.
  const std::string privilege = gKySysConfig ? gKySysConfig->GetPrivilegeFlag() : std::string();
  if (gKySysParam && gKySysParam->GetPrivilegeCheck() == 1) {
    if (privilege == "1" && at(3) == '2') aErrMsg = "特权用户无此交易权限！";
    if (privilege == "0" && at(3) == '1') aErrMsg = "普通用户无此交易权限！";
    if (!aErrMsg.empty()) return -1;
  }
  const std::string kind = gKySysConfig ? gKySysConfig->GetUserKind() : std::string();
  if (gKySysParam && gKySysParam->GetUserKindCheck() == 1) {
    // The fourth position names the user kinds that are refused. For example, '3' refuses kinds 0
    // and 1, leaving only kind 2, and '1' leaves only kind 0.
    const char limit = at(4);
    if (kind == "0" && (limit == '2' || limit == '3')) aErrMsg = "录入员无此交易权限！";
    if (kind == "1" && (limit == '1' || limit == '3')) aErrMsg = "复核员无此交易权限！";
    if (kind == "2" && (limit == '1' || limit == '2')) aErrMsg = "审批员无此交易权限！";
    if (!aErrMsg.empty()) return -1;
  }
  return 0;
}

bool KyCheckModuleIsLoaded(const std::string& aModuleCode, const std::string& aModuleKey) {
  ky::ModuleHost* host = ky::ModuleHost::Current();
  if (!host) return false;
  for (int i = 0; i < host->PageCount(); ++i) {
    ky::ModuleSheet* sheet = host->Page(i);
    const TModuleInfo* record = sheet ? sheet->ModuleInfo() : nullptr;
    if (record && record->ModuleCode == aModuleCode && record->ModuleKey == aModuleKey) {
      // A page matching both code and key is brought forward, so no second page is opened.
      host->ShowPage(sheet);
      return true;
    }
  }
  if (host->PageCount() >= ky::kMaxModulePages) {
    KyMessageInformation(ky::Format("已加载组件数量已经达到系统设置上限(%s)，请先关闭一些暂时不用的业务窗口后重新再试！",
                                    std::to_string(ky::kMaxModulePages).c_str()));
    // Returning true at the limit makes KyLoadModule stop after the message, just as if the module
    // were already open.
    return true;
  }
  return false;
}

int KyLoadModule(TModuleInfo* aModuleInfo) {
  // Takes ownership at once, so every early return frees the record.
  std::unique_ptr<TModuleInfo> record(aModuleInfo);
  if (!record) return -1;
  if (KyCheckModuleIsLoaded(record->ModuleCode, record->ModuleKey)) return 0;

  const TModuleFileInfo* entry = CatalogueEntry(record->ModuleCode);
  if (!entry) {
    KyMessageInformation(ky::Format("组件【%s】对应的文件不存在！", Caption(*record).c_str()), true);
    return -1;
  }
  const std::string fileName = entry->FileName;
  // The first six characters form the trade code; a shorter code is used whole.
  const std::string tradeCode = record->ModuleCode.substr(0, 6);
  if (!IsViewVariant(record->ModuleCode)) {
    std::string refusal;
    if (KyCheckModuleAttrLimit(tradeCode, refusal) < 0) {
      KyMessageInformation(refusal);
      return -1;
    }
  }
  if (std::string name = KyGetModuleName(tradeCode); !name.empty()) record->ModuleName = name;
  const std::string caption = Caption(*record);
  const std::string moduleCode = record->ModuleCode;

  ky::ModuleHost* host = ky::ModuleHost::Current();
  QPointer<ky::ModuleSheet> sheet;
  // Kept so a discarded page can give the active tab back.
  QWidget* activeBefore = host ? host->PageControl()->currentWidget() : nullptr;
  try {
    if (!host) throw std::runtime_error("没有模块页面控件");
    // Never unloaded: QLibrary leaves the package mapped when it goes.
    QLibrary package(ky::Q(fileName));
    if (!package.load()) throw std::runtime_error(ky::S(package.errorString()));
    auto loadModule = reinterpret_cast<LoadModuleEntry>(package.resolve("LoadModule"));
    if (!loadModule) throw std::runtime_error(fileName + " 没有导出函数 LoadModule");
    const std::intptr_t handle = ky::PackageHandleOf(reinterpret_cast<const void*>(loadModule));

    record->PackageHandle = handle;
    // From here the page owns the record, and the local pointer is empty.
    sheet = host->NewSheet(std::move(record));
    bool unload = false;
    // The package builds its form from the page's record. A form derived from the module base
    // docks during its construction, inserting the page through the host.
    const int result = loadModule(sheet->ModuleInfo(), unload);

    const bool opened = result >= 0 && !unload;
    // The page counts only if it still exists, still holds its record and has been inserted into
    // the control.
    const bool docked = sheet && sheet->ModuleInfo() && host->PageControl()->indexOf(sheet) >= 0;
    if (opened && docked) {
      // Storing the handle in the catalogue marks the function as loaded from this package.
      if (TModuleFileInfo* catalogued = CatalogueEntry(moduleCode)) catalogued->PackageHandle = handle;
      host->ShowPage(sheet);
      KyWriteLog(ltSystem, ky::Format("组件【%s】加载成功", caption.c_str()));
      return 0;
    }
    // Opened nothing in the page (a refusal, or a form shown modally and
    // gone by now): the page goes with its record.
    DiscardSheet(host, sheet, activeBefore);
    if (opened) {
      KyWriteLog(ltSystem, ky::Format("组件【%s】加载成功", caption.c_str()));
    } else {
      // A refusal or failure frees the package's windows when no other open page uses it.
      ky::ModulePageGone(moduleCode, handle);
    }
    return 0;
  } catch (const std::exception& e) {
    // Also reached when the package fails to load before any page exists; the null guarded pointer
    // then makes the discard do nothing.
    DiscardSheet(host, sheet, activeBefore);
    KyMessageError(ky::Format("加载组件【%s】出错！", caption.c_str()), e.what());
    return -1;
  }
}
