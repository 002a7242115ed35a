// What a trade submission needs from the screen that submits it: the grid
// that shows the tabular answer and the form whose screen data travels with
// the trade. The framework's grids and forms implement these; the core never
// sees a widget. The progress window is IKyProgress (KyProgress.h).
#pragma once

#include "KyExport.h"

#include <string>

class TKyStrQuery;

// A grid that shows a string table.
class KY_EXPORT IKyDataGrid {
public:
  virtual ~IKyDataGrid() = default;
  // Loads the grid from aQuery; aGridOption is the caller's choice passed
  // through (clear the grid first). 0, or a negative value with aErrMsg set.
  virtual int LoadFromQuery(TKyStrQuery& aQuery, bool aGridOption, std::string& aErrMsg) = 0;
};

// A form whose screen data is saved so that the users who later check,
// approve or undo the trade see the screen it was entered on.
class KY_EXPORT IKyFormData {
public:
  virtual ~IKyFormData() = default;
  // Saves the form's data as the file aFileName (a plain name ending in
  // ".xml") in the temporary directory. 0, or a negative value with aErrMsg set.
  virtual int SaveFormDataToXML(const std::string& aFileName, std::string& aErrMsg) = 0;
};
