// Which slot a name gives: one table per rule, each name asked as a COM and
// as a card port. "" in a table: the name gives no slot of that kind.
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

// Section names as the definitions profile hands them over: trimmed.
TEST(PortSlotsTest, DefinitionSlotsComeFromFixedPositions) {
  static const SlotCase kCases[] = {
      {"COM1", "COM1", "ZANTO0000"},  // fields past the end of the name give 0
      {"com8", "COM8", "ZANTO0000"},
      {"COM9", "", "ZANTO0000"},
      {"COM0", "", "ZANTO0000"},
      {"COM12", "COM1", "ZANTO0000"},  // position 3 only
      {"COMX", "", "ZANTO0000"},
      {"COM", "", "ZANTO0000"},
      {"ZANTO0103", "", "ZANTO0103"},
      {"zanto0707", "", "ZANTO0707"},
      {"zanto0777", "", ""},  // port field "77"
      {"ZANTO0803", "", ""},
      {"ZANTO0180", "", ""},
      {"ZANTO01", "", "ZANTO0100"},  // the port field lies wholly past the end
      {"ZANTO010", "", "ZANTO0100"},
      {"ZANTO01031", "", "ZANTO0103"},
      {"ABCDE0103", "", "ZANTO0103"},  // the first five characters are not read
      {"ZANTO 1 3", "", "ZANTO0103"},  // each field as atoi reads it
      {"ZANTO+1+3", "", "ZANTO0103"},
      {"ZANTO-1+3", "", ""},
      {"COM7ZANTO0205", "COM7", "ZANTO0000"},  // positions 5-6 "AN"
  };
  for (const SlotCase &c : kCases) {
    SCOPED_TRACE(Traced(c.name));
    EXPECT_EQ(SlotName(DefinitionSlotOf(kComPort, c.name)), c.com);
    EXPECT_EQ(SlotName(DefinitionSlotOf(kCardPort, c.name)), c.card);
  }
}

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

TEST(PortSlotsTest, CardSectionsAreNumberedByTheirLastCharacter) {
  static const struct {
    const char *name;
    int card;
  } kCases[] = {
      {"CARD0", 0}, {"CARD7", 7}, {"CARD8", 8}, {"CARD9", 9}, {"CARD11", 1},
      {"CARDX", 0}, {"X3", 3},    {"3", 3},     {"CARD-", 0}, {"CARD3 ", 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(Traced(c.name));
    EXPECT_EQ(CardNumberOf(c.name), c.card);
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
