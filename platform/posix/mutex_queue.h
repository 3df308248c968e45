// The order in which processes take the port mutex: a ticket dispenser in a
// small file of the lock directory, mapped shared by every taker.
#ifndef RUZIVIR_PLATFORM_POSIX_MUTEX_QUEUE_H
#define RUZIVIR_PLATFORM_POSIX_MUTEX_QUEUE_H

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lock_directory.h"

namespace ruzivir::platform {

struct QueuePage;

class MutexQueue {
 public:
  // Null when the queue file cannot be had mapped for writing; *refusal and
  // *problem then say why (kOutOfReach: a lock directory that an installer
  // set up without a queue the caller may write).
  static std::unique_ptr<MutexQueue> Open(const std::string &directory, const std::string &file, std::string *problem,
                                          LockFileRefusal *refusal);
  // Unmaps and closes. In a forked child that is all it does: the parent's
  // claim on its liveness byte stays the parent's.
  ~MutexQueue();
  MutexQueue(const MutexQueue &) = delete;
  MutexQueue &operator=(const MutexQueue &) = delete;

  struct Turn {
    uint32_t ticket = 0;
    bool served = false;  // false: passed over (order lost), or no turn taken
  };
  // Takes a ticket and waits until it is served, or until the queue passed
  // it over (a waiter ahead judged it dead, or the queue is beyond use).
  // lockFileFree tells whether nobody holds the mutex's lock file: a turn
  // served a second ago to a taker that is alive but not running (stopped,
  // in a debugger) and that has not taken the lock file is passed over.
  Turn Enter(const std::function<bool()> &lockFileFree);
  // Hands the turn on to the next ticket.
  void Leave(const Turn &turn);
  // Whether the queue file lost its name: removed, or replaced by another
  // file renamed onto it. (Renamed away it keeps a name: only a user whom
  // the lock directory trusts with its files can do that.)
  bool Unlinked() const;

 private:
  MutexQueue(int fd, QueuePage *page, uint32_t slot, uint32_t generation);
  bool TicketHolderAlive(uint32_t ticket) const;
  void Abandon(uint32_t ticket);

  const int fd_;
  QueuePage *const page_;
  const uint32_t slot_, generation_;  // this process's liveness byte and its claim
};

}  // namespace ruzivir::platform

#endif
