#include "KyReleasePack.h"
