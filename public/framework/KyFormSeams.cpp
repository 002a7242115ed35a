#include "KyFormSeams.h"

#include "KyMessage.h"

// Weak stand-ins (see the header): the real units define the same functions.

__attribute__((weak)) void KyInitFormSet(QWidget*) {
  // No form-settings document is applied: the form keeps its built layout.
}

__attribute__((weak)) void KyInitFormPubCode(QWidget*) {
  // Code lists keep the entries the form gave them.
}

__attribute__((weak)) int KySaveFormDataToXML(QWidget*, const std::string&, std::string& aErrMsg) {
  aErrMsg = "界面数据保存功能不可用";
  return -1;
}

__attribute__((weak)) int KyLoadFlowInfoView(const TTradeSerialInfo&) {
  KyMessageError("加载流程流转记录窗体出错！", "流程流转记录窗体不可用");
  return -1;
}
