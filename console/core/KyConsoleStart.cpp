#include "KyConsoleStart.h"
