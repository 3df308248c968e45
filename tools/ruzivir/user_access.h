// Who the user running the tool is, and what the file permissions let that
// user do to a profile: the names messages give, and the permissions the
// library replaces a profile by.
#ifndef RUZIVIR_TOOL_USER_ACCESS_H
#define RUZIVIR_TOOL_USER_ACCESS_H

#include <sys/types.h>

#include <string>

namespace ruzivir::tool {

std::string UserName(uid_t uid);   // the account's name, else the number
std::string GroupName(gid_t gid);  // the group's name, else the number
// The effective group or one of the supplementary groups.
bool InMyGroups(gid_t gid);

// The directory a profile is replaced in: "." for a bare file name.
std::string DirectoryOf(const std::string &path);

// Why the permissions refuse a replace of path: the library replaces a
// profile by a new file in its directory, which the user must be able to
// write, and only a file the user may write. None when they allow it.
struct ReplaceRefusal {
  std::string what;  // "its directory 'D' cannot be written", "the file cannot be written"
  int error = 0;     // the system's errno for it
  explicit operator bool() const { return !what.empty(); }
};
ReplaceRefusal WhyReplaceIsRefused(const std::string &path);

}  // namespace ruzivir::tool

#endif
