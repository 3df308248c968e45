#ifndef RUZIVIR_OBJECT_PPAT_LOADER_H
#define RUZIVIR_OBJECT_PPAT_LOADER_H

#include <string>

namespace ruzivir {

// The PPAT list: the file's bytes up to its first Ctrl-Z or ESC, at most
// 65,534 of them, NUL bytes turned into commas. A file that cannot be read
// gives the empty list.
std::string LoadPpatList(const char *fileName);

}  // namespace ruzivir

#endif
