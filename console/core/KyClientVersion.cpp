#include "KyClientVersion.h"
