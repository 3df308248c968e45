// Shared by the fuzz targets: a private directory for the files each input
// becomes, and a private lock directory.
#ifndef RUZIVIR_FUZZ_FUZZ_SUPPORT_H
#define RUZIVIR_FUZZ_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <sys/stat.h>

namespace ruzivir::fuzz {

inline const std::string &WorkDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/ruzivir-fuzz-XXXXXX";
    std::string made = ::mkdtemp(pattern);
    ::setenv("RUZIVIR_LOCK_DIR", made.c_str(), 1);
    ::mkdir((made + "/nif").c_str(), 0755);
    return made;
  }();
  return dir;
}

inline std::string PathOf(const char *name) { return WorkDir() + "/" + name; }

inline void WriteBytes(const std::string &path, std::string_view bytes) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

inline std::string ReadBytes(const std::string &path) {
  std::string bytes;
  FILE *in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return bytes;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
  std::fclose(in);
  return bytes;
}

// Splits an input into parts at a separator line, so one input can hold several files.
inline std::string_view NextPart(std::string_view *rest) {
  static constexpr std::string_view kSeparator = "\n=====\n";
  size_t at = rest->find(kSeparator);
  std::string_view part = rest->substr(0, at);
  rest->remove_prefix(at == std::string_view::npos ? rest->size() : at + kSeparator.size());
  return part;
}

}  // namespace ruzivir::fuzz

#endif
