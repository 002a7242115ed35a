// The progress window as the core sees it. Long loads report once per record;
// the framework's progress window implements this, tests drive it directly.
#pragma once

#include "KyExport.h"

#include <string>

class KY_EXPORT IKyProgress {
public:
  virtual ~IKyProgress() = default;
  // Shows aMessage and advances the bar by aStep. aCancel comes back true when
  // the user pressed Cancel. Returns 0, or a negative value with aErrMsg set.
  virtual int Update(const std::string& aMessage, bool& aCancel, std::string& aErrMsg, int aStep) = 0;
};
