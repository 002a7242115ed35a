/*
 * Builds and submits trade "200704" for aCorpNo, then refills aCombo with the answer's bank codes,
 * each named by public code type "198", and stores the answer's transfer channel in the
 * configuration. Any failure while building the request or submitting it returns -1 before aCombo
 * is touched.
 */
#include "KyOtherBankAuth.h"

#include "KyEnvelope.h"
#include "KyModuleLookup.h"
#include "KyRefTables.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyXMLDoc.h"
#include "RzComboBox.h"

#include <exception>
#include <memory>

int KyLoadOtherBankAuthBankList(const std::string& aCorpNo, TRzComboBox& aCombo, std::string& aErrorText,
                                std::string& aErrorDetail) {
  aErrorText.clear();
  aErrorDetail.clear();
  std::unique_ptr<TKyXMLDoc> request;
  std::unique_ptr<TKyStrQuery> answer;
  try {
    std::string error;
    if (KyInitXMLHead(request, error) != 0) {
      aErrorText = "初始化报文头出错！";
      aErrorDetail = error;
      return -1;
    }
    request->UpdateChildNodeText("head", "tr_code", "200704");
    request->AppendChildNode("body", "vela_corp_no", aCorpNo);
  } catch (const std::exception& e) {
    aErrorText = "初始化报文头出错！";
    aErrorDetail = e.what();
    return -1;
  }
  // A failed submission returns here, before ClearItems, so the combo box keeps its previous items
  // and values.
  if (KySubmitTrade(request, answer, aErrorText, aErrorDetail, nullptr, false, nullptr, nullptr) != 0) return -1;

  aCombo.ClearItems();
  if (aCombo.ItemShowAll()) aCombo.AddAllItem();
  // A missing field reads as "": no channel, no banks.
  if (answer && answer->RecordCount() > 0) {
    if (gKySysConfig) gKySysConfig->SetTransChannel(answer->GetFieldValue("trans_channel", 1));
    for (const std::string& code : ky::SplitBankCodeList(answer->GetFieldValue("bank_code_list", 1)))
      aCombo.AddCodeItem(QString::fromStdString(code), QString::fromStdString(KyGetPubCodeText("198", code)));
  }
  // When ItemShowAll is set, the first entry is the "all" entry.
  if (aCombo.count() > 0) aCombo.setCurrentIndex(0);
  return 0;
}
