#include "ppat_loader.h"

#include <algorithm>

#include "file_system.h"
#include "text_rules.h"

namespace ruzivir {

namespace {
constexpr size_t kWorkBuffer = 0xFFFF;
constexpr size_t kScanLimit = 0xFFFE;
constexpr size_t kEscFill = 0xFFFC;
}  // namespace

std::string LoadPpatList(const char *fileName) {
  // Only a regular file is read: a pipe in its place must not make opening
  // hang.
  std::string head;
  if (platform::CurrentFileSystem().ReadStart(fileName, kWorkBuffer, &head) != 0) return std::string();
  // The ESC filling marks where the file's bytes end; the two NUL bytes after
  // it become commas when the file fills the ESC part completely.
  std::string buffer(kWorkBuffer, '\0');
  std::fill(buffer.begin(), buffer.begin() + kEscFill, platform::kEsc);
  std::copy(head.begin(), head.end(), buffer.begin());
  size_t stop = 0;
  while (stop < kScanLimit && buffer[stop] != '\x1a' && buffer[stop] != platform::kEsc) {
    if (buffer[stop] == '\0') buffer[stop] = ',';
    ++stop;
  }
  buffer.resize(stop);
  return buffer;
}

}  // namespace ruzivir
