#include "../file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "write_permission.h"

namespace ruzivir::platform {

bool FileStamp::operator==(const FileStamp &other) const {
  return exists == other.exists && device == other.device && inode == other.inode &&
         size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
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

mode_t ModeForNewFile() {
  static std::atomic<int> cached{-1};
  int mask = cached.load();
  if (mask < 0) {
    // umask can only be read by setting it; do it once.
    mode_t old = ::umask(022);
    ::umask(old);
    mask = static_cast<int>(old);
    cached.store(mask);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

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
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int error = errno;
      ::close(fd);
      return error;
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    bytes->clear();
    // One byte more than the size says: once every byte the size promised is
    // in and the buffer is not full, the file did not grow and is read with a
    // single call. A short read before that (a signal) goes on reading.
    const size_t expected = static_cast<size_t>(st.st_size);
    bytes->resize(expected + 1);
    size_t done = 0;
    for (;;) {
      ssize_t n = ::read(fd, &(*bytes)[done], bytes->size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd);
        return error;
      }
      done += static_cast<size_t>(n);
      if (n == 0 || (done >= expected && done < bytes->size())) break;
      if (done == bytes->size()) bytes->resize(done + 4096 + done / 2);
    }
    bytes->resize(done);
    *stamp = StampOf(st);
    stamp->size = done;
    ::close(fd);
    return 0;
  }

  int ReplaceFile(const std::string &path, const std::string &bytes, FileStamp *stamp) override {
    if (int refused = MayReplace(path)) return refused;
    std::string directory = DirectoryOf(path);
    std::string base = path.substr(path.find_last_of('/') + 1);
    std::string temp = directory + "/." + base + ".XXXXXX";
    int fd = ::mkostemp(&temp[0], O_CLOEXEC);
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
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
      ::unlink(temp.c_str());
      return error ? error : EIO;
    }
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    *stamp = StampOf(written);
    // rename changes the ctime of the file on some file systems; read it back.
    Stat(path, stamp);
    return 0;
  }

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
