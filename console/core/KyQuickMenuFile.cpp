/*
 * Turns the decrypted quick-menu text into groups. ReadQuickMenuFile decrypts the file with
 * ReadEncryptedXmlFile, reports a missing file itself, and hands the text to ParseQuickMenu.
 * ParseQuickMenu fills a local vector and moves it into aGroups only at the end, so any failure
 * raised inside ServiceCall leaves aGroups empty.
 */
#include "KyQuickMenuFile.h"

#include "KyEncryptedXmlFile.h"
#include "KyError.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyXMLDoc.h"

namespace ky {

std::string QuickMenuFileName() { return KyGetConfigPath() + "KyQuickMenu.xml"; }

int ParseQuickMenu(const std::string& aXml, std::vector<QuickMenuGroup>& aGroups, std::string& aErrMsg) {
  aGroups.clear();
  return ServiceCall(aErrMsg, [&] {
    // Blank text would give the document an empty root of its own making.
    if (TrimView(aXml).empty()) Raise("文件内容为空");
    TKyXMLDoc doc("", "KyQuickMenu");
    doc.LoadFromString(aXml);
    std::vector<QuickMenuGroup> groups;
    // Elements the console does not know are passed over, at both levels.
    for (const TKyXMLNode node : doc.RootNode().children()) {
      if (!IsElementNamed(node, "Group")) continue;
      QuickMenuGroup group{node.attribute("GroupCode").value(), node.attribute("GroupName").value(), {}};
      for (const TKyXMLNode child : node.children())
        if (IsElementNamed(child, "Trade")) group.TradeCodes.push_back(child.attribute("TradeCode").value());
      groups.push_back(std::move(group));
    }
    aGroups = std::move(groups);
  });
}

int ReadQuickMenuFile(const std::string& aFileName, std::vector<QuickMenuGroup>& aGroups, std::string& aErrMsg) {
  aGroups.clear();
  std::string text;
  bool found = false;
  // A failed read returns -1 with the reason ReadEncryptedXmlFile put in aErrMsg; a read that
  // succeeds with found false means the file is absent, which is also refused.
  if (ReadEncryptedXmlFile(aFileName, text, found, aErrMsg) != 0) return -1;
  if (!found) {
    aErrMsg = Format("文件%s不存在", aFileName.c_str());
    return -1;
  }
  return ParseQuickMenu(text, aGroups, aErrMsg);
}

} // namespace ky
