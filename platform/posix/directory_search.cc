#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "host_kernel.h"
#include "text_rules.h"

namespace ruzivir::platform {

namespace {

bool EndsWithIgnoringCase(const std::string &name, const std::string &suffix) {
  return name.size() >= suffix.size() && EqualsIgnoringCase(std::string_view(name).substr(name.size() - suffix.size()), suffix);
}

}  // namespace

bool DirectorySearch::First(const std::string &directory, const std::string &suffix,
                            std::string *name) {
  names_.clear();
  next_ = 0;
  // The pattern is the directory, "/", then "*" and the suffix: an empty
  // directory name therefore searches the root directory.
  DIR *dir = ::opendir((directory + "/").c_str());
  if (dir == nullptr) return false;
  while (struct dirent *entry = ::readdir(dir)) {
    std::string found = entry->d_name;
    if (!EndsWithIgnoringCase(found, suffix)) continue;
    // The directory entry tells most file kinds without a stat; links and
    // file systems that do not say are asked.
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      std::string path = directory + "/" + found;
      regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names_.push_back(std::move(found));
  }
  ::closedir(dir);
  std::sort(names_.begin(), names_.end());
  return Next(name);
}

bool DirectorySearch::Next(std::string *name) {
  if (next_ >= names_.size()) return false;
  *name = names_[next_++];
  return true;
}

}  // namespace ruzivir::platform
