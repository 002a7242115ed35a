// Returns aValue plus one, as an ordinary (not weak) definition of KyProbe.
int KyProbe(int aValue) { return aValue + 1; }
