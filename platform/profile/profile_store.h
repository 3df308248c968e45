// Open profiles: the handle table and the cache of views, one per file, and
// the views kept after their last close for the next open (kept_views.h).
// What a profile can hold is the document's business, when a view must be
// read again the disk version's, how changes reach the disk the commit's,
// and which writes wait for the end of a hold the thread's batch.
#ifndef RUZIVIR_PLATFORM_PROFILE_STORE_H
#define RUZIVIR_PLATFORM_PROFILE_STORE_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "file_system.h"
#include "profile_batch.h"
#include "profile_commit.h"
#include "handle_table.h"
#include "kept_views.h"
#include "profile_document.h"
#include "profile_view.h"
#include "view_identity.h"

namespace ruzivir::platform {

class ProfileStore {
 public:
  static ProfileStore &Instance();

  uint32_t Open(const char *fileName);
  uint32_t Close(uint32_t hini);
  uint32_t QuerySize(uint32_t hini, const char *section, const char *key, uint32_t *size);
  uint32_t QueryString(uint32_t hini, const char *section, const char *key, const char *defaultValue,
                       char *buffer, uint32_t bufferLength);
  uint32_t Write(uint32_t hini, const char *section, const char *key, const char *value);
  // ProtQueryProfileSize and ProtQueryProfileString in one lookup, for the
  // profile wrapper: the entry's text (a name list with its NULs) and size.
  // Returns what the string query would.
  uint32_t QueryText(uint32_t hini, const char *section, const char *key, std::string *text, uint32_t *size);
  // Several keys of one section as the calling thread reads the profile,
  // its document and the section found once: found(i, value, size) for each
  // key i there, with mutex_ held, value being what QueryText copies of it
  // and size what it reports.
  template <class Found>
  void VisitValues(uint32_t hini, const char *section, const std::string_view *keys, size_t count, Found found) {
    std::lock_guard<std::mutex> guard(mutex_);
    ProfileView *view = ViewOf(hini);
    if (view == nullptr || section == nullptr) return;
    DocumentFor(*view).FindValues(section, keys, count, [&found](size_t i, std::string_view value) {
      uint32_t size = ValueSize(value.size());
      found(i, value.substr(0, size - 1), size);
    });
  }

  // A number that changes whenever what a read of the profile would see
  // changes; 0 for a handle that is not open.
  uint64_t ContentSerial(uint32_t hini);
  // The content serial and the first section name (untrimmed, "" for none)
  // in one lookup.
  uint64_t SerialAndFirstSection(uint32_t hini, std::string *name);

  // Writes the changes of an ending batch, noting each file's result in
  // *files. Result: PROT_NO_ERROR or the first error.
  uint32_t Commit(std::vector<PendingChange> &changes, std::vector<ProfileFileResult> *files);

  // Around a fork: see PrepareProfileStoreForFork. Lock waits until no
  // commit is under way, keeping new ones from starting, and returns with
  // mutex_ held.
  void LockForFork();
  void UnlockAfterFork(bool inChild);

  // For diagnostics: the file behind a handle, and 1-based line numbers
  // (0 when unknown) of a section (key null) or an entry.
  std::string PathOf(uint32_t hini);
  int LineOf(uint32_t hini, const char *section, const char *key);

  // The bytes of closed profiles' views kept for the next open
  // (KeptViews::kDefaultBudget unless set); 0 lets every kept view go and
  // keeps none.
  void SetKeptViewBudget(size_t bytes);
  size_t KeptViewCount();

 private:
  using ViewPtr = std::shared_ptr<ProfileView>;

  ProfileStore();
  // The view behind a handle, null when there is none; valid while mutex_ is held.
  ProfileView *ViewOf(uint32_t hini);
  // A handle opened by another name of its view's file (a link) moves to a
  // view of its own once that name names another file, or none.
  void KeepToItsName(uint32_t hini);
  // What the calling thread reads of a view: its own batch's changes, else
  // the disk (checked once per batch).
  const ProfileDocument &DocumentFor(ProfileView &view);
  void Refresh(ProfileView &view);
  // A view found in the cache, or kept since its last close, for a file just
  // read from path, when it still is that file's view; else null. A kept
  // view found is in the cache again.
  ViewPtr Reusable(const ViewIdentity &identity, const std::string &path);
  // Whether view, found by identity, is the view of the file just read from
  // path (another name of it, a link, included).
  bool StillOf(const ProfileView &view, const ViewIdentity &identity, const std::string &path);
  void Rekey(ProfileView &view);
  // Writes change with mutex_ let go for the replace lock, the reads, the
  // writes and the syncs, so that other threads read every profile
  // meanwhile; guard holds mutex_ again on return, and the view holds what
  // the commit found, unless another thread loaded it meanwhile.
  uint32_t CommitReleasing(std::unique_lock<std::mutex> &guard, PendingChange &change);
  void Install(PendingChange &change, uint64_t loadsBefore);
  uint32_t TextOf(ProfileView *view, const char *section, const char *key, std::string *out, uint32_t *size);
  // The size an entry's value reports, its NUL counted, and the string
  // query's result for it: the bytes copied and the NUL. Capped so that the
  // result still fits.
  static uint32_t ValueSize(size_t bytes) { return static_cast<uint32_t>(std::min<size_t>(bytes + 1, UINT32_MAX - 1)); }
  bool ListOrValue(ProfileView &view, const char *section, const char *key, std::string *list,
                   std::string_view *value, bool *isList);
  uint32_t NewHandle();

  std::mutex mutex_;
  // Commits that let mutex_ go: a fork waits for them to end (a fork would
  // otherwise copy the replace lock of one under way) and none starts while
  // forking_. Guarded by mutex_. The child, where the waiters of the parent
  // no longer exist, starts with a condition of its own.
  int commitsUnderWay_ = 0;
  bool forking_ = false;
  std::unique_ptr<std::condition_variable> commitsChanged_ = std::make_unique<std::condition_variable>();
  std::unordered_map<ViewIdentity, ViewPtr, ViewIdentityHash> views_;
  KeptViews kept_;  // views no handle holds, each out of views_
  HandleTable handles_;
  std::unordered_map<uint32_t, std::string> aliases_;  // handle -> the other name it was opened by
  static constexpr uint32_t kFirstHandle = 0x10000;
  uint32_t nextHandle_ = kFirstHandle;
};

}  // namespace ruzivir::platform

#endif
