// What libKyPublic.so offers the programs and module packages that load it.
// The library is built with hidden default visibility: a class, function or
// variable is part of its interface only when its declaration carries
// KY_EXPORT. The system's own names (Ky..., T..., g...) are exported on
// purpose; helpers of namespace ky are not, unless a program needs them and
// says so by marking them.
#pragma once

#define KY_EXPORT __attribute__((visibility("default")))
