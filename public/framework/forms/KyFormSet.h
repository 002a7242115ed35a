// The form settings and the form data: laying a form out from the central
// form-settings document, filling its code lists from the public codes, and
// writing the contents of its inputs as a form-data file.
//
// Not built yet: until they are, the functions change nothing on the form
// and say what they cannot do; they never pretend to have done it.
#pragma once

#include "KyExport.h"

#include <string>

class QWidget;

// Lays aForm out from the central form-settings document.
KY_EXPORT void KyInitFormSet(QWidget* aForm);
// Fills every code list of aForm from the public code table.
KY_EXPORT void KyInitFormPubCode(QWidget* aForm);
// Writes the contents of aForm's input controls and grids as the file
// aFileName (".xml" appended unless present) in the temporary directory.
// 0, or -1 with aErrMsg.
KY_EXPORT int KySaveFormDataToXML(QWidget* aForm, const std::string& aFileName, std::string& aErrMsg);
