// The replace lock: what every profile writer of the library, in any
// process, holds while it reads a file for a replace and replaces it.
#ifndef RUZIVIR_PLATFORM_POSIX_REPLACE_LOCK_H
#define RUZIVIR_PLATFORM_POSIX_REPLACE_LOCK_H

#include <memory>
#include <string>

#include "file_system.h"

namespace ruzivir::platform {

// The replace lock file's name in the lock directory.
extern const char kReplaceLockFileName[];

// Waits for and takes the replace lock. 0 with *lock set; 0 with *lock null
// when the caller cannot reach the lock directory's replace lock (a writer
// outside the lock directory's users) or something untrusted sits in its
// place: that replace goes on unlocked, guarded by the store's own check of
// the file's version; else an errno value.
int TakeReplaceLock(std::unique_ptr<ReplaceLock> *lock);

// How many replace locks the calling thread holds: the port mutex is never
// taken under one.
int ReplaceLocksHeldByThisThread();

}  // namespace ruzivir::platform

#endif
