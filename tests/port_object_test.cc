// Opening and closing a port object.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "port_inspection.h"
#include "port_mutex_hold.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

// The snapshot is taken while the object is open, and the file check comes after the close, so a
// write made by either call would show. The expected sizes are 8 COM ports, 8 cards and 64 card
// ports, which is 8 for each card.
TEST(PortObjectTest, AFreshSiteOpensAsANewObject) {
  Site site;
  CFPortObject *object = site.Open();
  ASSERT_NE(object, nullptr);
  const inspect::Inspection view = inspect::Inspect(object);
  EXPECT_GE(view.definitionsProfile, PROT_FIRST_HANDLE);
  EXPECT_EQ(view.nifDirectory, site.nif);
  ASSERT_EQ(view.comPorts.size(), 8u);
  for (const inspect::Node &node : view.comPorts) {
    EXPECT_TRUE(node.present);
    EXPECT_EQ(node.lineProtocolFlag, 0);
    EXPECT_EQ(node.nonSwitched, -1);
    EXPECT_FALSE(node.portName || node.sectionName || node.pcmName);
  }
  ASSERT_EQ(view.cardPorts.size(), 64u);
  for (const inspect::Node &node : view.cardPorts) {
    EXPECT_TRUE(node.present);
    EXPECT_EQ(node.lineProtocolFlag, -1);
    EXPECT_TRUE(node.configurable);
  }
  ASSERT_EQ(view.cards.size(), 8u);
  for (const inspect::Card &card : view.cards) {
    EXPECT_EQ(card.lastPort, -1);
    EXPECT_FALSE(card.configured);
  }
  EXPECT_TRUE(view.driverPorts.empty());
  EXPECT_TRUE(view.driverGroups.empty());
  CFPortCloseObject(object, 0);
  EXPECT_FALSE(FileExists(site.definitions)) << "opening an empty site writes nothing";
}

TEST(PortObjectTest, AnOpenThatFailsReturnsTheCodeAndLeavesEverythingAsItWas) {
  Site site;
  // Each row spoils one path and keeps the other two good, so the code returned can only come from
  // that path.
  struct Case { std::string definitions, pcm, ports; uint32_t code; } cases[] = {
      {site.dir / "no/such.ini", site.pcm, site.ports, PROT_ERROR_DIRECTORY_MISSING},
      {site.definitions, site.dir.path(), site.ports, PROT_ERROR_IS_DIRECTORY},
      {site.definitions, site.pcm, "", PROT_ERROR_INVALID_NAME},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    // The pointer is a mark that is never dereferenced. Being neither null nor a real object, it
    // shows both a reset to null and a stored object.
    auto *untouched = reinterpret_cast<CFPortObject *>(0x1234);
    CFPortObject *object = untouched;
    EXPECT_EQ(CFPortOpenObject(&object, c.definitions.c_str(), site.nif.c_str(), 0xDEADBEEF, site.ppat.c_str(),
                               site.cards.c_str(), c.pcm.c_str(), c.ports.c_str()),
              c.code);
    EXPECT_EQ(object, untouched);
    // The hold is tried on another thread, because a mutex left locked by the failed open might
    // still let this thread in.
    auto free = std::async(std::launch::async, [] { PortMutexHold hold; });
    EXPECT_EQ(free.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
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
    // Signalled only after the hold is built, so the call on the main thread starts with the mutex
    // already taken.
    held.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the hold ends with the lambda's scope. A call that waited for the mutex therefore
    // sees true, and one that went ahead within the 100 ms sees false.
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
