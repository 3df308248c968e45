/*
 * Holds parsed views between a close, which hands one to Keep, and the next open, which moves it
 * out through Take. A list in order of keeping and an index of iterators into it change together
 * with the running charge. Keep and SetBudget both end in Fit, which evicts from the back.
 */
#include "kept_views.h"

#include <cassert>
#include <utility>

namespace ruzivir::platform {

void KeptViews::Keep(uint64_t fileSystem, ViewPtr view) {
  assert(view != nullptr && view->handles == 0);
  if (fileSystem != fileSystem_) {
    Clear();
    fileSystem_ = fileSystem;
  }
  auto known = index_.find(view->identity);
  // Goes before the checks below, so a view they refuse still displaces the older one of its
  // identity.
  if (known != index_.end()) Drop(known->second);
  // Held elsewhere still (another thread's batch has a change of it to
  // write), a view would change behind its charge.
  if (view.use_count() != 1 || !view->Parsed() || view->identity.by != ViewIdentity::By::kInode ||
      view->fileSystem != fileSystem)
    return;
  // With the default budget, views holding 1 MiB are charged 1049600 each: 63 fit, and a 64th
  // evicts the oldest.
  size_t charge = view->HeldBytes() + kViewOverhead;
  if (charge > budget_) return;
  lru_.push_front({std::move(view), charge});
  charged_ += charge;
  index_.emplace(lru_.front().view->identity, lru_.begin());
  Fit();
}

KeptViews::ViewPtr KeptViews::Take(uint64_t fileSystem, const ViewIdentity &identity) {
  if (fileSystem != fileSystem_ || lru_.empty()) return nullptr;
  auto known = index_.find(identity);
  if (known == index_.end()) return nullptr;
  Entries::iterator entry = known->second;
  // Leaves the entry's view null, so Drop, which reads the identity through it, can't be used
  // here.
  ViewPtr view = std::move(entry->view);
  charged_ -= entry->charge;
  index_.erase(known);
  lru_.erase(entry);
  Check(false);
  return view;
}

void KeptViews::SetBudget(size_t bytes) {
  budget_ = bytes;
  Fit();
  Check(true);
}

void KeptViews::Clear() {
  index_.clear();
  lru_.clear();
  charged_ = 0;
}

void KeptViews::Fit() {
  while (charged_ > budget_) Drop(std::prev(lru_.end()));
  Check(false);
}

void KeptViews::Drop(Entries::iterator entry) {
  charged_ -= entry->charge;
  // Must precede the list's erase, which may free the view holding this key.
  index_.erase(entry->view->identity);
  lru_.erase(entry);
}

void KeptViews::Check(bool everyEntry) const {
#ifndef NDEBUG
  assert(index_.size() == lru_.size() && charged_ <= budget_);
  if (!everyEntry) return;
  size_t charged = 0;
  for (const Entry &entry : lru_) {
    assert(entry.view != nullptr && entry.view->handles == 0);
    auto known = index_.find(entry.view->identity);
    assert(known != index_.end() && &*known->second == &entry);
    charged += entry.charge;
  }
  assert(charged == charged_);
#else
  (void)everyEntry;
#endif
}

}  // namespace ruzivir::platform
