#include "KyDownloadManifest.h"
