// Opening and closing a port object, and loading its PPAT list.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <future>
#include <thread>

#include "object/port_mutex.h"
#include "object/port_object.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

TEST(PortObjectTest, AFreshSiteOpensAsANewObject) {
  Site site;
  CFPortObject *object = site.Open();
  ASSERT_NE(object, nullptr);
  EXPECT_GE(object->hiniDefinitions, PROT_FIRST_HANDLE);
  EXPECT_EQ(object->nifDirectory, site.nif);
  EXPECT_EQ(object->ppatText, "");
  for (const PortNode &node : object->comPorts) {
    EXPECT_EQ(node.present, 1);
    EXPECT_EQ(node.lineProtocolFlag, 0);
    EXPECT_EQ(node.nonSwitched, -1);
    EXPECT_FALSE(node.portName || node.sectionName || node.pcmName);
  }
  for (const auto &card : object->cardPorts)
    for (const PortNode &node : card) {
      EXPECT_EQ(node.present, 1);
      EXPECT_EQ(node.lineProtocolFlag, -1);
      EXPECT_EQ(node.configurable, 1);
    }
  for (const PortCard &card : object->cards) {
    EXPECT_EQ(card.lastPort, -1);
    EXPECT_EQ(card.configured, 0);
  }
  EXPECT_TRUE(object->driverPorts.empty());
  EXPECT_TRUE(object->nifDrivers.empty());
  CFPortCloseObject(object, 0);
  EXPECT_FALSE(FileExists(site.definitions)) << "opening an empty site writes nothing";
}

TEST(PortObjectTest, AnOpenThatFailsReturnsTheCodeAndLeavesEverythingAsItWas) {
  Site site;
  struct Case { std::string definitions, pcm, ports; uint32_t code; } cases[] = {
      {site.dir / "no/such.ini", site.pcm, site.ports, PROT_ERROR_DIRECTORY_MISSING},
      {site.definitions, site.dir.path(), site.ports, PROT_ERROR_IS_DIRECTORY},
      {site.definitions, site.pcm, "", PROT_ERROR_INVALID_NAME},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    auto *untouched = reinterpret_cast<CFPortObject *>(0x1234);
    CFPortObject *object = untouched;
    EXPECT_EQ(CFPortOpenObject(&object, c.definitions.c_str(), site.nif.c_str(), 0xDEADBEEF, site.ppat.c_str(),
                               site.cards.c_str(), c.pcm.c_str(), c.ports.c_str()),
              c.code);
    EXPECT_EQ(object, untouched);
    auto free = std::async(std::launch::async, [] { PortMutexHold hold; });
    EXPECT_EQ(free.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
}

// The driver name index grows by making a table twice the size: when that
// room cannot be had, the names it holds must all still be found.
TEST(PortObjectTest, DriverNameIndexKeepsItsNamesWhenItCannotGrow) {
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
      if (index.Find(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1)) == nullptr) return false;
    return true;
  }));
#endif
}

TEST(PortObjectTest, PpatListIsTheFileUpToItsFirstCtrlZOrEsc) {
  std::string big(70000, 'x');
  std::string exact(65532, 'y');
  struct Case { std::string name, bytes, expected; } cases[] = {
      {"words", std::string("COM1\0COM2\x1a" "after", 15), "COM1,COM2"},
      {"esc first", "\x1b" "COM1", ""},
      {"esc later", "COM1\x1b" "COM2", "COM1"},
      {"long", big, big.substr(0, 65534)},
      {"exactly the esc part", exact, exact + ",,"},
      {"one more", exact + "y", exact + "y,"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    WriteFile(site.ppat, c.bytes);
    CFPortObject *object = site.Open();
    EXPECT_EQ(object->ppatText, c.expected);
    CFPortCloseObject(object, 0);
  }
  Site missing;
  CFPortObject *object = missing.Open();
  EXPECT_EQ(object->ppatText, "");
  CFPortCloseObject(object, 0);
}

TEST(PortObjectTest, ObjectsOpenAfterOthersWereClosedStillLock) {
  Site site;
  CFPortObject *first = site.Open();
  CFPortObject *second = site.Open();
  CFPortCloseObject(first, 0);
  // The second object is still serialised: a hold on this thread excludes another thread.
  std::promise<void> held;
  std::atomic<bool> released{false};
  std::thread holder([&] {
    PortMutexHold hold;
    held.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    released = true;
  });
  held.get_future().wait();
  char *list = nullptr;
  CFPortGetAvailPorts(second, 1, &list);
  EXPECT_TRUE(released.load());
  std::free(list);
  holder.join();
  CFPortCloseObject(second, 0);
}

}  // namespace
}  // namespace ruzivir::test
