// The corporation selection dialog. Not built yet: its loaders report that it
// is not available.
#pragma once

#include "KyExport.h"

#include <string>

class TRzEdit;

// The chosen corporations' codes ("/"), names (";"), organ codes ("/"),
// organ names (";") and core-customer numbers ("/"). 0 when the user
// confirmed a choice, -1 otherwise.
KY_EXPORT int KyLoadCorprationSelect(std::string& aCorpCode, std::string& aCorpName, std::string& aOrgCode,
                                     std::string& aOrgName, std::string& aHostCustNo, bool aMultiple);
// The same into a text field of the caller: hidden code := the codes, text :=
// the names.
KY_EXPORT int KyLoadCorprationSelect(TRzEdit* aField, bool aMultiple);
