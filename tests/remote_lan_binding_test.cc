// Remote LAN binding: PCM sections mark the ports they use as assigned.
#include "pcm_port_list.h"
#include "port_inspection.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

const char kDefinitions[] =
    "[COM1]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXSERL$\n"
    "[COM2]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXSERL$\n"
    "[COM3]\nPORTNAME=\"OWN NAME 1\"\nDRIVERNAME=QTXSERL$\nCONN_TYPE=SWITCHED\n"  // ends in 1: COM1's slot
    "[ZANTO0103]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXCOPR$\n"
    "[D1]\nPORTNAME=LINK\nDRIVERNAME=ABC$\n[D2]\nPORTNAME=OTHER\nDRIVERNAME=ABC$\n";

TEST(RemoteLanBindingTest, BindsThePortsOfEveryRemoteLanSection) {
  Site site;
  WriteFile(site.definitions, kDefinitions);
  WriteFile(site.cards, "[CARD1]\nKOPCARDTYPE=1\n");
  WriteFile(site.pcm,
            "[ RemoteLan1 ]\nPCMNAME=PCMA\n"
            "[PCMA]\nPortName=\"COM1\",\"OWNNAME1\" , zanto0103\n"
            "[XREMOTELAN]\nPCMNAME=PCMX\n[PCMX]\nPortName=COM2\n"
            "[REMOTE]\nPCMNAME=PCMX\n"
            "[REMOTELAN2]\nPCMNAME=PCMB\n[PCMB]\nPortName=LINK, nothing\n"
            "[REMOTELAN3]\nPCMNAME=PCMC\n[PCMC]\nPortName=COM1\n"
            "[REMOTELAN4]\n[REMOTELAN5]\nPCMNAME=PCMEMPTY\n[PCMEMPTY]\nPortName=\n");
  CFPortObject *object = site.Open();
  const inspect::Inspection view = inspect::Inspect(object);
  const inspect::Node &com1 = view.comPorts[0];
  EXPECT_TRUE(com1.assigned);
  EXPECT_EQ(*com1.pcmName, "PCMC");  // the later section wins
  const inspect::Node &own = view.comPorts[2];
  EXPECT_EQ(*own.portName, "OWNNAME1");
  EXPECT_TRUE(own.assigned) << "a port with a name of its own keeps its own slot";
  EXPECT_EQ(*own.pcmName, "PCMA");
  EXPECT_EQ(own.nonSwitched, 0);
  EXPECT_EQ(*own.sectionName, "COM3");
  EXPECT_FALSE(view.comPorts[1].assigned);  // only XREMOTELAN and REMOTE name it
  EXPECT_EQ(*view.CardPort(1, 3).pcmName, "PCMA");
  // The bound driver port moved to the end; its old slot stays, reset.
  ASSERT_EQ(view.driverPorts.size(), 3u);
  EXPECT_FALSE(view.driverPorts[0].present);
  EXPECT_EQ(*view.driverPorts[0].sectionName, "D1");
  EXPECT_EQ(*view.driverPorts[2].portName, "LINK");
  EXPECT_EQ(*view.driverPorts[2].pcmName, "PCMB");
  char *list = nullptr;
  EXPECT_EQ(Take(CFPortGetXPorts(object, 3, &list)), Esc("PORTTYPE|3|OTHER|LINK"));
  EXPECT_EQ(Take(CFPortGetAssignedPorts(object, 4, &list)), Esc("ASSIGNED|COM1|COM3|ZANTO0103|LINK"));
  EXPECT_EQ(Take(CFPortGetUnAssignedPorts(object, 4, &list)), Esc("UNASSIGNED|COM2|OTHER"));
  CFPortCloseObject(object, 0);
}

// One file is both the definitions and the PCM profile: the name the open
// chooses for the PCM's own section becomes what its "PortName" lists.
TEST(RemoteLanBindingTest, ListsReadAfterTheDefinitionsWroteIntoThem) {
  Site site;
  WriteFile(site.definitions,
            "[REMOTELAN1]\nPCMNAME=PCMA\n"
            "[PCMA]\nPortName=UNSPECIFIED\nDRIVERNAME=ABC$\n");
  CFPortObject *object = nullptr;
  ASSERT_EQ(CFPortOpenObject(&object, site.definitions.c_str(), site.nif.c_str(), 0, site.ppat.c_str(),
                             site.cards.c_str(), site.definitions.c_str(), site.ports.c_str()),
            0u);
  const inspect::Inspection view = inspect::Inspect(object);
  ASSERT_EQ(view.driverPorts.size(), 2u);
  EXPECT_EQ(*view.driverPorts[1].portName, "ABC$1");
  EXPECT_EQ(*view.driverPorts[1].pcmName, "PCMA");
  EXPECT_TRUE(view.driverPorts[1].assigned);
  CFPortCloseObject(object, 0);
}

// What an edit of a list writes back (text) and what binding looks up (name)
// come from one split.
TEST(RemoteLanBindingTest, PortNameListsSplitAsBindingReadsThem) {
  struct Case {
    const char *value;
    std::vector<std::pair<std::string, std::string>> items;  // text, name
  };
  const Case cases[] = {
      {"", {}},
      {" \"\" ", {}},
      {"COM1", {{"COM1", "COM1"}}},
      {" \"COM1\" , COM2 ", {{"\"COM1\"", "COM1"}, {"COM2", "COM2"}}},
      {"A,,\"B C\"", {{"A", "A"}, {"", ""}, {"\"B C\"", "B C"}}},
      {",", {{"", ""}, {"", ""}}},
      {"A\x1b" "B", {{"A", "A"}, {"B", "B"}}},
      {"A,B\nC,\"D\"", {{"A", "A"}, {"B\nC,\"D\"", "B\nC,\"D\""}}},
  };
  for (const Case &c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const PortNameListItem &item : SplitPortNameList(c.value)) got.emplace_back(item.text, item.name);
    EXPECT_EQ(got, c.items) << "PortName=" << c.value;
  }
  EXPECT_TRUE(IsRemoteLanSection(" remotelan7 "));
  EXPECT_TRUE(IsRemoteLanSection("RemoteLan"));
  EXPECT_FALSE(IsRemoteLanSection("XREMOTELAN"));
  EXPECT_FALSE(IsRemoteLanSection("REMOTE"));
}

}  // namespace
}  // namespace ruzivir::test
