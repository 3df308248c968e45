// Shared by the fuzz targets: the files each input becomes, held in a
// MemoryFileSystem that every file operation of the library goes through,
// and a private lock directory on disk for the port mutex.
#ifndef RUZIVIR_FUZZ_FUZZ_SUPPORT_H
#define RUZIVIR_FUZZ_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <unistd.h>

#include "file_system.h"
#include "memory_file_system.h"
#include "profile_queries.h"

namespace ruzivir::fuzz {

// Where the inputs' files live in memory; "nif" below it is the NIF directory.
constexpr const char *kSite = "/site";

inline platform::MemoryFileSystem &Files() {
  static platform::MemoryFileSystem *const files = [] {
    static char lockDirectory[] = "/tmp/ruzivir-fuzz-lock-XXXXXX";
    if (::mkdtemp(lockDirectory) == nullptr) std::abort();
    ::setenv("RUZIVIR_LOCK_DIR", lockDirectory, 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(lockDirectory, ignored);
    });
    auto *made = new platform::MemoryFileSystem();
    if (!made->MakeDirectory(std::string(kSite) + "/nif")) std::abort();
    platform::SetFileSystemForTesting(made);
    // Every run puts new files in place, so nothing a run closes could
    // serve a later one; kept, it would only make each run look to the
    // fuzzer as if it leaked.
    platform::SetKeptProfileViewBudget(0);
    return made;
  }();
  return *files;
}

inline std::string PathOf(const char *name) {
  Files();
  return std::string(kSite) + "/" + name;
}

inline void WriteBytes(const std::string &path, std::string_view bytes) {
  if (!Files().PutFile(path, bytes)) std::abort();
}

// Starts a run on a site of these files alone (names below kSite): what
// earlier runs wrote (a profile that opening filled in) is removed, so that
// every run, and every input found failing, stands on its own.
inline void FreshSite(std::initializer_list<std::pair<const char *, std::string_view>> files) {
  platform::MemoryFileSystem &fs = Files();
  for (const std::string &directory : {std::string(kSite), std::string(kSite) + "/nif"}) {
    std::vector<platform::DirectoryEntry> entries;
    fs.ListDirectory(directory, &entries);
    for (const platform::DirectoryEntry &entry : entries)
      if (entry.kind == platform::FileKind::kRegular) fs.RemoveFile(directory + "/" + entry.name);
  }
  for (const auto &[name, bytes] : files) WriteBytes(PathOf(name), bytes);
}

inline std::string ReadBytes(const std::string &path) {
  std::string bytes;
  platform::FileStamp stamp;
  Files().ReadFile(path, &bytes, &stamp);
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
