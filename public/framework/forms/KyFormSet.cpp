#include "KyFormSet.h"

void KyInitFormSet(QWidget*) {
  // No form-settings document is applied yet: the form keeps its built layout.
}

void KyInitFormPubCode(QWidget*) {
  // Code lists keep the entries the form gave them.
}

int KySaveFormDataToXML(QWidget*, const std::string&, std::string& aErrMsg) {
  aErrMsg = "界面数据保存功能不可用";
  return -1;
}
