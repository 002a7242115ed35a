// A placeholder left weak: the dynamic linker would choose between it and
// any other definition.
__attribute__((weak)) int KyProbe(int aValue) { return aValue + 1; }
