// The PPAT list as the object keeps it, and the three PPAT readers over it.
// White-box: the text the object keeps and the not-configurable list that
// opening takes from it are the port core's own; through the C interface
// only the readers' answers show, and not the bytes they read.
#include "discovery/discovery.h"
#include "object/port_object.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

struct PpatSite {
  explicit PpatSite(const std::string &bytes) {
    // The file must be in place before Open, which takes the list from it into the object.
    WriteFile(site.ppat, bytes);
    object = site.Open();
  }
  // This body runs before the site member is destroyed, so the object closes while its files still
  // exist.
  ~PpatSite() { CFPortCloseObject(object, 0); }
  std::string NotConfigurable() {
    std::string list;
    return GetPPATNotConfigurableList(object, &list);
  }
  Site site;
  CFPortObject *object = nullptr;
};

TEST(PpatListTest, ReadersOnTheStandardList) {
  // The explicit length, 22 bytes for each name and value pair plus the closing Ctrl-Z, carries
  // the bytes past the first NUL.
  PpatSite ppat(std::string("COM1\0CONFIGURABLE = Y\0COM2\0CONFIGURABLE = N\0\x1a", 45));
  // Names match without regard to case or outer blanks. A value counts as listed too, since the
  // installed check looks at every item, but it is not configurable.
  struct Case { const char *name; int32_t listed, configurable; } cases[] = {
      {"COM1", 1, 1}, {"com1", 1, 1}, {" com2 ", 1, 0}, {"COM2", 1, 0},
      {"COM3", 0, 0}, {"CONFIGURABLE = Y", 1, 0}, {"", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CFPortCOMInstalled(ppat.object, c.name), c.listed);
    EXPECT_EQ(CFPortIsPortInPPATConfigurable(ppat.object, c.name), c.configurable);
  }
  EXPECT_EQ(ppat.NotConfigurable(), "COM2");
}

TEST(PpatListTest, OddListsTable) {
  // Items pair up from the start, empty ones skipped: in "pairs drift" COM2 is taken as COM1's
  // value, so the N marks nobody. A refused name keeps its spelling and its repeats, joined by
  // ESC.
  struct Case { const char *name, *bytes, *asked; int32_t configurable; const char *notConfigurable; } cases[] = {
      {"lower case", "com2,configurable = n", "COM2", 0, "com2"},
      {"no blanks", "COM2,CONFIGURABLE=N", "COM2", 0, ""},
      {"pairs drift", "COM1,COM2,CONFIGURABLE = N", "COM1", 0, ""},
      {"comma runs", ",,COM1,,, CONFIGURABLE = Y ,,COM2 , configurable = n,,", "COM1", 1, "COM2"},
      {"name listed twice", "A,CONFIGURABLE = N,a,CONFIGURABLE = N", "A", 0, "A\x1b" "a"},
      {"name without value", "COM1,CONFIGURABLE = Y,COM2", "COM2", 0, ""},
      {"empty", "", "COM1", 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PpatSite ppat(c.bytes);
    EXPECT_EQ(CFPortIsPortInPPATConfigurable(ppat.object, c.asked), c.configurable);
    EXPECT_EQ(ppat.NotConfigurable(), c.notConfigurable);
  }
}

TEST(PpatListTest, TheListIsTheFileUpToItsFirstCtrlZOrEsc) {
  std::string big(70000, 'x');
  std::string exact(65532, 'y');
  // From 65532 bytes on, the kept text is always 65534 long: 65532 gain two commas, 65533 gain
  // one, and 70000 are cut. The split literals stop a following hex digit from joining the escape.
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
  // With no PPAT file written, opening still succeeds and keeps an empty text.
  Site missing;
  CFPortObject *object = missing.Open();
  EXPECT_EQ(object->ppatText, "");
  CFPortCloseObject(object, 0);
}

}  // namespace
}  // namespace ruzivir::test
