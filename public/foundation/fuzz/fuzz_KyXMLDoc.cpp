// Outside XML reaches the document two ways: as text from the wire and as
// bytes from a file. Whatever is accepted must serialise to markup that loads
// again to the same markup, and the usual reads and edits must hold up.
#include "KyError.h"
#include "KyXMLDoc.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Exercise(TKyXMLDoc& aDoc) {
  const std::string markup = aDoc.GetXMLText();
  TKyXMLDoc again;
  try {
    again.LoadFromString(markup);
  } catch (const ky::Error&) {
    std::abort(); // the document wrote something it cannot read back
  }
  if (again.GetXMLText() != markup) std::abort();

  aDoc.GetChildNodeText("head", "ret_code");
  aDoc.GetChildNodeCount("");
  aDoc.GetAttrNodeText("", "head", "sign");
  // Walk the whole tree with the cursor, depth first, bounded.
  int steps = 0;
  while (aDoc.CurrentNode() && ++steps < 2000) {
    if (aDoc.GoChildNode()) continue;
    while (!aDoc.GetNextNode()) {
      if (aDoc.CurrentNode() == aDoc.RootNode()) break;
      aDoc.GetParentNode();
    }
    if (aDoc.CurrentNode() == aDoc.RootNode()) break;
  }
  aDoc.GetNextChildNode();
  aDoc.AppendChildNode("head", "ret_code", "0");
  aDoc.DeleteChildNode(0);
  aDoc.Clear();
  aDoc.AppendChildNode("a/b", "c", "1");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string bytes(reinterpret_cast<const char*>(aData), aSize);
  TKyXMLDoc doc;
  try {
    doc.LoadFromString(bytes);
    Exercise(doc);
  } catch (const ky::Error&) {
  }
  try {
    doc.LoadFromString(ky::DecodeXMLBytes(bytes));
    Exercise(doc);
  } catch (const ky::Error&) {
  }
  return 0;
}
