// The file operations the profile library needs, behind an interface so that
// tests can make exactly one of them fail (a full disk, a rename refused).
#ifndef RUZIVIR_PLATFORM_FILE_SYSTEM_H
#define RUZIVIR_PLATFORM_FILE_SYSTEM_H

#include <cstdint>
#include <string>

namespace ruzivir::platform {

// What tells one version of a file from another without reading it.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp &other) const;
  bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

enum class FileKind { kMissing, kRegular, kDirectory, kOther };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Kind of path after following symbolic links; kOther for a dangling link.
  virtual FileKind KindOf(const std::string &path) = 0;
  // 0, or an errno value. A missing file is ENOENT.
  virtual int Stat(const std::string &path, FileStamp *stamp) = 0;
  // Reads the whole regular file. 0, or an errno value.
  virtual int ReadFile(const std::string &path, std::string *bytes, FileStamp *stamp) = 0;
  // Replaces path by bytes atomically and durably, keeping its permission
  // bits (a new file gets 0666 less the umask). On failure the old file is
  // unchanged. 0, or an errno value; *stamp describes the new file.
  virtual int ReplaceFile(const std::string &path, const std::string &bytes, FileStamp *stamp) = 0;
  // Resolves every symbolic link of an existing path, or of the directory of
  // a path that does not exist yet. False when that cannot be done.
  virtual bool Canonical(const std::string &path, std::string *canonical) = 0;
  // Monotonic enough wall-clock time in nanoseconds, to compare with stamps.
  virtual int64_t NowNs() = 0;
};

FileSystem &DefaultFileSystem();
FileSystem &CurrentFileSystem();
// For tests: route every profile file operation through fileSystem (null
// restores the default).
void SetFileSystemForTesting(FileSystem *fileSystem);

}  // namespace ruzivir::platform

#endif
