// Services of the form base that other units of the framework provide: the
// form settings and the form data (KyInitFormSet, KyInitFormPubCode,
// KySaveFormDataToXML) and the flow view of a trade (KyLoadFlowInfoView).
//
// The form base calls them by these names. Until the units that implement
// them are part of the library, the definitions in KyFormSeams.cpp stand in:
// they are weak symbols, so the real unit's definitions replace them at link
// time without any change here. The stand-ins change nothing on the form and
// report what they cannot do; they never pretend to have done it.
#pragma once

#include "KyGlobalVariable.h"

#include <string>

class QWidget;

// Lays aForm out from the central form-settings document.
void KyInitFormSet(QWidget* aForm);
// Fills every code list of aForm from the public code table.
void KyInitFormPubCode(QWidget* aForm);
// Writes the contents of aForm's input controls and grids as the file
// aFileName (".xml" appended unless present) in the temporary directory.
// 0, or -1 with aErrMsg.
int KySaveFormDataToXML(QWidget* aForm, const std::string& aFileName, std::string& aErrMsg);
// Shows the flow records of the trade aSerialInfo. 0 once the view was shown,
// -1 when it could not be loaded.
int KyLoadFlowInfoView(const TTradeSerialInfo& aSerialInfo);
