// The file operations the profile library needs, behind an interface so that
// tests can make exactly one of them fail (a full disk, a rename refused) or
// behave like another file system (stamps of whole seconds).
#ifndef RUZIVIR_PLATFORM_FILE_SYSTEM_H
#define RUZIVIR_PLATFORM_FILE_SYSTEM_H

#include <cstdint>
#include <memory>
#include <string>

namespace ruzivir::platform {

enum class FileKind { kMissing, kRegular, kDirectory, kOther };

// What tells one version of a file from another without reading it.
struct FileStamp {
  FileKind kind = FileKind::kMissing;  // not part of the comparison
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp &other) const;
  bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// Held while a file is read for a replace and replaced: every writer of the
// profile library, in any process, takes it around its replace.
class ReplaceLock {
 public:
  virtual ~ReplaceLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Kind of path after following symbolic links; kOther for a dangling link.
  virtual FileKind KindOf(const std::string &path) = 0;
  // 0, or an errno value. A missing file is ENOENT. stamp->kind is set in
  // every case (kOther for a dangling symbolic link).
  virtual int Stat(const std::string &path, FileStamp *stamp) = 0;
  // Reads the whole regular file. 0, or an errno value (EISDIR for a
  // directory, EINVAL for any other file that is not regular).
  virtual int ReadFile(const std::string &path, std::string *bytes, FileStamp *stamp) = 0;
  // Waits for and takes the lock that serialises every replace of path with
  // every other writer of it. 0, or an errno value. (This default takes no
  // lock, for a file system that no other process sees.)
  virtual int LockForReplace(const std::string &path, std::unique_ptr<ReplaceLock> *lock) {
    (void)path;
    lock->reset();
    return 0;
  }
  // Replaces path by bytes atomically and durably, keeping its permission
  // bits (a new file gets 0666 less the umask). When *stamp on entry
  // describes an existing file (the version the bytes were made from), only
  // while path still is that version: ESTALE when another program replaced
  // or changed it meanwhile. A stamp of no file (a default one) asks for no
  // such check. On failure the old file is unchanged. 0, or an errno value;
  // on success *stamp describes the new file.
  virtual int ReplaceFile(const std::string &path, const std::string &bytes, FileStamp *stamp) = 0;
  // The path made absolute, with the directory resolved for a file that does
  // not exist yet. False when the directory does not exist or the path is a
  // dangling symbolic link.
  virtual bool Canonical(const std::string &path, std::string *canonical) = 0;
  // The path made absolute and nothing more: what Canonical gives for a path
  // just read from, which can be no dangling link.
  virtual std::string AbsolutePath(const std::string &path) = 0;
  // The file that a write of path replaces: the target of a symbolic link,
  // else path itself.
  virtual std::string WriteTarget(const std::string &path) = 0;
  // The wall clock in nanoseconds, the clock that file stamps come from. It
  // is not monotonic: it can be set back, and file stamps lag it by up to a
  // tick of the file system's own granularity.
  virtual int64_t NowNs() = 0;
};

// Passes every call on to another file system; tests override the calls
// they make fail or count.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem &target) : target_(target) {}
  FileKind KindOf(const std::string &path) override { return target_.KindOf(path); }
  int Stat(const std::string &path, FileStamp *stamp) override { return target_.Stat(path, stamp); }
  int ReadFile(const std::string &path, std::string *bytes, FileStamp *stamp) override {
    return target_.ReadFile(path, bytes, stamp);
  }
  int LockForReplace(const std::string &path, std::unique_ptr<ReplaceLock> *lock) override {
    return target_.LockForReplace(path, lock);
  }
  int ReplaceFile(const std::string &path, const std::string &bytes, FileStamp *stamp) override {
    return target_.ReplaceFile(path, bytes, stamp);
  }
  bool Canonical(const std::string &path, std::string *canonical) override { return target_.Canonical(path, canonical); }
  std::string AbsolutePath(const std::string &path) override { return target_.AbsolutePath(path); }
  std::string WriteTarget(const std::string &path) override { return target_.WriteTarget(path); }
  int64_t NowNs() override { return target_.NowNs(); }

 private:
  FileSystem &target_;
};

FileSystem &DefaultFileSystem();
FileSystem &CurrentFileSystem();
// For tests: route every profile file operation through fileSystem (null
// restores the default).
void SetFileSystemForTesting(FileSystem *fileSystem);

}  // namespace ruzivir::platform

#endif
