#include "KyFormFlowInfoView.h"

#include "KyMessage.h"

int KyLoadFlowInfoView(const TTradeSerialInfo&) {
  KyMessageError("加载流程流转记录窗体出错！", "流程流转记录窗体不可用");
  return -1;
}
