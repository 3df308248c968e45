// The file operations the library needs (the profiles, the PPAT file, the
// NIF directory), behind an interface so that tests can make exactly one of
// them fail (a full disk, a rename refused) or behave like another file
// system (stamps of whole seconds), and a whole site can be held in memory.
#ifndef RUZIVIR_PLATFORM_FILE_SYSTEM_H
#define RUZIVIR_PLATFORM_FILE_SYSTEM_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ruzivir::platform {

enum class FileKind { kMissing, kRegular, kDirectory, kOther };

// A profile is text a person edits: a file larger than this is not read
// (and a sparse file claiming a terabyte costs nothing to refuse).
constexpr uint64_t kLargestReadableFile = uint64_t{1} << 30;

// A save in place truncates the file first (a shell's `>`, O_TRUNC) and
// writes it a moment later: a reader that finds a file empty within this
// long of its last change waits for the write before taking it as empty.
constexpr int64_t kLongestEmptySaveNs = 200'000'000;

// What tells one version of a file from another without reading it, and,
// once a reader has filled in the last three fields, what that read found.
struct FileStamp {
  FileKind kind = FileKind::kMissing;  // not part of the comparison
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  // Set by the reader of the file, not by Stat or ReadFile; not part of the
  // comparison. readStartNs: the clock just before the read (or stat) began,
  // 0 when unknown. contentHash: ContentHash of the bytes read, when hashed.
  int64_t readStartNs = 0;
  bool hashed = false;
  uint64_t contentHash = 0;
  bool operator==(const FileStamp &other) const;
  bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// The one rule by which a version of a file, once read, is known to be still
// there: in a read, in the look before a replace and in the look at the file
// a replace took the name from.
//
// A file system stamps a change with a clock of its own granularity (the
// kernel's coarse clock, a few milliseconds; a second on ext4 with small
// inodes; two seconds on FAT): a file changed again within one tick keeps
// its stamp. So equal stamps prove a version unchanged only when the read
// began a whole tick after them; before that only the bytes can tell.
enum class Freshness {
  kSame,         // the stamps prove it: the file still holds the version
  kChanged,      // another file, another size or other stamps
  kBytesTell,    // the stamps agree but are too recent to prove anything
};
// Where now was seen: at the file's name, or on the file a replace's
// exchange of names just took away, whose change stamp that move set.
enum class SeenAt { kItsName, kDisplaced };
// version: the stamp of a read, with its readStartNs; now: a fresh stat.
// With nowHash (the ContentHash of bytes read with now) kBytesTell resolves
// to kSame or kChanged; a version without a hash of its own cannot be told
// by its bytes and counts as changed then.
Freshness FreshnessOf(const FileStamp &version, const FileStamp &now, const uint64_t *nowHash = nullptr,
                      SeenAt seenAt = SeenAt::kItsName);
// True when a read with this stamp and readStartNs began a whole tick after
// the file's last change: its bytes are the version and nothing later.
bool StampsSettled(const FileStamp &version);
// How long from now until they are, in nanoseconds; 0 when they are, and -1
// when they never will be by waiting (stamps far ahead of the clock, as when
// it was set back).
int64_t NsUntilSettled(const FileStamp &version, int64_t nowNs);
uint64_t ContentHash(std::string_view bytes);
// The tick within which a file system may give two changes one stamp.
int64_t StampGranularityNs(const FileStamp &stamp);

// Held while a file is read for a replace and replaced: every writer of the
// profile library, in any process, takes it around its replace.
class ReplaceLock {
 public:
  virtual ~ReplaceLock() = default;
};

// One name in a directory, with the kind of what it names after following
// symbolic links (kOther for a dangling link).
struct DirectoryEntry {
  std::string name;
  FileKind kind = FileKind::kMissing;
};

class FileSystem {
 public:
  FileSystem() : identity_(NewIdentity()) {}
  virtual ~FileSystem() = default;
  // A copy, or a file system given another's state, is another file system.
  FileSystem(const FileSystem &) : identity_(NewIdentity()) {}
  FileSystem &operator=(const FileSystem &) {
    identity_ = NewIdentity();
    return *this;
  }

  // A number that this instance alone has in this process, never given to
  // another, even one made later at the same address. Devices, inode
  // numbers and stamps are unique only within one file system (file systems
  // in memory and test doubles give the same ones to other files): what the
  // library remembers of a file it keys by this as well.
  uint64_t Identity() const { return identity_; }

  // Kind of path after following symbolic links; kOther for a dangling link.
  virtual FileKind KindOf(const std::string &path) = 0;
  // 0, or an errno value. A missing file is ENOENT. stamp->kind is set in
  // every case (kOther for a dangling symbolic link).
  virtual int Stat(const std::string &path, FileStamp *stamp) = 0;
  // Reads the whole regular file, to its end however its size changes on the
  // way, into memory in proportion to what it holds: a read that another
  // program changes under it (the size or stamps move, fewer bytes than the
  // size) is made again, and once that keeps failing the stamp's size is the
  // bytes' own, so that no stat can ever prove that version. 0, or an errno
  // value (EISDIR for a directory, EINVAL for any other file that is not
  // regular, EFBIG for a file larger than kLargestReadableFile).
  virtual int ReadFile(const std::string &path, std::string *bytes, FileStamp *stamp) = 0;
  // Reads at most maxBytes from the start of the regular file: what a reader
  // that needs only a file's head gets, however large the file. 0, or an
  // errno value, as ReadFile gives them but for EFBIG, which never comes.
  virtual int ReadStart(const std::string &path, size_t maxBytes, std::string *bytes) = 0;
  // The entries of the directory, without "." and "..", in byte order of
  // their names. 0, or an errno value (ENOENT, ENOTDIR, EACCES...) with no
  // entries.
  virtual int ListDirectory(const std::string &directory, std::vector<DirectoryEntry> *entries) = 0;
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
  // while path still is that version by FreshnessOf, looked at just before
  // the new file takes the name and, in the file it took the name from,
  // just after: ESTALE when another program replaced or changed it
  // meanwhile. Where the stamps cannot tell, the bytes are compared with
  // the stamp's contentHash; a stamp without one is held to its stamps
  // alone. A stamp of no file (a default one) asks for no such check. On
  // failure the old file is unchanged. 0, or an errno value; on success
  // *stamp describes the new file.
  virtual int ReplaceFile(const std::string &path, const std::string &bytes, FileStamp *stamp) = 0;
  // Removes the file path names. 0, or an errno value.
  virtual int RemoveFile(const std::string &path) = 0;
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

 private:
  static uint64_t NewIdentity();
  uint64_t identity_;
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
  int ReadStart(const std::string &path, size_t maxBytes, std::string *bytes) override {
    return target_.ReadStart(path, maxBytes, bytes);
  }
  int ListDirectory(const std::string &directory, std::vector<DirectoryEntry> *entries) override {
    return target_.ListDirectory(directory, entries);
  }
  int LockForReplace(const std::string &path, std::unique_ptr<ReplaceLock> *lock) override {
    return target_.LockForReplace(path, lock);
  }
  int ReplaceFile(const std::string &path, const std::string &bytes, FileStamp *stamp) override {
    return target_.ReplaceFile(path, bytes, stamp);
  }
  int RemoveFile(const std::string &path) override { return target_.RemoveFile(path); }
  bool Canonical(const std::string &path, std::string *canonical) override { return target_.Canonical(path, canonical); }
  std::string AbsolutePath(const std::string &path) override { return target_.AbsolutePath(path); }
  std::string WriteTarget(const std::string &path) override { return target_.WriteTarget(path); }
  int64_t NowNs() override { return target_.NowNs(); }

 private:
  FileSystem &target_;
};

FileSystem &DefaultFileSystem();
FileSystem &CurrentFileSystem();
// For tests and for a whole site held in memory: route every file operation
// of the library (profiles, the PPAT file, the NIF directory) through
// fileSystem (null restores the default).
void SetFileSystemForTesting(FileSystem *fileSystem);

}  // namespace ruzivir::platform

#endif
