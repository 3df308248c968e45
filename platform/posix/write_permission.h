// What a replace of a profile may do, decided as the kernel would decide a
// write of the file in place: whether the caller may write it, which
// symbolic links a write may follow, and what the new file keeps of the old.
#ifndef RUZIVIR_PLATFORM_POSIX_WRITE_PERMISSION_H
#define RUZIVIR_PLATFORM_POSIX_WRITE_PERMISSION_H

#include <string>

namespace ruzivir::platform {

// The file that a write of path reaches: path with every symbolic link on
// the way followed, each only where the kernel's protected_symlinks rule
// allows it whatever the machine's setting (a link in a sticky, world-
// writable directory only when it belongs to the caller or to the
// directory's owner). False when a link may not be followed, or there are
// too many.
bool ResolveForWrite(const std::string &path, std::string *target);

// 0 when the caller may replace the file at path: it does not exist yet, or
// it is a regular file that the caller could open for writing. EPERM when
// it could not, when path is a symbolic link itself (a replace would turn
// it into a file), or when a link on the way may not be followed; EINVAL
// for anything else that is not a regular file.
int MayReplace(const std::string &path);

// Gives the new file fd what the old file at path has: its owner and group
// as far as the caller may set them (the owner only for a privileged
// caller), its permission bits, its extended attributes and ACLs. 0, or an
// errno value when an attribute that the file must keep cannot be set.
int KeepAttributes(const std::string &path, int fd);

}  // namespace ruzivir::platform

#endif
