// Compiled as C++ with all warnings: the public headers must be valid C++.
#include "ruzivir.h"
#include "ruzivir_prot.h"

int ruzivir_header_check_cxx() { return static_cast<int>(sizeof(CFPortNode)); }
