#include "KyUpdateLog.h"
