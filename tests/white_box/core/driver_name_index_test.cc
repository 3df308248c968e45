// The index of driver port names, by the hash of the name. White-box: the
// index is the port object's own; through the C interface a full index and
// one that could not grow answer alike as long as room lasts.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "object/port_object.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

// A search takes the first matching slot in ascending order, so the slots of
// one hash come out ascending however they went in: the two an entry keeps
// in place and the rest beside them.
TEST(DriverNameIndexTest, GivesTheSlotsOfAHashInAscendingOrder) {
  const std::vector<std::vector<int32_t>> orders = {{5}, {5, 2}, {2, 5, 5}, {5, 2, 9, 1, 7, 2, 9}, {9, 7, 5, 3, 1, 0}};
  for (const std::vector<int32_t> &order : orders) {
    DriverNameIndex index;
    for (int32_t slot : order) index.Insert(42, slot);
    index.Insert(43, 4);  // another name beside it changes nothing
    std::vector<int32_t> expected(order);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    DriverSlots slots = index.Find(42);
    std::vector<int32_t> found;
    for (size_t i = 0; i < slots.size(); ++i) found.push_back(slots[i]);
    EXPECT_EQ(found, expected);
  }
  EXPECT_EQ(DriverNameIndex().Find(42).size(), 0u);
}

// The driver name index grows by making a table twice the size: when that
// room cannot be had, the names it holds must all still be found.
TEST(DriverNameIndexTest, KeepsItsNamesWhenItCannotGrow) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address space limit leaves a sanitizer no room";
#else
  EXPECT_TRUE(InChildProcess([] {
    DriverNameIndex index;
    constexpr int32_t kFull = (1 << 20) / 4 * 3;  // the most a table of 2^20 entries takes
    for (int32_t i = 0; i < kFull; ++i) index.Insert(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1), i);
    long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return false;
    std::fclose(statm);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    rlimit tight = limit;
    tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (8u << 20);
    setrlimit(RLIMIT_AS, &tight);
    bool refused = false;
    try {
      index.Insert(1, kFull);  // needs a table of 2^21 entries
    } catch (const std::bad_alloc &) {
      refused = true;
    }
    setrlimit(RLIMIT_AS, &limit);
    if (!refused) return true;  // the room was there: nothing to show
    for (int32_t i = 0; i < kFull; i += 997)
      if (index.Find(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1)).size() == 0) return false;
    return true;
  }));
#endif
}

}  // namespace
}  // namespace ruzivir::test
