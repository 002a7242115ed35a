// kyctl xml FILE PATH NODE: prints the text of one element of an XML file (an
// answer, the configuration, a manifest), addressed as the system addresses
// it: PATH below the root ("" for the root itself), then the child NODE.
#include "KyError.h"
#include "KyXMLDoc.h"
#include "KyctlCommands.h"

#include <cstdio>

namespace kyctl {

int RunXml(const Args& aArgs) {
  if (aArgs.size() != 3) return Usage({"xml", "FILE PATH NODE", RunXml});
  try {
    TKyXMLDoc doc;
    doc.LoadFromFile(aArgs[0]);
    if (!doc.ChildNodeIsExists(aArgs[1], aArgs[2])) {
      std::fprintf(stderr, "节点不存在：%s/%s\n", aArgs[1].c_str(), aArgs[2].c_str());
      return 3;
    }
    std::printf("%s\n", doc.GetChildNodeText(aArgs[1], aArgs[2]).c_str());
    return 0;
  } catch (const ky::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

} // namespace kyctl
