#include "file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "directory_listing.h"
#include "replace_lock.h"
#include "write_permission.h"

namespace ruzivir::platform {

bool FileStamp::operator==(const FileStamp &other) const {
  return exists == other.exists && device == other.device && inode == other.inode &&
         size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

uint64_t FileSystem::NewIdentity() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

int64_t ToNs(const struct timespec &t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

FileStamp StampOf(const struct stat &st) {
  FileStamp stamp;
  stamp.kind = S_ISREG(st.st_mode) ? FileKind::kRegular : S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kOther;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modifiedNs = ToNs(st.st_mtim);
  stamp.changedNs = ToNs(st.st_ctim);
  return stamp;
}

std::string DirectoryOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Absolute(const std::string &path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// The process umask, read without changing it: setting it for a moment, the
// only other way, would give a file that another thread creates meanwhile
// the wrong mode. Where it cannot be read, the strictest mask: a new profile
// that only its owner can read is the safe mistake.
mode_t CurrentUmask() {
  constexpr mode_t kStrictest = 077;
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kStrictest;
  char text[8192];
  size_t length = 0;
  for (ssize_t n; length < sizeof text - 1 && (n = ::read(fd, text + length, sizeof text - 1 - length)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    length += static_cast<size_t>(n);
  }
  ::close(fd);
  text[length] = '\0';
  const char *line = std::strstr(text, "\nUmask:");
  if (line == nullptr) return kStrictest;
  char *end = nullptr;
  unsigned long mask = std::strtoul(line + 7, &end, 8);
  return end == line + 7 || mask > 0777 ? kStrictest : static_cast<mode_t>(mask);
}

mode_t ModeForNewFile() { return static_cast<mode_t>(0666 & ~CurrentUmask()); }

bool SameFile(const struct stat &st, uint64_t device, uint64_t inode) {
  return static_cast<uint64_t>(st.st_dev) == device && static_cast<uint64_t>(st.st_ino) == inode;
}

// The temporary file of a replace, opened for writing. Its name is fixed, so
// that the file a killed writer left behind is the one the next writer,
// holding the lock, removes first; a file there that cannot be removed (in a
// sticky directory, another user's) leaves a name of its own.
int OpenTemporary(const std::string &path, std::string *temp) {
  std::string directory = DirectoryOf(path);
  std::string base = path.substr(path.find_last_of('/') + 1);
  *temp = directory + "/." + base + ".ruzivir-new";
  ::unlink(temp->c_str());
  int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 || errno != EEXIST) return fd;
  *temp = directory + "/." + base + ".XXXXXX";
  return ::mkostemp(&(*temp)[0], O_CLOEXEC);
}

// After a rename that exchanged temp and path showed that another program had
// saved path in the moment since the check: its file gets its place back.
// Should yet another save have come in between, that newest one goes back.
void GiveBack(const std::string &temp, const std::string &path, const struct stat &ours) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    ::rename(temp.c_str(), path.c_str());
    return;
  }
  struct stat now;
  if (::lstat(temp.c_str(), &now) == 0 && !SameFile(now, ours.st_dev, ours.st_ino)) ::rename(temp.c_str(), path.c_str());
}

// Reads the open regular file fd from its start to its end into bytes, in
// memory that grows with what arrives rather than with what the size says:
// a sparse file's size or a shrinking file's costs nothing up front.
int ReadToEnd(int fd, uint64_t sizeHint, std::string *bytes) {
  // One byte more than the size says: once every byte the size promised is
  // in and the buffer is not full, the file did not grow and is read with a
  // single call. A short read before that (a signal) goes on reading.
  constexpr size_t kFirstRead = size_t{64} << 20;
  const size_t expected = static_cast<size_t>(sizeHint);
  bytes->resize(std::min(expected, kFirstRead) + 1);
  size_t done = 0;
  for (;;) {
    ssize_t n = ::read(fd, &(*bytes)[done], bytes->size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
    if (n == 0 || (done >= expected && done < bytes->size())) break;
    if (done == bytes->size()) {
      if (done > kLargestReadableFile) return EFBIG;
      bytes->resize(std::min<size_t>(done + 4096 + done / 2, kLargestReadableFile + 1));
    }
  }
  bytes->resize(done);
  return 0;
}

// Reads from the open file fd until maxBytes are in or the file ends.
int ReadUpTo(int fd, size_t maxBytes, std::string *bytes) {
  bytes->resize(maxBytes);
  size_t done = 0;
  while (done < maxBytes) {
    ssize_t n = ::read(fd, &(*bytes)[done], maxBytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      bytes->clear();
      return errno;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  return 0;
}

// Reads the regular file open as fd whole, as ReadFile promises.
int ReadOpenFile(int fd, std::string *bytes, FileStamp *stamp) {
  constexpr int kAttempts = 3;
  struct stat before;
  if (::fstat(fd, &before) != 0) return errno;
  if (!S_ISREG(before.st_mode)) return S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
  for (int attempt = 1;; ++attempt) {
    if (static_cast<uint64_t>(before.st_size) > kLargestReadableFile) return EFBIG;
    if (int error = ReadToEnd(fd, static_cast<uint64_t>(before.st_size), bytes)) return error;
    struct stat after;
    if (::fstat(fd, &after) != 0) return errno;
    *stamp = StampOf(after);
    // Bytes of one version: nothing moved while they were read, and they are
    // as many as the file holds.
    bool steady = StampOf(before) == *stamp && bytes->size() == stamp->size;
    if (steady) return 0;
    if (attempt == kAttempts) {
      stamp->size = bytes->size();
      return 0;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
    before = after;
  }
}

// How long a system call that found a file by name before the name moved
// (an open that truncates it) may still take to reach that file.
constexpr std::chrono::microseconds kInFlightCalls{200};

void SyncDirectory(const std::string &directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Whether path still names the file written, as it was written.
bool StillOurs(const std::string &path, const struct stat &written) {
  struct stat now;
  return ::lstat(path.c_str(), &now) == 0 && SameFile(now, written.st_dev, written.st_ino) &&
         now.st_size == written.st_size && ToNs(now.st_mtim) == ToNs(written.st_mtim);
}

bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

class PosixFileSystem : public FileSystem {
 public:
  FileKind KindOf(const std::string &path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      struct stat link;
      if (::lstat(path.c_str(), &link) == 0) return FileKind::kOther;  // dangling link
      return FileKind::kMissing;
    }
    if (S_ISREG(st.st_mode)) return FileKind::kRegular;
    if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
    return FileKind::kOther;
  }

  int Stat(const std::string &path, FileStamp *stamp) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      int error = errno;
      *stamp = FileStamp{};
      struct stat link;
      if (::lstat(path.c_str(), &link) == 0) stamp->kind = FileKind::kOther;  // dangling link
      return error;
    }
    *stamp = StampOf(st);
    return 0;
  }

  int ReadFile(const std::string &path, std::string *bytes, FileStamp *stamp) override {
    // O_NONBLOCK so that a pipe put in a profile's place cannot hang us.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    int error = ReadOpenFile(fd, bytes, stamp);
    ::close(fd);
    return error;
  }

  int ReadStart(const std::string &path, size_t maxBytes, std::string *bytes) override {
    bytes->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st;
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (error == 0) error = ReadUpTo(fd, maxBytes, bytes);
    ::close(fd);
    return error;
  }

  int ListDirectory(const std::string &directory, std::vector<DirectoryEntry> *entries) override {
    return ListPosixDirectory(directory, entries);
  }

  // Every profile shares the replace lock of the lock directory.
  int LockForReplace(const std::string &path, std::unique_ptr<ReplaceLock> *lock) override {
    (void)path;
    return TakeReplaceLock(lock);
  }

  int ReplaceFile(const std::string &path, const std::string &bytes, FileStamp *stamp) override {
    const FileStamp basedOn = *stamp;
    if (int refused = MayReplace(path)) return refused;
    std::string directory = DirectoryOf(path);
    std::string temp;
    int fd = OpenTemporary(path, &temp);
    if (fd < 0) return errno;
    struct stat old;
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : ModeForNewFile();
    int error = 0;
    if (::fchmod(fd, mode) != 0 || !WriteAll(fd, bytes)) error = errno;
    if (error == 0) error = KeepAttributes(path, fd);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    struct stat written;
    if (error == 0 && ::fstat(fd, &written) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    bool displacedAtTemp = false;
    if (error == 0) error = PutInPlace(temp, path, basedOn, written, &displacedAtTemp);
    if (error == 0 && displacedAtTemp) error = LookAgain(temp, path, basedOn, written);
    if (error != 0 || displacedAtTemp) ::unlink(temp.c_str());
    if (error != 0) return error;
    SyncDirectory(directory);
    *stamp = StampOf(written);
    // rename changes the ctime of the file on some file systems; read it back.
    Stat(path, stamp);
    return 0;
  }

  // Moves temp to path when path is still the version basedOn describes (or
  // basedOn describes no file: a new file, or a caller that asks no check). A
  // program that saves path by rename (an editor) or in place must never
  // have its save replaced unseen: path is compared just before the move,
  // and the move exchanges the two names, so that the file it takes away is
  // compared too (its size, its stamps and, where they prove nothing, its
  // bytes) and given back when it is not the one the new bytes were made
  // from. What nothing can see is a write into the old file by a program
  // that opened it before the exchange and writes after it. Where the file
  // system cannot exchange names, a plain rename is left, and with it the
  // moment between the comparison and the rename.
  int PutInPlace(const std::string &temp, const std::string &path, const FileStamp &basedOn,
                 const struct stat &written, bool *displacedAtTemp) {
    if (!basedOn.exists) return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (!StillHolds(path, basedOn, SeenAt::kItsName)) return ESTALE;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
      if (!Unsupported(errno)) return errno;
      return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    // temp now names the file that was at path.
    if (StillHolds(temp, basedOn, SeenAt::kDisplaced)) {
      *displacedAtTemp = true;
      return 0;
    }
    GiveBack(temp, path, written);
    return ESTALE;
  }

  // A program that found the old file by name just before the exchange may
  // reach it only now: an open that truncates it, waiting for a processor
  // or the journal. Looked at once more, no sooner than kInFlightCalls
  // after the exchange, a file changed meanwhile still gets its place back
  // while ours is unchanged. 0, or ESTALE when it was given back.
  int LookAgain(const std::string &temp, const std::string &path, const FileStamp &basedOn,
                const struct stat &written) {
    std::this_thread::sleep_for(kInFlightCalls);
    if (StillHolds(temp, basedOn, SeenAt::kDisplaced) || !StillOurs(path, written)) return 0;
    GiveBack(temp, path, written);
    return ESTALE;
  }

  // Whether the file name names holds version, by FreshnessOf: its stat,
  // and its bytes where the stamps cannot tell and version knows its own.
  // A displaced file is read through its new name, never through a link
  // put there.
  bool StillHolds(const std::string &name, const FileStamp &version, SeenAt seenAt) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (seenAt == SeenAt::kDisplaced ? O_NOFOLLOW : 0));
    if (fd < 0) return false;
    struct stat st;
    bool holds = false;
    if (::fstat(fd, &st) == 0) {
      Freshness freshness = FreshnessOf(version, StampOf(st), nullptr, seenAt);
      holds = freshness == Freshness::kSame || (freshness == Freshness::kBytesTell && !version.hashed);
      std::string bytes;
      FileStamp read;
      if (freshness == Freshness::kBytesTell && version.hashed && ReadOpenFile(fd, &bytes, &read) == 0) {
        uint64_t hash = ContentHash(bytes);
        holds = FreshnessOf(version, read, &hash, seenAt) == Freshness::kSame;
      }
    }
    ::close(fd);
    return holds;
  }

  int RemoveFile(const std::string &path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  std::string WriteTarget(const std::string &path) override {
    // A link that may not be followed stays the target: replacing it is refused.
    std::string target;
    return ResolveForWrite(path, &target) ? target : path;
  }

  bool Canonical(const std::string &path, std::string *canonical) override {
    char resolved[PATH_MAX];
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0) {
      if (S_ISLNK(link.st_mode) && ::realpath(path.c_str(), resolved) == nullptr) return false;  // dangling
      *canonical = Absolute(path);
      return true;
    }
    if (errno != ENOENT) return false;
    std::string directory = DirectoryOf(path);
    if (::realpath(directory.c_str(), resolved) == nullptr) return false;
    std::string base = path.substr(path.find_last_of('/') + 1);
    if (base.empty() || base == "." || base == "..") return false;
    *canonical = std::string(resolved) + (std::string(resolved) == "/" ? "" : "/") + base;
    return true;
  }

  std::string AbsolutePath(const std::string &path) override { return Absolute(path); }

  int64_t NowNs() override {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return ToNs(now);
  }
};

std::atomic<FileSystem *> g_override{nullptr};

}  // namespace

FileSystem &DefaultFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

FileSystem &CurrentFileSystem() {
  FileSystem *override = g_override.load();
  return override != nullptr ? *override : DefaultFileSystem();
}

void SetFileSystemForTesting(FileSystem *fileSystem) { g_override.store(fileSystem); }

}  // namespace ruzivir::platform
