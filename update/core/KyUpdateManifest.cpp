#include "KyUpdateManifest.h"
