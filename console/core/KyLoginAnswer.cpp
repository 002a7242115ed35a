#include "KyLoginAnswer.h"
