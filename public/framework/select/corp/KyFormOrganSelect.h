// The organ selection dialog. Not built yet: its loaders report that it is
// not available.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

class TRzEdit;

// The chosen organs into aInfo (OrgCode "/", OrgName ";", OrgGrade "/");
// aGradeLimit asks for the user's organ and those below it only. 0 when the
// user confirmed a choice, -1 otherwise.
KY_EXPORT int KyLoadOrganSelect(TOrgSelectInfo& aInfo, bool aMultiple, bool aGradeLimit);
// The same into a text field of the caller (a fresh record, grade editable):
// hidden code := OrgCode, text := OrgName.
KY_EXPORT int KyLoadOrganSelect(TRzEdit* aField, bool aMultiple, bool aGradeLimit);
