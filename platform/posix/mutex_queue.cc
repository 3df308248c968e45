// The queue file holds two counters, the next ticket to hand out and the one
// served now, and, for each ticket in flight, who took it. Waiters sleep on
// the served counter (a futex in the shared mapping) with a short timeout.
// Who took a ticket is a liveness byte of the file that the taking process
// holds an open-file-description write lock on for as long as it has the
// queue open: the kernel drops that lock when the process dies, before it is
// reaped, so a waiter that finds the served ticket's taker gone twice in a
// row (once could be a taker between drawing its ticket and saying who it
// is) moves the counter on by compare-and-swap. Every value of the file is
// read as untrusted: a ticket too far ahead, or one the counter went past,
// just goes on to the lock file's flock. The queue orders; it never excludes.
#include "mutex_queue.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <ctime>

namespace ruzivir::platform {

namespace {
constexpr uint32_t kTicketSlots = 256;    // tickets in flight that can be told apart
constexpr uint32_t kProcessSlots = 1024;  // processes that can have the queue open at once
constexpr uint32_t kNoProcess = 0xFFF;    // a ticket whose taker gave it up
constexpr uint32_t kGenerationMask = 0xFFFFF;
constexpr off_t kLivenessBytes = 1 << 20;  // beyond the mapped page: locks only, never data
constexpr long kSleepNs = 20 * 1000 * 1000;
constexpr int kSpins = 2000;  // some tens of microseconds
}  // namespace

struct QueuePage {
  std::atomic<uint32_t> next;     // the ticket the next taker draws
  std::atomic<uint32_t> serving;  // the ticket served now; the futex word
  std::atomic<uint32_t> sleepers;  // waiters asleep on serving: a leave with none wakes no one
  uint32_t unused;
  // Per ticket % kTicketSlots: ticket << 32 | generation << 12 | process slot.
  std::atomic<uint64_t> tickets[kTicketSlots];
  // Per process slot: counts its claims, so that a slot claimed anew by
  // another process does not keep a dead taker's ticket alive.
  std::atomic<uint32_t> generations[kProcessSlots];
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the queue page is shared between processes");

namespace {

constexpr size_t kPageSize = (sizeof(QueuePage) + 4095) / 4096 * 4096;

uint64_t Entry(uint32_t ticket, uint32_t generation, uint32_t slot) {
  return static_cast<uint64_t>(ticket) << 32 | static_cast<uint64_t>(generation & kGenerationMask) << 12 | slot;
}

struct flock ByteOf(uint32_t slot, short type) {
  struct flock byte {};
  byte.l_type = type;
  byte.l_whence = SEEK_SET;
  byte.l_start = kLivenessBytes + slot;
  byte.l_len = 1;
  return byte;
}

// A free liveness byte, locked for as long as the process has the queue
// open; kProcessSlots when none is free.
uint32_t ClaimSlot(int fd) {
  for (uint32_t i = 0; i < kProcessSlots; ++i) {
    uint32_t slot = (static_cast<uint32_t>(::getpid()) + i) % kProcessSlots;
    struct flock byte = ByteOf(slot, F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &byte) == 0) return slot;
    if (errno != EAGAIN && errno != EACCES) break;
  }
  return kProcessSlots;
}

// Each waiter sleeps on the served counter under the bit of its ticket, so
// that handing the turn on wakes the next ticket's taker, not every waiter.
uint32_t WakeBitOf(uint32_t ticket) { return 1u << (ticket % 32); }

// Sleeps while *word is seen, for kSleepNs at most, until a wake for bit.
void Sleep(std::atomic<uint32_t> *word, uint32_t seen, uint32_t bit) {
  int64_t untilNs = MonotonicNowNs() + kSleepNs;
  struct timespec until;
  until.tv_sec = static_cast<time_t>(untilNs / 1'000'000'000);
  until.tv_nsec = static_cast<long>(untilNs % 1'000'000'000);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAIT_BITSET, seen, &until, nullptr, bit);
}

void Wake(std::atomic<uint32_t> *word, uint32_t bits) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAKE_BITSET, INT_MAX, nullptr, nullptr, bits);
}

// The next in line looks a little while before it sleeps: a hold of a
// locking call is often over sooner than a sleep and a wake take.
bool ServedWithin(const std::atomic<uint32_t> &serving, uint32_t ticket) {
  for (int spin = 0; spin < kSpins; ++spin) {
    if (serving.load(std::memory_order_acquire) == ticket) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
  }
  return false;
}

}  // namespace

std::unique_ptr<MutexQueue> MutexQueue::Open(const std::string &directory, const std::string &file,
                                             std::string *problem, LockFileRefusal *refusal) {
  // Made 0644: only its maker may write a queue made here, for whoever may
  // write the shared page may also shrink the file under every mapping of it.
  // The packaging makes it writable by the lock group.
  int fd = OpenLockDirectoryFile(directory, file, {true, 0644}, problem, refusal);
  if (fd < 0) return nullptr;
  void *mapped = MAP_FAILED;
  // Blocks allocated now, so that writing the page never faults on a full disk.
  if (::posix_fallocate(fd, 0, kPageSize) == 0)
    mapped = ::mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  uint32_t slot = mapped == MAP_FAILED ? kProcessSlots : ClaimSlot(fd);
  if (slot == kProcessSlots) {
    if (mapped != MAP_FAILED) ::munmap(mapped, kPageSize);
    ::close(fd);
    *refusal = LockFileRefusal::kOutOfReach;
    *problem = "the queue '" + directory + "/" + file + "' cannot be used";
    return nullptr;
  }
  auto *page = static_cast<QueuePage *>(mapped);
  uint32_t generation = page->generations[slot].fetch_add(1) + 1;
  return std::unique_ptr<MutexQueue>(new MutexQueue(fd, page, slot, generation));
}

MutexQueue::MutexQueue(int fd, QueuePage *page, uint32_t slot, uint32_t generation)
    : fd_(fd), page_(page), slot_(slot), generation_(generation) {}

MutexQueue::~MutexQueue() {
  ::munmap(page_, kPageSize);
  ::close(fd_);
}

bool MutexQueue::Unlinked() const {
  struct stat st;
  return ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

namespace {

// How long a served turn may go untaken before a waiter looks whether its
// taker holds the lock file at all.
constexpr int64_t kStalledTurnNs = 1'000'000'000;

}  // namespace

MutexQueue::Turn MutexQueue::Enter(const std::function<bool()> &lockFileFree) {
  Turn turn;
  turn.ticket = page_->next.fetch_add(1);
  page_->tickets[turn.ticket % kTicketSlots].store(Entry(turn.ticket, generation_, slot_));
  std::unique_ptr<LockWaitNotice> waiting;
  uint32_t suspect = 0, goneSeen = 0;
  uint32_t watched = 0;
  int64_t watchedSinceNs = 0;
  for (;;) {
    uint32_t served = page_->serving.load();
    if (watchedSinceNs == 0 || served != watched) {
      watched = served;
      watchedSinceNs = MonotonicNowNs();
    }
    if (served == turn.ticket) {
      turn.served = true;
      return turn;
    }
    // Passed over, or so far behind that its entry shares a place with this
    // one's: order is lost, the flock still excludes.
    uint32_t ahead = turn.ticket - served;
    if (ahead >= kTicketSlots) {
      Abandon(turn.ticket);
      return turn;
    }
    if (!waiting) waiting = std::make_unique<LockWaitNotice>(LockWaitKind::kPortMutex);
    if (ahead == 1 && goneSeen == 0 && ServedWithin(page_->serving, turn.ticket)) continue;
    page_->sleepers.fetch_add(1);
    Sleep(&page_->serving, served, WakeBitOf(turn.ticket));
    page_->sleepers.fetch_sub(1);
    if (page_->serving.load() != served) {
      goneSeen = 0;
      continue;
    }
    if (TicketHolderAlive(served)) {
      goneSeen = 0;
      // Alive but not running, and the lock file free: order gives way,
      // the flock still excludes should the taker run again.
      if (ahead == 1 && MonotonicNowNs() - watchedSinceNs >= kStalledTurnNs && lockFileFree() &&
          page_->serving.compare_exchange_strong(served, served + 1))
        Wake(&page_->serving, FUTEX_BITSET_MATCH_ANY);
      continue;
    }
    goneSeen = suspect == served ? goneSeen + 1 : 1;
    suspect = served;
    if (goneSeen >= 2 && page_->serving.compare_exchange_strong(served, served + 1))
      Wake(&page_->serving, FUTEX_BITSET_MATCH_ANY);
  }
}

void MutexQueue::Leave(const Turn &turn) {
  uint32_t ticket = turn.ticket;
  if (!turn.served || !page_->serving.compare_exchange_strong(ticket, ticket + 1)) return;
  // The taker after the next one wakes too, to look out for its turn.
  if (page_->sleepers.load() > 0) Wake(&page_->serving, WakeBitOf(ticket + 1) | WakeBitOf(ticket + 2));
}

// A ticket given up before its turn must not keep the ones behind it waiting
// for a taker that is alive but no longer queued.
void MutexQueue::Abandon(uint32_t ticket) {
  uint64_t ours = Entry(ticket, generation_, slot_);
  page_->tickets[ticket % kTicketSlots].compare_exchange_strong(ours, Entry(ticket, 0, kNoProcess));
}

bool MutexQueue::TicketHolderAlive(uint32_t ticket) const {
  uint64_t entry = page_->tickets[ticket % kTicketSlots].load();
  uint32_t slot = entry & 0xFFF, generation = (entry >> 12) & kGenerationMask;
  if (static_cast<uint32_t>(entry >> 32) != ticket || slot >= kProcessSlots) return false;
  if ((page_->generations[slot].load() & kGenerationMask) != generation) return false;
  // The kernel reports no lock of this very description: a ticket of this
  // queue's own that is not being waited for is one given up.
  if (slot == slot_) return false;
  struct flock byte = ByteOf(slot, F_WRLCK);
  return ::fcntl(fd_, F_OFD_GETLK, &byte) == 0 && byte.l_type != F_UNLCK;
}

}  // namespace ruzivir::platform
