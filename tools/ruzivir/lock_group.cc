// Why there is no port mutex, and what a user outside the lock group can do
// about it. The lock directory and its files are open to one group only
// (root's directory, mode 0750); which group is read from the directory
// itself when the error happens, since an installation may name another.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host_kernel.h"
#include "port_mutex_hold.h"
#include "tool.h"
#include "user_access.h"

namespace ruzivir::tool {

namespace {

// A member by the group database whose session began before joining has
// the group only once logged in again.
bool ListedMember(gid_t gid, const std::string &user) {
  const struct group *entry = ::getgrgid(gid);
  if (entry == nullptr) return false;
  for (char **member = entry->gr_mem; *member != nullptr; ++member)
    if (user == *member) return true;
  return false;
}

// The first of the lock directory and the port mutex's lock file that this
// user cannot reach although its group may: the group is what keeps the user out.
bool KeptOutByGroup(const std::string &lockFile, std::string *path, gid_t *group) {
  const std::string directory = lockFile.substr(0, lockFile.rfind('/'));
  for (const std::string &each : {directory, lockFile}) {
    struct stat st;
    if (::stat(each.c_str(), &st) != 0) return false;
    const int wanted = S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK;
    if (::access(each.c_str(), wanted) == 0) continue;
    if (errno != EACCES || st.st_uid == ::geteuid() || InMyGroups(st.st_gid)) return false;
    const mode_t groupMay = S_ISDIR(st.st_mode) ? S_IRGRP | S_IXGRP : S_IRGRP;
    if ((st.st_mode & groupMay) != groupMay) return false;
    *path = each;
    *group = st.st_gid;
    return true;
  }
  return false;
}

}  // namespace

std::string NoPortMutexText() {
  std::string text = "no port mutex: " + PortMutexProblem();
  std::string path;
  gid_t group = 0;
  if (!KeptOutByGroup(platform::SystemMutex::LockFilePath(kPortMutexName), &path, &group)) return text;
  const std::string name = GroupName(group), user = UserName(::geteuid());
  const std::string only = "\nonly members of the group '" + name + "' may use '" + path + "', and user '" + user + "'";
  if (ListedMember(group, user)) return text + only + " joined it after this session began: log in again";
  return text + only + " is not one; ask an administrator: adduser " + user + " " + name + ", then log in again";
}

}  // namespace ruzivir::tool
