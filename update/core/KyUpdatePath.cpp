#include "KyUpdatePath.h"
