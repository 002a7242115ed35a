#include "KyCertValidity.h"
