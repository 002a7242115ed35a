#include "KyLoginData.h"
