// Which slot a port definition's section name gives, for the COM and the
// card port driver, and which card a card section configures: the rules
// opening reads names by, as the inspection publishes them. "" in a table:
// the name gives no slot of that kind.
#include <string>

#include "port_inspection.h"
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
    EXPECT_EQ(inspect::DefinitionSlotName("QTXSERL$", c.name), c.com);
    EXPECT_EQ(inspect::DefinitionSlotName("QTXCOPR$", c.name), c.card);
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
    EXPECT_EQ(inspect::CardNumberOfSection(c.name), c.card);
  }
}

}  // namespace
}  // namespace ruzivir::test
