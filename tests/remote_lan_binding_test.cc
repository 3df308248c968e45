// Remote LAN binding: PCM sections mark the ports they use as assigned.
#include <cstring>

#include "discovery/discovery.h"
#include "object/port_object.h"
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
  const PortNode &com1 = object->comPorts[0];
  EXPECT_EQ(com1.assigned, 1);
  EXPECT_EQ(*com1.pcmName, "PCMC");  // the later section wins
  const PortNode &own = object->comPorts[2];
  EXPECT_EQ(*own.portName, "OWNNAME1");
  EXPECT_EQ(own.assigned, 1) << "a port with a name of its own keeps its own slot";
  EXPECT_EQ(*own.pcmName, "PCMA");
  EXPECT_EQ(own.nonSwitched, 0);
  EXPECT_EQ(*own.sectionName, "COM3");
  EXPECT_EQ(object->comPorts[1].assigned, 0);  // only XREMOTELAN and REMOTE name it
  EXPECT_EQ(*object->cardPorts[1][3].pcmName, "PCMA");
  // The bound driver port moved to the end; its old slot stays, reset.
  ASSERT_EQ(object->driverPorts.size(), 3u);
  EXPECT_EQ(object->driverPorts[0].present, 0);
  EXPECT_EQ(*object->driverPorts[0].sectionName, "D1");
  EXPECT_EQ(*object->driverPorts[2].portName, "LINK");
  EXPECT_EQ(*object->driverPorts[2].pcmName, "PCMB");
  char *list = nullptr;
  EXPECT_EQ(Take(CFPortGetXPorts(object, 3, &list)), Esc("PORTTYPE|3|OTHER|LINK"));
  EXPECT_EQ(Take(CFPortGetAssignedPorts(object, 4, &list)), Esc("ASSIGNED|COM1|COM3|ZANTO0103|LINK"));
  EXPECT_EQ(Take(CFPortGetUnAssignedPorts(object, 4, &list)), Esc("UNASSIGNED|COM2|OTHER"));
  CFPortCloseObject(object, 0);
}

TEST(RemoteLanBindingTest, NamesAfterALineFeedStayInOneItem) {
  char text[] = "\"A\",B\nC,D";
  EXPECT_STREQ(PreparePortNameList(text), " A \x1b" "B\nC,D");

  Site site;
  WriteFile(site.definitions, kDefinitions);
  CFPortObject *object = site.Open();
  std::string value = "COM2,COM1\nCOM3";
  BindPcmPorts(object, "PCMLF", value.data());
  EXPECT_EQ(object->comPorts[1].assigned, 1);
  EXPECT_EQ(object->comPorts[0].assigned, 0) << "\"COM1\\nCOM3\" names no port";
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
  ASSERT_EQ(object->driverPorts.size(), 2u);
  EXPECT_EQ(*object->driverPorts[1].portName, "ABC$1");
  EXPECT_EQ(*object->driverPorts[1].pcmName, "PCMA");
  EXPECT_EQ(object->driverPorts[1].assigned, 1);
  CFPortCloseObject(object, 0);
}

}  // namespace
}  // namespace ruzivir::test
