// A PCM's "PortName" list as the remote LAN binding splits it. White-box: a
// profile value never holds a line feed, so only a value handed to the
// binding step itself shows where the items end.
#include "discovery/discovery.h"
#include "object/port_object.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

TEST(RemoteLanBindingTest, NamesAfterALineFeedStayInOneItem) {
  char text[] = "\"A\",B\nC,D";
  EXPECT_STREQ(PreparePortNameList(text), " A \x1b" "B\nC,D");

  Site site;
  WriteFile(site.definitions,
            "[COM1]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXSERL$\n"
            "[COM2]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXSERL$\n");
  CFPortObject *object = site.Open();
  std::string value = "COM2,COM1\nCOM3";
  BindPcmPorts(object, "PCMLF", value.data());
  EXPECT_EQ(object->comPorts[1].assigned, 1);
  EXPECT_EQ(object->comPorts[0].assigned, 0) << "\"COM1\\nCOM3\" names no port";
  CFPortCloseObject(object, 0);
}

}  // namespace
}  // namespace ruzivir::test
