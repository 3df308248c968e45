/*
 * Answers account and permission questions from the system's user and group databases, the
 * process's own groups and access(2), falling back to plain numbers for ids without an entry.
 */
#include "user_access.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace ruzivir::tool {

std::string UserName(uid_t uid) {
  const struct passwd *user = ::getpwuid(uid);
  return user != nullptr ? user->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const struct group *group = ::getgrgid(gid);
  return group != nullptr ? group->gr_name : std::to_string(gid);
}

bool InMyGroups(gid_t gid) {
  if (gid == ::getegid()) return true;
  // A size of zero only asks for the count, which sizes the vector for the second call. If that
  // one fails, count is -1 and the loop finds no match.
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = ::getgroups(count, groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<size_t>(i)] == gid) return true;
  return false;
}

std::string DirectoryOf(const std::string &path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

ReplaceRefusal WhyReplaceIsRefused(const std::string &path) {
  const std::string dir = DirectoryOf(path);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return {"its directory '" + dir + "' cannot be written", errno};
  // A file that does not exist passes, so a profile yet to be created depends on its directory
  // alone.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return {"the file cannot be written", errno};
  return {};
}

}  // namespace ruzivir::tool
