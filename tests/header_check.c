/* Compiled as strict C99: the public headers must be valid C. */
#include "ruzivir.h"
#include "ruzivir_prot.h"

int ruzivir_header_check_c(void) { return (int)sizeof(CFPortNode); }
