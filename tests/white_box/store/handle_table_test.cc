// The handle table moves slots back into the hole an erase leaves; a slot
// moved wrongly makes a handle that is open unfindable, or one that is
// closed found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "profile/handle_table.h"

namespace ruzivir::platform {
namespace {

TEST(HandleTableTest, OpenHandlesAreFoundThroughGrowthAndEveryKindOfErase) {
  HandleTable table;
  EXPECT_EQ(table.Find(1), nullptr);
  EXPECT_EQ(table.Erase(1), nullptr);
  std::map<uint32_t, std::shared_ptr<ProfileView>> open;
  std::mt19937 random(7);
  // Handles in a run, as they are given out, and some far apart: runs of full
  // slots that wrap around the table's end and erases inside and across them.
  uint32_t next = 1000;
  for (int step = 0; step < 4000; ++step) {
    bool close = !open.empty() && std::uniform_int_distribution<int>(0, 2)(random) == 0;
    if (close) {
      auto it = open.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, open.size() - 1)(random));
      ASSERT_EQ(table.Erase(it->first), it->second);
      ASSERT_EQ(table.Find(it->first), nullptr);
      open.erase(it);
    } else {
      uint32_t handle = step % 5 == 0 ? next + 100000 * static_cast<uint32_t>(step) : next++;
      auto view = std::make_shared<ProfileView>();
      view->path = std::to_string(handle);
      table.Insert(handle, view);
      open[handle] = view;
    }
    if (step % 97 == 0) {
      for (const auto &[handle, view] : open) {
        HandleTable::ViewPtr *found = table.Find(handle);
        ASSERT_NE(found, nullptr) << handle;
        ASSERT_EQ(*found, view);
      }
    }
  }
  for (const auto &[handle, view] : open) ASSERT_EQ(table.Erase(handle), view);
  EXPECT_EQ(table.Find(1000), nullptr);
}

// Sixteen handles (as many as the first 32 slots take) whose homes lie at the
// table's end and start: their run wraps around, and an erase anywhere in it
// must leave every other handle findable.
TEST(HandleTableTest, AnEraseInARunThatWrapsAroundLeavesTheOthersFindable) {
  auto home = [](uint32_t handle) { return (handle * 0x9E3779B97F4A7C15ull) >> (64 - 5); };
  std::vector<uint32_t> handles;
  for (uint32_t handle = 1000; handles.size() < 16; ++handle)
    if (home(handle) >= 28 || home(handle) <= 1) handles.push_back(handle);
  std::mt19937 random(11);
  for (int order = 0; order < 64; ++order) {
    HandleTable table;
    std::map<uint32_t, std::shared_ptr<ProfileView>> open;
    for (uint32_t handle : handles) {
      open[handle] = std::make_shared<ProfileView>();
      table.Insert(handle, open[handle]);
    }
    std::vector<uint32_t> erased = handles;
    std::shuffle(erased.begin(), erased.end(), random);
    for (uint32_t handle : erased) {
      ASSERT_EQ(table.Erase(handle), open[handle]);
      open.erase(handle);
      for (const auto &[other, view] : open) {
        HandleTable::ViewPtr *found = table.Find(other);
        ASSERT_TRUE(found != nullptr && *found == view) << other << " after " << handle;
      }
    }
  }
}

}  // namespace
}  // namespace ruzivir::platform
