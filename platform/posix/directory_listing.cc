#include "directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ruzivir::platform {

namespace {

FileKind KindOfMode(mode_t mode) {
  return S_ISREG(mode) ? FileKind::kRegular : S_ISDIR(mode) ? FileKind::kDirectory : FileKind::kOther;
}

// The directory entry tells most file kinds without a stat; links and file
// systems that do not say are asked, and a link that leads nowhere is kOther.
FileKind KindOfEntry(const std::string &directory, const struct dirent &entry) {
  switch (entry.d_type) {
    case DT_REG:
      return FileKind::kRegular;
    case DT_DIR:
      return FileKind::kDirectory;
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      return FileKind::kOther;
  }
  struct stat st;
  std::string path = directory + (!directory.empty() && directory.back() == '/' ? "" : "/") + entry.d_name;
  if (::stat(path.c_str(), &st) == 0) return KindOfMode(st.st_mode);
  return ::lstat(path.c_str(), &st) == 0 ? FileKind::kOther : FileKind::kMissing;
}

}  // namespace

int ListPosixDirectory(const std::string &directory, std::vector<DirectoryEntry> *entries) {
  entries->clear();
  DIR *dir = ::opendir(directory.c_str());
  if (dir == nullptr) return errno;
  while (struct dirent *entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FileKind kind = KindOfEntry(directory, *entry);
    // Removed between the read of the directory and the stat: not there.
    if (kind != FileKind::kMissing) entries->push_back(DirectoryEntry{entry->d_name, kind});
  }
  ::closedir(dir);
  std::sort(entries->begin(), entries->end(),
            [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.name < b.name; });
  return 0;
}

}  // namespace ruzivir::platform
