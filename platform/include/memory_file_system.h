// A file system held in memory: a whole site (its profiles, the PPAT file,
// the NIF directory) that no other process sees, for fuzzers and tests, or,
// over the real disk, a copy of a site that the tool opens and changes
// without writing a byte to the disk.
//
// Paths are normalised: made absolute (a relative path is taken from "/",
// or from the working directory over a base), with "//", "." and ".."
// collapsed. A file held here has honest stamps: every change gives it a
// fresh inode and a modification and change stamp later than any stamp and
// any NowNs before it, so FreshnessOf tells every version from the next.
// Alone, the file system keeps a clock of its own, and NowNs runs far enough
// ahead of the last change that a read begun after it has settled stamps and
// is never kept waiting. Over a base, NowNs is the base's clock (never ahead
// of it, which would pass a file of the base changed a moment ago for
// settled), and a file changed here settles as one on disk does, a tick
// after its change. Stamps are unique within one file system only: a second
// one at the same paths gives the same inodes and stamps again, which is why
// what the profile library remembers of a file (a view kept after its last
// close) is keyed by the file system's Identity() as well.
//
// ReplaceFile keeps the contract of the POSIX one: ESTALE, with nothing
// changed, when the file no longer holds the version the bytes were made
// from. LockForReplace takes a lock that serialises the replaces of the
// threads using this file system. Symbolic links and permission bits are not
// kept.
//
// Over a base file system (the overlay):
//   - a path not held here is read from the base: its kind, stamp, bytes and
//     directory listing (a listing merges the base's names with what is held
//     here); a symbolic link of the base at a path's last name is followed to
//     a file held here;
//   - every ReplaceFile and RemoveFile stays here, and so does every Put;
//   - Changes() gives back what the replaces and removals left.
//
//   platform::MemoryFileSystem copy(platform::DefaultFileSystem());
//   copy.PutFile("/etc/site/ports.ini", editedBytes);   // the edited profile
//   platform::SetFileSystemForTesting(&copy);
//   ... open the site, write ...
//   platform::SetFileSystemForTesting(nullptr);
//   for (const auto &change : copy.Changes()) ...       // what opening wrote
//
// Every call may come from any thread.
#ifndef RUZIVIR_PLATFORM_MEMORY_FILE_SYSTEM_H
#define RUZIVIR_PLATFORM_MEMORY_FILE_SYSTEM_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace ruzivir::platform {

class MemoryFileSystem : public FileSystem {
 public:
  // Empty but for the root directory.
  MemoryFileSystem();
  // Over base, which must outlive this file system.
  explicit MemoryFileSystem(FileSystem &base);
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem &) = delete;
  MemoryFileSystem &operator=(const MemoryFileSystem &) = delete;

  // Setting up, as another program would: each is a change of its own with
  // fresh stamps, makes the missing directories above, and is not one of
  // Changes(). False when the path, or a directory above it, is held or
  // found as something else (a file where a directory must be).
  bool MakeDirectory(const std::string &path);
  bool PutFile(const std::string &path, std::string_view bytes);
  // Neither a regular file nor a directory: what a pipe or a device is to
  // readers (KindOf and listings say kOther, reads fail with EINVAL).
  bool PutOther(const std::string &path);

  // What the replaces and removals through FileSystem left, one entry a
  // path in byte order, the path as normalised; removed, or bytes as held now.
  struct Change {
    std::string path;
    bool removed = false;
    std::string bytes;
  };
  std::vector<Change> Changes() const;
  // path normalised, as every call here takes it.
  std::string Normalised(const std::string &path) const;

  FileKind KindOf(const std::string &path) override;
  int Stat(const std::string &path, FileStamp *stamp) override;
  int ReadFile(const std::string &path, std::string *bytes, FileStamp *stamp) override;
  int ReadStart(const std::string &path, size_t maxBytes, std::string *bytes) override;
  int ListDirectory(const std::string &directory, std::vector<DirectoryEntry> *entries) override;
  int LockForReplace(const std::string &path, std::unique_ptr<ReplaceLock> *lock) override;
  int ReplaceFile(const std::string &path, const std::string &bytes, FileStamp *stamp) override;
  int RemoveFile(const std::string &path) override;
  bool Canonical(const std::string &path, std::string *canonical) override;
  std::string AbsolutePath(const std::string &path) override;
  std::string WriteTarget(const std::string &path) override;
  int64_t NowNs() override;

 private:
  // What a path holds here; kMissing marks a file of the base removed here.
  struct Node {
    FileKind kind = FileKind::kMissing;
    std::string bytes;
    FileStamp stamp;
  };
  // A node as a reader finds it: held here, or in the base.
  struct Found {
    const Node *node = nullptr;  // null: not held here
    std::string key;             // the normalised path it was found at
  };

  Found Find(const std::string &key) const;
  FileKind KindAt(const Found &found, FileStamp *stamp) const;
  bool Put(const std::string &key, FileKind kind, std::string_view bytes);
  bool MakeParents(const std::string &key);
  void Stamp(Node *node);
  int64_t ClockNs() const;
  bool HoldsVersion(const Found &found, const FileStamp &version) const;

  FileSystem *const base_;
  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::set<std::string> changed_;
  uint64_t nextInode_ = 1;
  int64_t lastStampNs_ = 0;
  int64_t lastNowNs_ = 0;  // the latest NowNs given
  std::mutex replaceMutex_;
};

}  // namespace ruzivir::platform

#endif
