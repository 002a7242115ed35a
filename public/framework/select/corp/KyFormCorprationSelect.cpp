#include "KyFormCorprationSelect.h"

#include "KyMessage.h"

int KyLoadCorprationSelect(std::string&, std::string&, std::string&, std::string&, std::string&, bool) {
  KyMessageError("加载企业信息选择窗体出错！", "企业选择窗体不可用");
  return -1;
}

int KyLoadCorprationSelect(TRzEdit*, bool) {
  KyMessageError("加载企业信息选择窗体出错！", "企业选择窗体不可用");
  return -1;
}
