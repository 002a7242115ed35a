// formdata show FILE: the elements of a form-data file (root "KyForm"), one
// per saved control with its attributes, and below it the control's items,
// tree nodes or grid rows, indented.
#include "KyError.h"
#include "KyXMLDoc.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kyctl {

namespace {

void Print(TKyXMLNode aNode, int aDepth) {
  std::string line(size_t(aDepth) * 2, ' ');
  line += aNode.name();
  for (pugi::xml_attribute a : aNode.attributes()) {
    line += ' ';
    line += a.name();
    line += "=\"";
    line += a.value();
    line += '"';
  }
  std::printf("%s\n", line.c_str());
  for (TKyXMLNode child : aNode.children())
    if (child.type() == pugi::node_element) Print(child, aDepth + 1);
}

} // namespace

int RunFormData(const Args& aArgs) {
  static const Command self{"formdata", "show FILE", RunFormData};
  if (aArgs.size() != 2 || aArgs[0] != "show") return Usage(self);
  try {
    TKyXMLDoc doc;
    if (doc.LoadFromFile(aArgs[1]) != 0 || !doc.RootNode() || std::strcmp(doc.RootNode().name(), "KyForm") != 0) {
      std::fprintf(stderr, "%s\n", ky::Format("不是界面数据文件：%s", aArgs[1].c_str()).c_str());
      return 1;
    }
    for (TKyXMLNode control : doc.RootNode().children())
      if (control.type() == pugi::node_element) Print(control, 0);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

} // namespace kyctl
