// The three PPAT readers over one PPAT file.
#include "discovery/discovery.h"
#include "object/port_object.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

// The PPAT file is written before the site opens, so the object is opened with these bytes in
// place. The destructor body closes the object before the site member is destroyed.
struct PpatSite {
  explicit PpatSite(const std::string &bytes) {
    WriteFile(site.ppat, bytes);
    object = site.Open();
  }
  ~PpatSite() { CFPortCloseObject(object, 0); }
  std::string NotConfigurable() {
    std::string list;
    return GetPPATNotConfigurableList(object, &list);
  }
  Site site;
  CFPortObject *object = nullptr;
};

TEST(PpatListTest, ReadersOnTheStandardList) {
  // The length is given because the text holds NUL bytes, at which a plain literal would be cut: 5
  // + 17 + 5 + 17 + 1 = 45.
  PpatSite ppat(std::string("COM1\0CONFIGURABLE = Y\0COM2\0CONFIGURABLE = N\0\x1a", 45));
  // A value string counts as listed when asked for by name, but is not configurable.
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
  // Entries are read in pairs of name and value. In the drifting row COM1 is paired with COM2, so
  // neither reader finds a value for it. The literal holding 0x1b is split because the following a
  // would be read as another hex digit.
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

}  // namespace
}  // namespace ruzivir::test
