// The quick menu KyQuickMenu.xml of the configuration directory: groups of
// functions the bank deploys for one tab of the console, encrypted with the
// file cipher.
//
//   <KyQuickMenu>
//     <Group GroupCode="Q1" GroupName="常用交易">
//       <Trade TradeCode="586101"/>
//     </Group>
//   </KyQuickMenu>
#pragma once

#include <string>
#include <vector>

namespace ky {

struct QuickMenuGroup {
  std::string GroupCode;
  std::string GroupName;
  std::vector<std::string> TradeCodes; // in file order
};

// KyGetConfigPath() + "KyQuickMenu.xml".
std::string QuickMenuFileName();

// The plain XML text (the groups under the document element, whatever its
// name): 0, or -1 with the reason.
int ParseQuickMenu(const std::string& aXml, std::vector<QuickMenuGroup>& aGroups, std::string& aErrMsg);

// Reads and decrypts aFileName: 0, or -1 with the reason (missing,
// undecryptable or not the quick menu's XML).
int ReadQuickMenuFile(const std::string& aFileName, std::vector<QuickMenuGroup>& aGroups, std::string& aErrMsg);

} // namespace ky
