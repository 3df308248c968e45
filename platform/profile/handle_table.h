// The open profile handles and the view behind each. Every profile call
// starts by finding its handle, and calls come in runs on one handle: a flat
// table, a handle's slot found by its hash, and the slot found last
// tried first.
//
// Slot (24 bytes where pointers take 8):
//   handle  uint32      the open handle, or kEmpty (0, never a handle) for a
//                       free slot; padding to the view's alignment follows
//   view    shared_ptr  the view behind it; null in a free slot
// Table (slots_): none until the first Insert, then 32 slots, doubled by
// Grow whenever an Insert would fill more than half, so that every probe
// ends at a free slot. A handle's home is the top bits_ bits of the handle
// times 2^64 / golden ratio, modulo 2^64 (slots_.size() is 1 << bits_);
// linear probing from there. Each open handle has one slot, and every slot between its home
// and itself is in use: Erase keeps that without tombstones, moving later
// slots of the run back into the hole. last_ is the slot Find found last
// (0 before any), tried first by the next Find; an Erase may since have left
// it another handle or none.
#ifndef RUZIVIR_PLATFORM_PROFILE_HANDLE_TABLE_H
#define RUZIVIR_PLATFORM_PROFILE_HANDLE_TABLE_H

#include <cassert>
#include <cstddef>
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
    size_t i = SlotOf(handle);
    if (i == kAbsent) return nullptr;
    last_ = i;
    return &slots_[i].view;
  }

  // handle must not be open, nor kEmpty.
  void Insert(uint32_t handle, ViewPtr view) {
    assert(handle != kEmpty && (slots_.empty() || SlotOf(handle) == kAbsent));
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
    assert(slots_[hole].handle == handle);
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
  static constexpr size_t kAbsent = SIZE_MAX;
  struct Slot {
    uint32_t handle = kEmpty;
    ViewPtr view;
  };
  static_assert(sizeof(Slot) == sizeof(ViewPtr) + alignof(ViewPtr), "a slot is a handle, padded, and its view");

  size_t Mask() const { return slots_.size() - 1; }
  // Handles are numbered one after the other: scattered, they make no long
  // runs of full slots for a probe or a removal to walk.
  size_t Home(uint32_t handle) const {
    assert(bits_ > 0 && bits_ < 64);
    return static_cast<size_t>((handle * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  // The slot of handle, kAbsent when it is not open; slots_ is not empty.
  size_t SlotOf(uint32_t handle) const {
    for (size_t i = Home(handle); slots_[i].handle != kEmpty; i = (i + 1) & Mask())
      if (slots_[i].handle == handle) return i;
    return kAbsent;
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 32 : 2 * slots_.size());
    old.swap(slots_);
    bits_ = 0;
    while ((size_t{1} << bits_) < slots_.size()) ++bits_;
    used_ = 0;
    for (Slot &slot : old)
      if (slot.handle != kEmpty) Insert(slot.handle, std::move(slot.view));
    Check();
  }

  // Walks the whole table; in debug builds only, where it was made anew.
  void Check() const {
#ifndef NDEBUG
    assert(slots_.size() == size_t{1} << bits_ && 2 * used_ <= slots_.size());
    size_t used = 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].handle == kEmpty) continue;
      ++used;
      for (size_t j = Home(slots_[i].handle); j != i; j = (j + 1) & Mask()) assert(slots_[j].handle != kEmpty);
    }
    assert(used == used_);
#endif
  }

  std::vector<Slot> slots_;  // a power of two, at most half used
  size_t used_ = 0;
  int bits_ = 0;  // slots_.size() is 1 << bits_
  size_t last_ = 0;  // the slot Find found last
};

}  // namespace ruzivir::platform

#endif
