#include "KyFormOrganSelect.h"

#include "KyMessage.h"

int KyLoadOrganSelect(TOrgSelectInfo&, bool, bool) {
  KyMessageError("加载机构信息选择窗体出错！", "机构选择窗体不可用");
  return -1;
}

int KyLoadOrganSelect(TRzEdit*, bool, bool) {
  KyMessageError("加载机构信息选择窗体出错！", "机构选择窗体不可用");
  return -1;
}
