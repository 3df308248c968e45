// The POSIX listing of a directory, behind FileSystem::ListDirectory.
#ifndef RUZIVIR_PLATFORM_POSIX_DIRECTORY_LISTING_H
#define RUZIVIR_PLATFORM_POSIX_DIRECTORY_LISTING_H

#include <string>
#include <vector>

#include "file_system.h"

namespace ruzivir::platform {

// As FileSystem::ListDirectory promises.
int ListPosixDirectory(const std::string &directory, std::vector<DirectoryEntry> *entries);

}  // namespace ruzivir::platform

#endif
