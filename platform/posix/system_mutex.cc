#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <thread>

#include "../host_kernel.h"

namespace ruzivir::platform {

namespace {

std::mutex &RegistryMutex() {
  static std::mutex m;
  return m;
}
std::vector<SystemMutex *> &Registry() {
  static std::vector<SystemMutex *> live;
  return live;
}

uint64_t ThisThreadId() {
  // Never 0, so that 0 can mean "no owner".
  static thread_local const uint64_t id = std::hash<std::thread::id>{}(std::this_thread::get_id()) | 1u;
  return id;
}

std::string LockDirectory() {
  const char *dir = std::getenv("RUZIVIR_LOCK_DIR");
  return (dir != nullptr && dir[0] != '\0') ? dir : RUZIVIR_LOCK_DIR_DEFAULT;
}

std::string FileNameFor(const std::string &name) {
  std::string file = "ruzivir";
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (file.back() != '.') file += '.';
    } else {
      file += c;
    }
  }
  return file + ".lock";
}

// Opens the lock file without ever following a symbolic link, writing it or
// truncating it. An existing file is opened without O_CREAT first: a sticky
// directory refuses O_CREAT on a file that another user created.
int OpenLockFile(const std::string &path, int *error) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
      if (fd >= 0) {
        ::fchmod(fd, 0644);  // readable by every user whatever the umask
      } else if (errno == EEXIST) {
        continue;  // another process created it just now
      }
    }
    if (fd < 0) {
      *error = errno;
      return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      *error = EINVAL;
      return -1;
    }
    return fd;
  }
  *error = EAGAIN;
  return -1;
}

void ChildAfterFork() { ReopenSystemMutexesInChild(); }

}  // namespace

void ReopenSystemMutexesInChild() {
  // The child's copy of the registry lock may have been held by another thread.
  new (&RegistryMutex()) std::mutex();
  for (SystemMutex *mutex : Registry()) mutex->ReopenAfterFork();
}

std::string SystemMutex::LockFilePath(const std::string &name) {
  return LockDirectory() + "/" + FileNameFor(name);
}

std::unique_ptr<SystemMutex> SystemMutex::OpenOrCreate(const std::string &name, int *error) {
  static const bool forkHandlerInstalled = [] {
    ::pthread_atfork(nullptr, nullptr, ChildAfterFork);
    return true;
  }();
  (void)forkHandlerInstalled;
  std::string path = LockFilePath(name);
  int fd = OpenLockFile(path, error);
  if (fd < 0) return nullptr;
  std::unique_ptr<SystemMutex> mutex(new SystemMutex(path, fd));
  std::lock_guard<std::mutex> guard(RegistryMutex());
  Registry().push_back(mutex.get());
  return mutex;
}

SystemMutex::SystemMutex(std::string path, int fd)
    : path_(std::move(path)), fd_(fd), gate_(std::make_unique<std::mutex>()) {}

SystemMutex::~SystemMutex() {
  {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    auto &live = Registry();
    for (auto it = live.begin(); it != live.end(); ++it) {
      if (*it == this) {
        live.erase(it);
        break;
      }
    }
  }
  if (fd_ >= 0) ::close(fd_);
}

void SystemMutex::ReopenAfterFork() {
  // A forked child shares the parent's open lock file, and with it the
  // parent's lock: it needs one of its own. Whatever the forking thread held
  // stays with the parent.
  int error = 0;
  int fd = OpenLockFile(path_, &error);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  (void)gate_.release();  // may be locked by a thread that does not exist here
  gate_ = std::make_unique<std::mutex>();
  owner_.store(0);
  depth_ = 0;
}

void SystemMutex::Lock() {
  uint64_t self = ThisThreadId();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  gate_->lock();
  if (fd_ >= 0) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

void SystemMutex::Unlock() {
  if (owner_.load(std::memory_order_relaxed) != ThisThreadId()) return;
  if (--depth_ > 0) return;
  owner_.store(0, std::memory_order_relaxed);
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  gate_->unlock();
}

}  // namespace ruzivir::platform
