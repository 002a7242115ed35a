#include "KyUpdateFiles.h"
