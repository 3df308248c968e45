#include "write_permission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

namespace ruzivir::platform {

namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one lookup
const char kAccessAcl[] = "system.posix_acl_access";

std::deque<std::string> ComponentsOf(const std::string &path) {
  std::deque<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

std::string ParentOf(const std::string &resolved) {
  size_t slash = resolved.find_last_of('/');
  return slash == std::string::npos ? std::string() : resolved.substr(0, slash);
}

// The kernel's protected_symlinks rule for a link in directory.
bool MayFollow(const struct stat &link, const std::string &directory) {
  if (link.st_uid == ::geteuid()) return true;
  struct stat dir;
  if (::lstat(directory.empty() ? "/" : directory.c_str(), &dir) != 0) return false;
  bool stickyAndWorldWritable = (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return !stickyAndWorldWritable || link.st_uid == dir.st_uid;
}

bool ReadLink(const std::string &path, std::string *text) {
  std::vector<char> buffer(PATH_MAX);
  ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return false;
  text->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

bool ListNames(const std::string &path, std::vector<char> *names) {
  for (;;) {
    ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // no attributes here to keep
    names->resize(static_cast<size_t>(size));
    size = ::llistxattr(path.c_str(), names->data(), names->size());
    if (size >= 0) {
      names->resize(static_cast<size_t>(size));
      return true;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: ask again
  }
}

bool ReadValue(const std::string &path, const char *name, std::vector<char> *value) {
  for (;;) {
    ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    size = ::lgetxattr(path.c_str(), name, value->data(), value->size());
    if (size >= 0) {
      value->resize(static_cast<size_t>(size));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Security labels are the system's own business: the policy labels a new
// file, and a caller is often not allowed to copy the old label.
bool MustKeep(const char *name) { return std::strncmp(name, "security.", 9) != 0; }

int CopyExtendedAttributes(const std::string &path, int fd) {
  std::vector<char> names, value;
  if (!ListNames(path, &names)) return errno;
  bool hadAccessAcl = false;
  for (size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
    const char *name = &names[at];
    if (std::strcmp(name, kAccessAcl) == 0) hadAccessAcl = true;
    if (!ReadValue(path, name, &value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      if (MustKeep(name)) return errno;
      continue;
    }
    if (::fsetxattr(fd, name, value.data(), value.size(), 0) != 0 && MustKeep(name)) return errno;
  }
  // A new file takes the directory's default ACL; the old file had none.
  if (!hadAccessAcl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
  return 0;
}

void KeepOwnerWherePermitted(int fd, const struct stat &old) {
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
  // Not privileged: the file becomes the caller's, in the old group when
  // that is one of the caller's groups.
  if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) return;
}

}  // namespace

bool ResolveForWrite(const std::string &path, std::string *target) {
  std::string start = path;
  if (start.empty() || start[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    start = std::string(cwd) + "/" + path;
  }
  std::deque<std::string> pending = ComponentsOf(start);
  std::string resolved;  // no link in it; "" is the root
  int links = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.front());
    pending.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      resolved = ParentOf(resolved);
      continue;
    }
    std::string next = resolved + "/" + component;
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      // Nothing there (yet): the write makes it, or fails on the way.
      resolved = next;
      for (const std::string &rest : pending) resolved += "/" + rest;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(next);
      continue;
    }
    std::string text;
    if (++links > kMaxLinks || !MayFollow(st, resolved) || !ReadLink(next, &text)) return false;
    if (!text.empty() && text[0] == '/') resolved.clear();
    std::deque<std::string> inner = ComponentsOf(text);
    pending.insert(pending.begin(), inner.begin(), inner.end());
  }
  *target = resolved.empty() ? "/" : resolved;
  return true;
}

int MayReplace(const std::string &path) {
  // The rename would follow every link on the way whatever the kernel's
  // setting, so each must pass the rule here.
  std::string resolved;
  if (!ResolveForWrite(path, &resolved)) return EPERM;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(st.st_mode)) return EPERM;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // Replacing needs only the directory's write permission; the file's own
  // says whether the caller may change it. Opening it for writing, without
  // truncating, asks the kernel exactly that (ACLs and capabilities
  // included); O_NONBLOCK keeps a lease or a lock from making us wait.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return (errno == EACCES || errno == EPERM || errno == ELOOP) ? EPERM : errno;
  ::close(fd);
  return 0;
}

int KeepAttributes(const std::string &path, int fd) {
  struct stat old;
  if (::lstat(path.c_str(), &old) != 0) return 0;  // a new file: nothing to keep
  // Owner and group first: changing them clears the set-id bits, which the
  // mode then puts back.
  KeepOwnerWherePermitted(fd, old);
  if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
  return CopyExtendedAttributes(path, fd);
}

}  // namespace ruzivir::platform
