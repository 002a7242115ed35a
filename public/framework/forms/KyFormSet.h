// The form settings and the form data: laying a form out from the central
// form-settings document, filling its code lists from the public codes,
// writing the contents of its inputs as a form-data file and putting such a
// file back into a form of the same class, and the enciphered copies of its
// input values.
//
// Components are found by name, so a settings entry or a saved file fits
// every instance of the form class.
#pragma once

#include "KyExport.h"

#include <string>

class QWidget;

// Lays aForm out from gKyFormSet (its element named by the form's key, the
// form's name up to the first "_"). Failures are shown ("加载界面配置信息出错！");
// what was applied before the failing component stays.
KY_EXPORT void KyInitFormSet(QWidget* aForm);

// Fills every code list of aForm whose code type is set from the public
// code table.
KY_EXPORT void KyInitFormPubCode(QWidget* aForm);

// Writes the contents of aForm's input controls and grids as the file
// aFileName in the temporary directory; ".xml" is appended to aFileName
// unless present. A name that is not a plain file name is refused. With
// aProcessMessages the application processes its pending events after each
// component and grid row; a form closed meanwhile ends the save with an
// error. 0, or -1 with aErrorText.
KY_EXPORT int KySaveFormDataToXML(QWidget* aForm, std::string& aFileName, std::string& aErrorText,
                                  bool aProcessMessages);
// The same without processing events, for callers whose name stays as given.
KY_EXPORT int KySaveFormDataToXML(QWidget* aForm, const std::string& aFileName, std::string& aErrorText);

// Puts the form-data file aFileName (".xml" appended unless present) of the
// temporary directory back into aForm, leaving the components named in
// aSkipNames ("|"-separated) untouched. A file not in the temporary
// directory is first fetched from the corporation's directory of the file
// service (as the submission uploaded it, gzip-compressed). The file is
// deleted afterwards in every case. With aShowProgress the progress window
// is shown, over aForm with aProgressInForm, else over the main window.
// 0, or -1 with aErrorText.
KY_EXPORT int KyLoadFormDataFromXML(QWidget* aForm, const std::string& aFileName, std::string& aErrorText,
                                    const std::string& aSkipNames = "", bool aShowProgress = false,
                                    bool aProgressInForm = false);

// Stores enciphered copies of every input control's value and text in the
// control itself. False (the error shown) when a value cannot be enciphered.
KY_EXPORT bool KyEncryptFormData(QWidget* aForm);
