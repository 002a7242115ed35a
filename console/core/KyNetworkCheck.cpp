#include "KyNetworkCheck.h"
