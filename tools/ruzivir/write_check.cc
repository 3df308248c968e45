// Write-backs that opening would lose or that would change a file's owner.
// A profile is replaced by a new file in its directory, which the directory
// must let the writer create; the new file gets the writer's owner unless the
// writer may give it the old one (root may; others only their own file and
// one of their groups).
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "check.h"
#include "user_access.h"

namespace ruzivir::tool {

namespace {

// What a replace would change of the file's owner and group, empty for nothing.
std::string OwnerChange(const std::string &path) {
  struct stat file, dir;
  if (::geteuid() == 0 || ::stat(path.c_str(), &file) != 0 || ::stat(DirectoryOf(path).c_str(), &dir) != 0) return "";
  uid_t newUser = ::geteuid();
  gid_t newGroup = (dir.st_mode & S_ISGID) ? dir.st_gid : ::getegid();
  bool keeps = file.st_uid == newUser && InMyGroups(file.st_gid);
  if (keeps || (file.st_uid == newUser && file.st_gid == newGroup)) return "";
  return "user " + UserName(file.st_uid) + ", group " + GroupName(file.st_gid) + " to user " + UserName(newUser) +
         ", group " + GroupName(newGroup);
}

}  // namespace

void CheckWriteBacks(const std::vector<ProfileWrite> &writes, std::vector<Problem> *problems) {
  std::set<std::string> files;
  for (const ProfileWrite &w : writes) files.insert(w.file);
  for (const std::string &file : files) {
    size_t count = 0;
    for (const ProfileWrite &w : writes) count += w.file == file;
    std::string entries = std::to_string(count) + " entr" + (count == 1 ? "y" : "ies");
    if (ReplaceRefusal refusal = WhyReplaceIsRefused(file))
      problems->push_back({"write-fails", file, 0, "",
                           "opening writes " + entries + " here, but " + refusal.what + ": the writes would be lost"});
    else if (std::string change = OwnerChange(file); !change.empty())
      problems->push_back({"owner-changes", file, 0, "",
                           "opening writes " + entries + " here, which would change the file's owner from " + change});
  }
}

}  // namespace ruzivir::tool
