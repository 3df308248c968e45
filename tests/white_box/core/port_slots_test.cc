// Which slot a name gives to a node that is added, and the slots as the
// port core holds them. White-box: the slot and the table indices it holds
// are the core's own, and the add's rule is asked here for names the C
// entry never passes on (untrimmed COM names); the rules for definitions
// and card sections are tested through the inspection's published rules
// (tests/port_slots_test.cc). "" in a table: the name gives no slot of that
// kind.
#include <string>

#include "object/port_slots.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

struct SlotCase {
  const char *name;
  const char *com;
  const char *card;
};

std::string Traced(const char *name) { return std::string("name [") + name + "]"; }

// Port names as the add sees them: the C entry has trimmed a COM port's name,
// a card port's is taken as the caller gave it.
TEST(PortSlotsTest, AddedNodeSlotsComeFromTheLastCharacterAndNineCharacterNames) {
  static const SlotCase kCases[] = {
      {"COM1", "COM1", ""},  // too short for a card port
      {"com8", "COM8", ""},
      {"COM9", "", ""},
      {"COM0", "", ""},
      {"COM12", "COM2", ""},  // the last character only
      {"COMX", "", ""},
      {"COM", "", ""},
      {"", "", ""},
      {"MODEM2", "COM2", ""},
      {"ZANTO0103", "COM3", "ZANTO0103"},
      {"zanto0777", "COM7", ""},
      {"ZANTO0803", "COM3", ""},
      {"ZANTO0180", "", ""},
      {"ZANTO01", "COM1", ""},  // fewer than nine characters
      {"ZANTO010", "", ""},
      {"ZANTO0103X", "", "ZANTO0103"},
      {"ABCDE0103", "COM3", "ZANTO0103"},
      {" ZANTO0103", "COM3", ""},  // a leading blank shifts both fields
      {"ZANTO0103 ", "", "ZANTO0103"},
      {"COM3  ", "", ""},  // never seen so: the C entry trims first
  };
  for (const SlotCase &c : kCases) {
    SCOPED_TRACE(Traced(c.name));
    EXPECT_EQ(SlotName(AddedNodeSlotOf(kComPort, c.name)), c.com);
    EXPECT_EQ(SlotName(AddedNodeSlotOf(kCardPort, c.name)), c.card);
  }
}

// The callers index the port object's tables with these fields directly.
TEST(PortSlotsTest, SlotsHoldTheTableIndicesAndTheDriverGivesTheKind) {
  EXPECT_EQ(DefinitionSlotOf(kComPort, "COM1"), (PortSlot{kComPort, 0, -1, -1}));
  EXPECT_EQ(AddedNodeSlotOf(kComPort, "COM8"), (PortSlot{kComPort, 7, -1, -1}));
  EXPECT_EQ(DefinitionSlotOf(kCardPort, "ZANTO0703"), (PortSlot{kCardPort, -1, 7, 3}));
  EXPECT_EQ(AddedNodeSlotOf(kCardPort, "ZANTO0007"), (PortSlot{kCardPort, -1, 0, 7}));
  EXPECT_FALSE(DefinitionSlotOf(kComPort, "COM9"));

  // A driver port takes no fixed slot, whatever its name; other kinds take none.
  EXPECT_EQ(DefinitionSlotOf(kDriverPort, "COM1"), (PortSlot{kDriverPort, -1, -1, -1}));
  EXPECT_EQ(AddedNodeSlotOf(kDriverPort, "ZANTO0103"), (PortSlot{kDriverPort, -1, -1, -1}));
  EXPECT_EQ(SlotName(DefinitionSlotOf(kDriverPort, "COM1")), "");
  for (PortType kind : {kNoPortType, kAllPortTypes, static_cast<PortType>(5)}) {
    EXPECT_FALSE(DefinitionSlotOf(kind, "COM1"));
    EXPECT_FALSE(AddedNodeSlotOf(kind, "COM1"));
  }

  // Driver names arrive prepared (upper case): the comparison is exact.
  EXPECT_EQ(DefinitionKindOf("QTXSERL$"), kComPort);
  EXPECT_EQ(DefinitionKindOf("QTXCOPR$"), kCardPort);
  for (const char *driver : {"qtxserl$", "QTXSERL", "", "ABC$"}) EXPECT_EQ(DefinitionKindOf(driver), kDriverPort);
}

}  // namespace
}  // namespace ruzivir::test
