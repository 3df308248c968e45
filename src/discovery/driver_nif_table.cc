/*
 * Finds drivers by name hash with linear probing: the low bits pick the first slot, and the high
 * half kept there rules out other names cheaply. Reserve and Of both enlarge through Grow, which
 * rebuilds the slots from the names in drivers_.
 */
#include "discovery/driver_nif_table.h"

#include <cassert>
#include <functional>

namespace ruzivir {

namespace {

uint64_t HashOf(std::string_view name) { return std::hash<std::string_view>{}(name) * 0x9E3779B97F4A7C15ull; }
uint32_t HighHalf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

}  // namespace

void DriverNifTable::Reserve(size_t drivers) {
  // For 20 drivers this goes 16, 32, 64, as 32 is still under 40.
  size_t capacity = 16;
  while (capacity < 2 * drivers) capacity *= 2;
  if (capacity > slots_.size()) Grow(capacity);
}

void DriverNifTable::Grow(size_t capacity) {
  std::vector<Slot> slots(capacity);
  for (size_t i = 0; i < drivers_.size(); ++i) {
    uint64_t hash = HashOf(drivers_[i].name);
    size_t at = static_cast<size_t>(hash) & (capacity - 1);
    while (slots[at].index != 0) at = (at + 1) & (capacity - 1);
    slots[at] = {HighHalf(hash), static_cast<uint32_t>(i + 1)};
  }
  slots_.swap(slots);
}

DriverNif &DriverNifTable::Of(std::string_view upperCasedName) {
  // Growing comes before probing, so a free slot ends the search and the place found stays valid
  // for the insertion; a ninth driver turns 16 slots into 32.
  if (2 * (drivers_.size() + 1) > slots_.size()) Grow(slots_.empty() ? 16 : 2 * slots_.size());
  uint64_t hash = HashOf(upperCasedName);
  size_t at = static_cast<size_t>(hash) & Mask();
  for (; slots_[at].index != 0; at = (at + 1) & Mask()) {
    if (slots_[at].hash != HighHalf(hash)) continue;
    Named &known = drivers_[slots_[at].index - 1];
    if (known.name == upperCasedName) return known.driver;
  }
  drivers_.push_back(Named{std::string(upperCasedName), DriverNif()});
  slots_[at] = {HighHalf(hash), static_cast<uint32_t>(drivers_.size())};
  assert(2 * drivers_.size() <= slots_.size());
  return drivers_.back().driver;
}

}  // namespace ruzivir
