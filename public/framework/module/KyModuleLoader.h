// The module catalogue and the opening of functions from module packages.
//
// A module package is a ".so" in the program directory or in Plugin/ whose
// Qt plugin metadata holds an object "080403A8" with "InternalName" (it must
// contain the product short name "Vela", in any case, blanks around ignored)
// and "Comments" (the function numbers it serves, separated by "|"). The
// metadata is read from the file without loading it. The package exports
//   extern "C" int LoadModule(TModuleInfo* aModuleInfo, bool& aUnload);
// which docks the function's form into aModuleInfo->DockSheet (or shows it
// modally) and returns 0, or returns a negative value or sets aUnload when
// it opened nothing. A package, once loaded, stays loaded.
//
// Catalogue entries hold the package's handle (the address the package is
// mapped at) while a page of their function number is open, 0 otherwise.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <cstdint>
#include <string>
#include <vector>

// Rebuilds gModuleFileInfoList: the packages of the program directory, then
// those of Plugin/, each in file-name order; one entry per function number
// in the order the package lists them.
KY_EXPORT void KyLoadModuleFileInfoList();

// Whether the current user may open the function aTradeCode on this console
// (its attribute string against the console kind, the privilege flag and
// the user kind): 0, or -1 with the refusal in aErrMsg.
KY_EXPORT int KyCheckModuleAttrLimit(const std::string& aTradeCode, std::string& aErrMsg);

// True when opening aModuleCode/aModuleKey is settled without loading: its
// page is open (it becomes the active page), or the page limit is reached
// (the user is told).
KY_EXPORT bool KyCheckModuleIsLoaded(const std::string& aModuleCode, const std::string& aModuleKey);

// Opens the function aModuleInfo names in a new page of the page host.
// Takes the record: a page that opens owns it, and it is freed on every path
// that opens no page. 0 when the page opened, was already open, or the
// package opened nothing; -1 on a failure the user has been shown.
KY_EXPORT int KyLoadModule(TModuleInfo* aModuleInfo);

namespace ky {

// The most module pages open at once.
constexpr int kMaxModulePages = 300;

// What the catalogue makes of one file: the function numbers it serves, or
// why it is not a module package.
struct ModulePackageFile {
  std::string FileName;
  std::vector<std::string> ModuleCodes;
  std::string SkipReason; // empty for a module package
};

// Reads aFileName's catalogue entry from its metadata, without loading it.
KY_EXPORT ModulePackageFile ReadModulePackageFile(const std::string& aFileName);

// Every ".so" file the catalogue looks at, in catalogue order.
KY_EXPORT std::vector<ModulePackageFile> ScanModulePackageFiles();
// The same over the directories given, in that order, each in file-name
// order (support tools looking at a directory of their own choosing).
KY_EXPORT std::vector<ModulePackageFile> ScanModulePackageFiles(const std::vector<std::string>& aDirectories);

// The handle of the package whose image holds aAddress (0 when none).
KY_EXPORT std::intptr_t PackageHandleOf(const void* aAddress);

// A page of aModuleCode that used the package aPackageHandle has gone: the
// catalogue entry forgets the handle once no page of that function number is
// open, and the package's top-level widgets are freed once no open page
// uses the package.
KY_EXPORT void ModulePageGone(const std::string& aModuleCode, std::intptr_t aPackageHandle);

} // namespace ky
