// Port list strings: heads, entries and the worked examples, byte for byte.
#include "port_inspection.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

// Each test opens a site whose definitions, cards and PCM sections give the
// state the lists are asked about.
class PortListsTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  void TearDown() override { CFPortCloseObject(object_, 0); }

  void Open(const std::string &definitions = "", const std::string &cards = "", const std::string &pcm = "") {
    if (object_ != nullptr) CFPortCloseObject(object_, 0);
    WriteFile(site_.definitions, definitions);
    WriteFile(site_.cards, cards);
    WriteFile(site_.pcm, pcm);
    object_ = site_.Open();
  }
  static std::string Com(int number, const std::string &name) {
    return "[COM" + std::to_string(number) + "]\nPORTNAME=" + name + "\nDRIVERNAME=QTXSERL$\n";
  }
  static std::string CardPort(const std::string &slot, const std::string &name) {
    return "[" + slot + "]\nPORTNAME=" + name + "\nDRIVERNAME=QTXCOPR$\n";
  }
  static std::string Driver(const std::string &name) {
    return "[DEF-" + name + "]\nPORTNAME=" + name + "\nDRIVERNAME=ABC$\n";
  }
  // A card of a type whose ports run from 0 to 1 (type 0), 0 to 7 (type 1),
  // or that has no range of ports (type 7, unknown).
  static std::string Card(int card, int type) {
    return "[CARD" + std::to_string(card) + "]\nKOPCARDTYPE=" + std::to_string(type) + "\n";
  }
  static constexpr int kTwoPorts = 0, kEightPorts = 1, kNoPorts = 7;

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
  std::string definitions;
  for (int n : {2, 4, 5, 6, 7, 8}) definitions += Com(n, "COM" + std::to_string(n));
  // 2 to 4: card 0 up to port 1, card 1 up to port 7, card 1 port 3 defined.
  definitions += CardPort("ZANTO0103", "ZANTO0103");
  Open(definitions, Card(0, kTwoPorts) + Card(1, kEightPorts));
  EXPECT_EQ(List(CFPortGetAvailPorts, 1), Esc("PORTTYPE|1|COM1|COM3"));
  EXPECT_EQ(List(CFPortGetAvailPorts, 2),
            Esc("PORTTYPE|2|ZANTO0000|ZANTO0001|ZANTO0100|ZANTO0101|ZANTO0102|ZANTO0104|ZANTO0105|ZANTO0106|ZANTO0107"));
  char *list = nullptr;
  EXPECT_EQ(Take(CFPortGetAvailZantoPorts(object_, 1, &list)), Esc("PORTTYPE|2|00|01|02|04|05|06|07"));
  EXPECT_EQ(Take(CFPortGetAvailZantoPorts(object_, 2, &list)), Esc("PORTTYPE|2"));
  EXPECT_EQ(Take(CFPortGetAvailZantoPorts(object_, 9, &list)), Esc("PORTTYPE|2"));
  EXPECT_EQ(Take(CFPortGetConfigZantoCards(object_, &list)), Esc("ZANTOCARD|00|01"));
  // 6: COM2 with a name of its own, COM4 named by the library.
  Open(Com(2, "MODEM") + Com(4, "UNSPECIFIED"));
  EXPECT_EQ(List(CFPortGetXPorts, 1), Esc("PORTTYPE|1|MODEM|COM4"));
  // 7.
  EXPECT_EQ(List(CFPortGetAvailPorts, 4), "");
  EXPECT_EQ(List(CFPortGetXPorts, 4), "");
}

TEST_F(PortListsTest, AssignedAndUnassigned) {
  // 5: COM2, card 1 port 3 and one driver port, all assigned.
  Open(Com(2, "MODEM") + CardPort("ZANTO0103", "LINE3") + Driver("ABC$1"), Card(1, kEightPorts),
       "[REMOTELAN1]\nPCMNAME=PCMA\n[PCMA]\nPortName=MODEM,LINE3,ABC$1\n");
  EXPECT_EQ(List(CFPortGetAssignedPorts, 4), Esc("ASSIGNED|COM2|ZANTO0103|ABC$1"));
  EXPECT_EQ(List(CFPortGetUnAssignedPorts, 4), "UNASSIGNED");
  char driver[] = "XYZ$2", com5[] = "COM5";
  CFPortNode unassigned{};
  unassigned.defined = unassigned.present = 1;
  unassigned.portName = driver;
  unassigned.portType = 3;
  ASSERT_EQ(CFPortAddPortNode(object_, 3, unassigned), 1);
  CFPortNode undefined{};  // assigned but not defined: in neither list
  undefined.assigned = undefined.present = 1;
  undefined.portName = com5;
  undefined.portType = 1;
  ASSERT_EQ(CFPortAddPortNode(object_, 1, undefined), 1);
  const inspect::Node com5Node = inspect::Inspect(object_).comPorts[4];
  ASSERT_TRUE(com5Node.assigned && !com5Node.defined);
  EXPECT_EQ(List(CFPortGetUnAssignedPorts, 3), Esc("UNASSIGNED|XYZ$2"));
  EXPECT_EQ(List(CFPortGetAssignedPorts, 1), Esc("ASSIGNED|COM2"));
  EXPECT_EQ(List(CFPortGetXPorts, 3), Esc("PORTTYPE|3|ABC$1|XYZ$2"));
}

TEST_F(PortListsTest, CardsNotConfiguredOrShortAndDeletedPorts) {
  // Card 2 configured, but with no port range; card 5 not configured.
  Open(CardPort("ZANTO0200", "ZANTO0200") + CardPort("ZANTO0506", "ZANTO0506") + Com(1, "COM1") + Com(2, "COM1"),
       Card(2, kNoPorts));
  EXPECT_EQ(List(CFPortGetXPorts, 2), Esc("PORTTYPE|2|ZANTO0200|ZANTO0506"));
  EXPECT_EQ(List(CFPortGetAvailPorts, 2), Esc("PORTTYPE|2"));
  EXPECT_EQ(List(CFPortGetUnAssignedPorts, 2), "UNASSIGNED");
  char *list = nullptr;
  EXPECT_EQ(Take(CFPortGetConfigZantoCards(object_, &list)), Esc("ZANTOCARD|02"));

  EXPECT_EQ(List(CFPortGetXPorts, 1), Esc("PORTTYPE|1|COM1|COM1"));
  EXPECT_EQ(CFPortDeletePortNode(object_, "COM1", 1), 1);
  EXPECT_EQ(List(CFPortGetAvailPorts, 1), Esc("PORTTYPE|1|COM3|COM4|COM5|COM6|COM7|COM8"));
}

}  // namespace
}  // namespace ruzivir::test
