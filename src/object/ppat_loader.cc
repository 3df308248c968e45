#include "ppat_loader.h"

#include <cstdio>
#include <memory>

#include "file_system.h"
#include "text_rules.h"

namespace ruzivir {

namespace {
constexpr size_t kWorkBuffer = 0xFFFF;
constexpr size_t kScanLimit = 0xFFFE;
constexpr size_t kEscFill = 0xFFFC;
}  // namespace

std::string LoadPpatList(const char *fileName) {
  // Only a regular file: a pipe in its place must not make opening hang.
  if (platform::CurrentFileSystem().KindOf(fileName) != platform::FileKind::kRegular) return std::string();
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(fileName, "rb"), std::fclose);
  if (!file) return std::string();
  // The ESC filling marks where the file's bytes end; the two NUL bytes after
  // it become commas when the file fills the ESC part completely.
  std::string buffer(kWorkBuffer, '\0');
  std::fill(buffer.begin(), buffer.begin() + kEscFill, platform::kEsc);
  size_t read = std::fread(&buffer[0], 1, kWorkBuffer, file.get());
  (void)read;
  size_t stop = 0;
  while (stop < kScanLimit && buffer[stop] != '\x1a' && buffer[stop] != platform::kEsc) {
    if (buffer[stop] == '\0') buffer[stop] = ',';
    ++stop;
  }
  buffer.resize(stop);
  return buffer;
}

}  // namespace ruzivir
