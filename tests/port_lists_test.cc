// Port list strings: heads, entries and the worked examples, byte for byte.
#include "object/port_object.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

class PortListsTest : public ::testing::Test {
 protected:
  void SetUp() override { object_ = site_.Open(); }
  void TearDown() override { CFPortCloseObject(object_, 0); }

  void Define(PortNode &node, const std::string &name, int32_t type, bool assigned = false) {
    node.defined = 1;
    node.present = 1;
    node.portName = name;
    node.portType = type;
    node.assigned = assigned ? 1 : 0;
  }
  void Configure(int card, int lastPort) {
    object_->cards[card].configured = 1;
    object_->cards[card].lastPort = lastPort;
    object_->cards[card].firstPort = lastPort < 0 ? -1 : 0;
  }
  void AddDriverPort(const std::string &name, bool assigned) {
    object_->driverPorts.emplace_back();
    Define(object_->driverPorts.back(), name, 3, assigned);
    NoteDriverPortName(object_, object_->driverPorts.size() - 1);
  }

  using Query = char *(*)(CFPortObject *, int32_t, char **);
  std::string List(Query query, int32_t type) {
    char *result = reinterpret_cast<char *>(1);
    char *returned = query(object_, type, &result);
    EXPECT_EQ(returned, result);
    return Take(returned);
  }

  Site site_;
  CFPortObject *object_ = nullptr;
};

TEST_F(PortListsTest, AFreshObject) {
  EXPECT_EQ(List(CFPortGetAvailPorts, 1), Esc("PORTTYPE|1|COM1|COM2|COM3|COM4|COM5|COM6|COM7|COM8"));
  EXPECT_EQ(List(CFPortGetAvailPorts, 2), Esc("PORTTYPE|2"));
  EXPECT_EQ(List(CFPortGetAvailPorts, 3), Esc("PORTTYPE|3"));
  EXPECT_EQ(List(CFPortGetXPorts, 1), Esc("PORTTYPE|1"));
  EXPECT_EQ(List(CFPortGetAssignedPorts, 4), "ASSIGNED");
  EXPECT_EQ(List(CFPortGetUnAssignedPorts, 4), "UNASSIGNED");
  char *cards = nullptr;
  EXPECT_EQ(Take(CFPortGetConfigZantoCards(object_, &cards)), "ZANTOCARD");
  for (int32_t bad : {0, 4, 5, -1}) {
    EXPECT_EQ(List(CFPortGetAvailPorts, bad), "");
    EXPECT_EQ(List(CFPortGetXPorts, bad), "");
  }
  EXPECT_EQ(List(CFPortGetAssignedPorts, 5), "ASSIGNED");
  EXPECT_EQ(List(CFPortGetUnAssignedPorts, 0), "UNASSIGNED");
}

TEST_F(PortListsTest, WorkedExamples) {
  // 1: COM2 and COM4 to COM8 defined.
  for (int i : {1, 3, 4, 5, 6, 7}) Define(object_->comPorts[i], "COM" + std::to_string(i + 1), 1);
  EXPECT_EQ(List(CFPortGetAvailPorts, 1), Esc("PORTTYPE|1|COM1|COM3"));
  // 2 to 4: card 0 up to port 1, card 1 up to port 7, card 1 port 3 defined.
  Configure(0, 1);
  Configure(1, 7);
  Define(object_->cardPorts[1][3], "ZANTO0103", 2);
  EXPECT_EQ(List(CFPortGetAvailPorts, 2),
            Esc("PORTTYPE|2|ZANTO0000|ZANTO0001|ZANTO0100|ZANTO0101|ZANTO0102|ZANTO0104|ZANTO0105|ZANTO0106|ZANTO0107"));
  char *list = nullptr;
  EXPECT_EQ(Take(CFPortGetAvailZantoPorts(object_, 1, &list)), Esc("PORTTYPE|2|00|01|02|04|05|06|07"));
  EXPECT_EQ(Take(CFPortGetAvailZantoPorts(object_, 2, &list)), Esc("PORTTYPE|2"));
  EXPECT_EQ(Take(CFPortGetAvailZantoPorts(object_, 9, &list)), Esc("PORTTYPE|2"));
  EXPECT_EQ(Take(CFPortGetConfigZantoCards(object_, &list)), Esc("ZANTOCARD|00|01"));
  // 6: COM2 with a name of its own, COM4 named by the library.
  object_->comPorts[1].portName = "MODEM";
  for (int i : {4, 5, 6, 7}) object_->comPorts[i].defined = 0;
  EXPECT_EQ(List(CFPortGetXPorts, 1), Esc("PORTTYPE|1|MODEM|COM4"));
  // 7.
  EXPECT_EQ(List(CFPortGetAvailPorts, 4), "");
  EXPECT_EQ(List(CFPortGetXPorts, 4), "");
}

TEST_F(PortListsTest, AssignedAndUnassigned) {
  // 5: COM2, card 1 port 3 and one driver port, all assigned.
  Configure(1, 7);
  Define(object_->comPorts[1], "MODEM", 1, true);
  Define(object_->cardPorts[1][3], "LINE3", 2, true);
  AddDriverPort("ABC$1", true);
  EXPECT_EQ(List(CFPortGetAssignedPorts, 4), Esc("ASSIGNED|COM2|ZANTO0103|ABC$1"));
  EXPECT_EQ(List(CFPortGetUnAssignedPorts, 4), "UNASSIGNED");
  AddDriverPort("XYZ$2", false);
  object_->comPorts[4].assigned = 1;  // assigned but not defined: in neither list
  EXPECT_EQ(List(CFPortGetUnAssignedPorts, 3), Esc("UNASSIGNED|XYZ$2"));
  EXPECT_EQ(List(CFPortGetAssignedPorts, 1), Esc("ASSIGNED|COM2"));
  EXPECT_EQ(List(CFPortGetXPorts, 3), Esc("PORTTYPE|3|ABC$1|XYZ$2"));
}

TEST_F(PortListsTest, CardsNotConfiguredOrShortAndDeletedPorts) {
  Configure(2, -1);  // configured, but no port range
  Define(object_->cardPorts[2][0], "ZANTO0200", 2);
  Define(object_->cardPorts[5][6], "ZANTO0506", 2);  // card 5 not configured
  EXPECT_EQ(List(CFPortGetXPorts, 2), Esc("PORTTYPE|2|ZANTO0200|ZANTO0506"));
  EXPECT_EQ(List(CFPortGetAvailPorts, 2), Esc("PORTTYPE|2"));
  EXPECT_EQ(List(CFPortGetUnAssignedPorts, 2), "UNASSIGNED");
  char *list = nullptr;
  EXPECT_EQ(Take(CFPortGetConfigZantoCards(object_, &list)), Esc("ZANTOCARD|02"));

  Define(object_->comPorts[0], "COM1", 1);
  Define(object_->comPorts[1], "COM1", 1);
  EXPECT_EQ(List(CFPortGetXPorts, 1), Esc("PORTTYPE|1|COM1|COM1"));
  EXPECT_EQ(CFPortDeletePortNode(object_, "COM1", 1), 1);
  EXPECT_EQ(List(CFPortGetAvailPorts, 1), Esc("PORTTYPE|1|COM3|COM4|COM5|COM6|COM7|COM8"));
}

}  // namespace
}  // namespace ruzivir::test
