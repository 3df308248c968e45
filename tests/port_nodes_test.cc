// Getting, adding and deleting port nodes.
#include <cstdlib>

#include "port_inspection.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

// The name is a writable `char *` because CFPortAddPortNode may trim it in place, so callers must
// pass a mutable buffer rather than a string literal. Fields not set here, sectionName among them,
// stay null or zero through the value initialisation.
CFPortNode Record(char *portName, int32_t type, int32_t defined = 1, int32_t present = 1) {
  CFPortNode node{};
  node.defined = defined;
  node.present = present;
  node.portName = portName;
  node.portType = type;
  node.lineProtocolFlag = -1;
  node.nonSwitched = -1;
  node.configurable = 1;
  return node;
}

class PortNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SHARED names both a COM port and a driver port, so a lookup has to use the type to tell them
    // apart. D1 and D2 fill driver slots 0 and 1, which later tests rely on when they expect an
    // added driver at index 2.
    WriteFile(site_.definitions,
              "[COM1]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXSERL$\n"
              "[COM2]\nPORTNAME=SHARED\nDRIVERNAME=QTXSERL$\n"
              "[ZANTO0203]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXCOPR$\n"
              "[D1]\nPORTNAME=SHARED\nDRIVERNAME=ABC$\n"
              "[D2]\nPORTNAME=TWIN\nDRIVERNAME=ABC$\n");
    WriteFile(site_.cards, "[CARD1]\nKOPCARDTYPE=1\n");
    object_ = site_.Open();
  }
  void TearDown() override { CFPortCloseObject(object_, 0); }
  inspect::Inspection View() const { return inspect::Inspect(object_); }
  std::string Get(const char *name, int32_t type) {
    // Starting from a non-null dummy pointer shows that a failed lookup really writes null. If the
    // call left the pointer alone, the check below would fail.
    CFPortNode *node = reinterpret_cast<CFPortNode *>(1);
    int32_t found = CFPortGetPortNode(object_, name, type, &node);
    EXPECT_EQ(found == 1, node != nullptr);
    std::string result = node == nullptr ? "-"
                         : std::string(node->sectionName != nullptr ? node->sectionName : "(none)") + ":" +
                               std::to_string(node->portType);
    FreeNode(node);
    return result;
  }
  Site site_;
  CFPortObject *object_ = nullptr;
};

TEST_F(PortNodesTest, GetTable) {
  // Type 4 matches across kinds: "shared" with 4 gives COM2, a type 1 node, while type 3 gives D1.
  // Names match without regard to case, and type 5 finds nothing even for an existing port.
  struct Case { const char *name; int32_t type; const char *expected; } cases[] = {
      {"com1", 1, "COM1:1"},        {"COM1", 4, "COM1:1"},    {"shared", 4, "COM2:1"},
      {"SHARED", 3, "D1:3"},        {"zanto0203", 2, "ZANTO0203:2"},  // card 2 is not configured
      {"ZANTO0203", 4, "ZANTO0203:2"}, {"TWIN", 1, "-"},      {"COM1", 5, "-"},
      {"COM3", 4, "-"},  // present, not defined
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.type));
    EXPECT_EQ(Get(c.name, c.type), c.expected);
  }
}

TEST_F(PortNodesTest, TheCopyIsTheCallersOwn) {
  CFPortNode *copy = nullptr;
  ASSERT_EQ(CFPortGetPortNode(object_, "COM1", 1, &copy), 1);
  copy->portName[0] = 'X';
  EXPECT_EQ(*View().comPorts[0].portName, "COM1");
  EXPECT_EQ(copy->pcmName, nullptr);
  char name[] = "COM1", section[] = "changed";
  CFPortNode replacement = Record(name, 1);
  replacement.sectionName = section;
  ASSERT_EQ(CFPortAddPortNode(object_, 1, replacement), 1);
  ASSERT_EQ(*View().comPorts[0].sectionName, "changed");
  // The stored section name is now "changed", so the old text here proves that the copy shares no
  // string with the object.
  EXPECT_STREQ(copy->sectionName, "COM1");
  FreeNode(copy);
}

TEST_F(PortNodesTest, DeleteTable) {
  // Rows run in order against one object, so the second COM1 row depends on the first having
  // deleted it. TWIN exists as a driver, yet types 4 and 5 delete nothing.
  struct Case { const char *name; int32_t type; int32_t result; } cases[] = {
      {"ZANTO0203", 2, 0},  // card 2 is not configured: delete does not see it
      {"TWIN", 4, 0},       {"TWIN", 5, 0}, {"nothing", 1, 0},
      {"com1", 1, 1},       {"COM1", 1, 0},  // already gone
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CFPortDeletePortNode(object_, c.name, c.type), c.result);
  }
  // Deletion clears the port name but keeps the slot and its section name. As the slot is no
  // longer present, COM1 is also missing from the available list below.
  const inspect::Node reset = View().comPorts[0];
  EXPECT_FALSE(reset.present);
  EXPECT_EQ(reset.lineProtocolFlag, -1);
  EXPECT_EQ(*reset.sectionName, "COM1");
  EXPECT_FALSE(reset.portName);
  EXPECT_EQ(Get("COM1", 1), "-");
  char *list = nullptr;
  EXPECT_EQ(Take(CFPortGetAvailPorts(object_, 1, &list)), Esc("PORTTYPE|1|COM3|COM4|COM5|COM6|COM7|COM8"));
}

TEST_F(PortNodesTest, DuplicateDriverNamesGoLowestIndexFirst) {
  char twin[] = "TWIN";
  ASSERT_EQ(CFPortAddPortNode(object_, 3, Record(twin, 3)), 1);
  EXPECT_EQ(View().driverPorts.size(), 3u);
  // Both TWIN entries match, at indexes 1 and 2. Each delete removes the lowest one still present,
  // and the vector keeps its size, so indexes stay stable.
  EXPECT_EQ(CFPortDeletePortNode(object_, "twin", 3), 1);
  EXPECT_FALSE(View().driverPorts[1].present);
  EXPECT_TRUE(View().driverPorts[2].present);
  EXPECT_EQ(CFPortDeletePortNode(object_, "TWIN", 3), 1);
  EXPECT_EQ(CFPortDeletePortNode(object_, "TWIN", 3), 0);
  EXPECT_EQ(View().driverPorts.size(), 3u);
}

TEST_F(PortNodesTest, AddTable) {
  struct Case { std::string name; int32_t type; int32_t result; std::string storedName; int slot; } cases[] = {
      {"  COM3  ", 1, 1, "COM3", 2},     {"MY LINE 2", 1, 1, "MY LINE 2", 1},
      {"COM9", 1, 0, "", -1},            {"COM0", 1, 0, "", -1},
      {"COMX", 1, 0, "", -1},            {"   ", 1, 0, "", -1},
      {"ZANTO0107", 2, 1, "ZANTO0107", 15}, {"ZANTO010", 2, 0, "", -1},
      {"ZANTO0108", 2, 0, "", -1},       {"ZANTO0901", 2, 0, "", -1},
      {"COM4", 5, 0, "", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    EXPECT_EQ(CFPortAddPortNode(object_, c.type, Record(name.data(), c.type)), c.result);
    if (c.slot < 0) continue;
    const inspect::Inspection view = View();
    const inspect::Node &node = c.type == 1 ? view.comPorts[c.slot] : view.CardPort(c.slot / 8, c.slot % 8);
    EXPECT_EQ(*node.portName, c.storedName);
    if (c.type == 1) {
      EXPECT_EQ(std::string(name.c_str()), c.storedName) << "the caller's string is trimmed";
    }
  }
  CFPortNode noName = Record(nullptr, 3);
  EXPECT_EQ(CFPortAddPortNode(object_, 3, noName), 0);
  char *list = nullptr;
  // ZANTO0203 is listed although card 2 is not configured, but the available list offers only card
  // 1 ports, without the 0107 just added.
  EXPECT_EQ(Take(CFPortGetXPorts(object_, 2, &list)), Esc("PORTTYPE|2|ZANTO0107|ZANTO0203"));
  EXPECT_EQ(Take(CFPortGetAvailPorts(object_, 2, &list)),
            Esc("PORTTYPE|2|ZANTO0100|ZANTO0101|ZANTO0102|ZANTO0103|ZANTO0104|ZANTO0105|ZANTO0106"));
}

TEST_F(PortNodesTest, AFreeDriverSlotIsReusedAndADeletedOneIsNot) {
  char freeSlot[] = "FREE", next[] = "NEXT";
  // Present but not defined makes this slot free, so NEXT takes over index 2 instead of growing
  // the vector.
  ASSERT_EQ(CFPortAddPortNode(object_, 3, Record(freeSlot, 3, 0, 1)), 1);
  ASSERT_EQ(View().driverPorts.size(), 3u);
  ASSERT_EQ(CFPortAddPortNode(object_, 3, Record(next, 3)), 1);
  EXPECT_EQ(View().driverPorts.size(), 3u);
  EXPECT_EQ(*View().driverPorts[2].portName, "NEXT");
  EXPECT_EQ(Get("NEXT", 3), "(none):3");
  ASSERT_EQ(CFPortDeletePortNode(object_, "NEXT", 3), 1);
  char again[] = "AGAIN";
  // Deleting NEXT left index 2 not present, which does not count as free, so AGAIN is appended and
  // the size becomes 4.
  ASSERT_EQ(CFPortAddPortNode(object_, 3, Record(again, 3)), 1);
  EXPECT_EQ(View().driverPorts.size(), 4u);
  EXPECT_FALSE(View().driverPorts[2].present);
}

}  // namespace
}  // namespace ruzivir::test
