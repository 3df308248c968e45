// The open profile handles and the view behind each. Every profile call
// starts by finding its handle, and calls come in runs on one handle: a flat
// table, a handle's slot found by its hash, and the slot found last
// tried first.
#ifndef RUZIVIR_PLATFORM_PROFILE_HANDLE_TABLE_H
#define RUZIVIR_PLATFORM_PROFILE_HANDLE_TABLE_H

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "profile_view.h"

namespace ruzivir::platform {

class HandleTable {
 public:
  using ViewPtr = std::shared_ptr<ProfileView>;

  // The view of handle, null when it is not open.
  ViewPtr *Find(uint32_t handle) {
    if (handle == kEmpty || slots_.empty()) return nullptr;
    if (last_ < slots_.size() && slots_[last_].handle == handle) return &slots_[last_].view;
    for (size_t i = Home(handle); slots_[i].handle != kEmpty; i = (i + 1) & Mask()) {
      if (slots_[i].handle != handle) continue;
      last_ = i;
      return &slots_[i].view;
    }
    return nullptr;
  }

  // handle must not be open, nor kEmpty.
  void Insert(uint32_t handle, ViewPtr view) {
    if (2 * (used_ + 1) > slots_.size()) Grow();
    size_t i = Home(handle);
    while (slots_[i].handle != kEmpty) i = (i + 1) & Mask();
    slots_[i].handle = handle;
    slots_[i].view = std::move(view);
    ++used_;
  }

  // The view handle held, null when it was not open.
  ViewPtr Erase(uint32_t handle) {
    ViewPtr *found = Find(handle);
    if (found == nullptr) return nullptr;
    ViewPtr view = std::move(*found);
    size_t hole = last_;  // where Find found it
    slots_[hole].handle = kEmpty;
    --used_;
    // Linear probing keeps no tombstones: a later slot of the run moves into
    // the hole when the hole lies between its home and itself.
    for (size_t i = (hole + 1) & Mask(); slots_[i].handle != kEmpty; i = (i + 1) & Mask()) {
      size_t home = Home(slots_[i].handle);
      bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
      if (!movable) continue;
      slots_[hole] = std::move(slots_[i]);
      slots_[i].handle = kEmpty;
      hole = i;
    }
    return view;
  }

 private:
  static constexpr uint32_t kEmpty = 0;  // handles start well above it
  struct Slot {
    uint32_t handle = kEmpty;
    ViewPtr view;
  };

  size_t Mask() const { return slots_.size() - 1; }
  // Handles are numbered one after the other: scattered, they make no long
  // runs of full slots for a probe or a removal to walk.
  size_t Home(uint32_t handle) const {
    return static_cast<size_t>((handle * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 32 : 2 * slots_.size());
    old.swap(slots_);
    bits_ = 0;
    while ((size_t{1} << bits_) < slots_.size()) ++bits_;
    used_ = 0;
    for (Slot &slot : old)
      if (slot.handle != kEmpty) Insert(slot.handle, std::move(slot.view));
  }

  std::vector<Slot> slots_;  // a power of two, at most half used
  size_t used_ = 0;
  int bits_ = 0;  // slots_.size() is 1 << bits_
  size_t last_ = 0;  // the slot Find found last
};

}  // namespace ruzivir::platform

#endif
