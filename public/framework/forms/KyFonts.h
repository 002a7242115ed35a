// The fonts of the forms.
#pragma once

#include "KyExport.h"

#include <QFont>

namespace ky {

// "宋体" 9 points, with the CJK fonts of the machine behind it: the font of
// every form and dialog.
KY_EXPORT QFont DialogFont();

} // namespace ky
