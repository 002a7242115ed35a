#include "KyRegistry.h"
