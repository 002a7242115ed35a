// The banks whose accounts the corporation may use through this bank
// (trade "200704"): asked of the server and put into a combo box, each bank
// named by its public code of type "198". The answer also gives the
// corporation's transfer channel, kept in the configuration.
#pragma once

#include "KyExport.h"

#include <string>

class TRzComboBox;

// Sends "200704" with body vela_corp_no = aCorpNo (no grid, form or
// progress window). On success the combo box's items and values are
// replaced: its ItemAllText first (empty value) when ItemShowAll is set, then
// one entry per code of the first row's "bank_code_list" (cut at "/"), text
// the code's name (code + ItemSplit + name with ItemShowCode), value the
// code; the first row's "trans_channel" becomes the configuration's
// TransChannel; the first entry is selected. 0, or -1 with aErrorText and
// aErrorDetail ("初始化报文头出错！" when no request could be made, else the
// submission's texts) and the combo box untouched.
KY_EXPORT int KyLoadOtherBankAuthBankList(const std::string& aCorpNo, TRzComboBox& aCombo, std::string& aErrorText,
                                          std::string& aErrorDetail);
