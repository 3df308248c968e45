// Views of profiles that no handle holds any more, kept so that the next
// open of a file that has not changed takes the parse the last one made
// instead of parsing the same bytes again. What is kept is bounded by a
// budget of the files' bytes; the view closed longest ago goes first.
//
// Keeping a view proves nothing: an open that takes one reads the file
// anyway and keeps the parse only when the freshness rule proves the
// version the view holds and the bytes are those it parsed
// (ProfileView::Update), exactly as for a view another handle holds.
//
// Every view kept is of one file system, the one the last close used
// (FileSystem::Identity, never an address): devices, inode numbers and
// stamps of one file system say nothing of another's files, and a process
// that moves to another file system leaves the views of the first behind.
//
// Entries (lru_, most recently kept first): the view and what it is charged,
// its bytes plus kViewOverhead for its records. index_ finds each entry by
// the view's identity, by inode alone (a file of no inode has no parse worth
// keeping). Invariants: one entry per identity, charged_ is the sum of the
// charges and at most budget_, and no kept view is held by a handle or
// anything else but this cache.
#ifndef RUZIVIR_PLATFORM_PROFILE_KEPT_VIEWS_H
#define RUZIVIR_PLATFORM_PROFILE_KEPT_VIEWS_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "profile_view.h"
#include "view_identity.h"

namespace ruzivir::platform {

class KeptViews {
 public:
  using ViewPtr = std::shared_ptr<ProfileView>;

  // Input bytes kept at most by default: ten times the largest site this
  // library is measured on.
  static constexpr size_t kDefaultBudget = size_t{64} << 20;
  // What a view's records cost beside its bytes, about: the view, its
  // document and their blocks, the cache's own entry.
  static constexpr size_t kViewOverhead = 1024;

  explicit KeptViews(size_t budget = kDefaultBudget) : budget_(budget) {}

  // Keeps view, read through the file system of identity fileSystem, which
  // no handle holds any more; a view of the same identity kept before goes.
  // A view worth nothing (not parsed, of no inode), read through another
  // file system, still held elsewhere or larger than the whole budget is
  // let go.
  void Keep(uint64_t fileSystem, ViewPtr view);
  // The view kept for identity on fileSystem, taken out of the cache; null
  // when there is none.
  ViewPtr Take(uint64_t fileSystem, const ViewIdentity &identity);
  // Lets go of the views closed longest ago until what is kept fits; 0 lets
  // go of every view and keeps none from now on.
  void SetBudget(size_t bytes);

  size_t Count() const { return lru_.size(); }
  size_t Charged() const { return charged_; }

 private:
  struct Entry {
    ViewPtr view;
    size_t charge = 0;
  };
  using Entries = std::list<Entry>;

  void Clear();
  void Fit();
  void Drop(Entries::iterator entry);
  // The invariants; every entry's only where asked (a walk of them all).
  void Check(bool everyEntry) const;

  size_t budget_;
  size_t charged_ = 0;
  uint64_t fileSystem_ = 0;  // of every view kept
  Entries lru_;
  std::unordered_map<ViewIdentity, Entries::iterator, ViewIdentityHash> index_;
};

}  // namespace ruzivir::platform

#endif
