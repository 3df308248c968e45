// Opening real sites: the NIF driver table, the cards, the port definitions
// and the driver ports, with what opening writes back.
#include <sys/stat.h>

#include "port_inspection.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

using inspect::Node;

// An open site and the view of it that opening left.
struct OpenSite {
  explicit OpenSite(const Site &site) : object(site.Open()), view(inspect::Inspect(object)) {}
  ~OpenSite() { CFPortCloseObject(object, 0); }
  // The names of the driver ports, in table order.
  std::vector<std::string> DriverPortNames() const {
    std::vector<std::string> names;
    // Reading through portName needs every driver port to have a name.
    for (const Node &node : view.driverPorts) names.push_back(*node.portName);
    return names;
  }
  const Node &Com(int slot) const { return view.comPorts[static_cast<size_t>(slot)]; }
  // Must stay ahead of view: members are initialised in this order, and Inspect needs the opened
  // object.
  CFPortObject *object;
  inspect::Inspection view;
};

std::string Value(const std::string &path, const char *section, const char *key) {
  uint32_t h = ProtOpenProfile(0, path.c_str());
  char buffer[256] = "";
  uint32_t size = 0;
  // The size query tells a missing key from an empty value: "<missing>" skips the read below, and
  // a present but empty key comes back as "".
  std::string value = ProtQueryProfileSize(h, section, key, &size) ? "" : "<missing>";
  if (value.empty()) ProtQueryProfileString(h, section, key, nullptr, buffer, sizeof buffer), value = buffer;
  ProtCloseProfile(h, 0);
  return value;
}

TEST(NifScanTest, AdmitsTheFixedDriversAndNoBindDriversOnly) {
  Site site;
  site.AddNif("a.nif", "[Main]\nDriverName =  qtxserl$  \nNoBind=YES\n");
  // QTXCOPR$ gets in without a NoBind entry, as a fixed driver.
  site.AddNif("b.NIF", "[Main]\nDriverName=QTXCOPR$\n");
  site.AddNif("c.Nif", "[X]\nDriverName=ABC$\nNoBind= yes \n");
  site.AddNif("d.NIF", "[X]\nDriverName=NOPE$\nNoBind=NO\n");
  site.AddNif("e.NIF", "[X]\nDriverName=LATE$\n[Y]\nNoBind=YES\n");  // only the first section counts
  site.AddNif("f.NIF", "; no sections at all\n");
  site.AddNif("g.NIF", "[X]\nDriverName=ABC$\nNoBind=YES\n");  // a second file for one driver
  site.AddNif("h.txt", "[X]\nDriverName=TXT$\nNoBind=YES\n");
  ::mkdir((site.nif + "/dir.NIF").c_str(), 0755);
  OpenSite open(site);
  const auto &drivers = open.view.driverGroups;
  // a, b, c and g are left. d says NO, e has its NoBind in the second section, f has no section, h
  // has another extension, and dir.NIF is a directory.
  ASSERT_EQ(drivers.size(), 4u);
  EXPECT_EQ(drivers[0].driverName, "qtxserl$");
  EXPECT_EQ(drivers[0].portType, 1);
  EXPECT_EQ(drivers[1].portType, 2);
  EXPECT_EQ(drivers[2].driverName, "ABC$");
  EXPECT_EQ(drivers[2].portType, 3);
  // The lookup ignores the case of the driver name, but the port type has to match: ABC$ is type
  // 3, so asking for type 2 gives 0.
  EXPECT_EQ(CFPortGetNifFileHandle(open.object, "QTXSERL$", 1), drivers[0].nifProfile);
  // Two files name ABC$; the lookup gives the first.
  EXPECT_EQ(CFPortGetNifFileHandle(open.object, "abc$", 3), drivers[2].nifProfile);
  EXPECT_EQ(CFPortGetNifFileHandle(open.object, "ABC$", 2), 0u);
  EXPECT_EQ(CFPortGetNifFileHandle(open.object, "NOPE$", 3), 0u);
  uint32_t size = 0;
  EXPECT_NE(drivers[3].nifProfile, drivers[2].nifProfile);
  EXPECT_EQ(ProtQueryProfileSize(drivers[3].nifProfile, nullptr, nullptr, &size), 1u)
      << "the second ABC$ file stays open";
}

TEST(NifScanTest, AMissingOrEmptyDirectoryGivesAnEmptyTable) {
  for (bool exists : {true, false}) {
    Site site;
    // Nothing was added to the directory, so rmdir can remove it; both rounds expect the same
    // empty table.
    if (!exists) ::rmdir(site.nif.c_str());
    OpenSite open(site);
    EXPECT_TRUE(open.view.driverGroups.empty());
    EXPECT_EQ(CFPortGetNifFileHandle(open.object, "QTXSERL$", 1), 0u);
  }
}

TEST(CardConfigurationTest, CardsTable) {
  Site site;
  WriteFile(site.cards,
            "[CARD0]\nKOPCARDTYPE=0\nKOPMICROCODE= mc0 \n"
            "[CARD1]\nKOPCARDTYPE=1\nKOPPORTTYPE=2\n"
            "[CARDX]\nKOPCARDTYPE=4\n"   // card 0 again: one port only, type 4 text
            "[CARD13]\nKOPCARDTYPE=7\nKOPPORTTYPE=9\n"
            "[CARD8]\nKOPCARDTYPE=1\n"); // outside the eight cards: skipped
  // The file lists three ports, and only ZANTO0100 has a section in the port profile. That is why
  // the checks below find 0100 present, but 0101 and 0000 not.
  WriteFile(site.ppat, "ZANTO0100,CONFIGURABLE = Y,ZANTO0101,CONFIGURABLE = Y,ZANTO0000,CONFIGURABLE = Y");
  WriteFile(site.ports, "[ZANTO0100]\nPORTNAME=ZANTO0100\n");
  OpenSite open(site);
  const auto &cards = open.view.cards;
  EXPECT_EQ(cards[0].cardType, 4);
  EXPECT_EQ(*cards[0].cardText, "Zanto Solo card or an X.25 Uniport card");
  EXPECT_EQ(cards[0].lastPort, 0);  // set by CARDX, the later section
  // CARD0 gave mc0, but CARDX replaces the whole card and has no microcode of its own.
  EXPECT_EQ(*cards[0].microcode, "");
  EXPECT_EQ(cards[1].lastPort, 7);
  EXPECT_EQ(*cards[1].cardText, "Octoline Model 2");
  EXPECT_EQ(*cards[1].interfaceText, "RS422 interface");
  // CARD13 ends up as card 3. Its type 7 and port type 9 have no texts, and its last port of -1
  // leaves it without ports, yet the card still counts as configured.
  EXPECT_TRUE(cards[3].configured);
  EXPECT_EQ(cards[3].cardType, 7);
  EXPECT_EQ(cards[3].lastPort, -1);
  EXPECT_FALSE(cards[3].cardText || cards[3].interfaceText);
  for (int n : {2, 4, 5, 6, 7}) EXPECT_FALSE(cards[n].configured);
  // Listed in the PPAT file and unknown to the port profile: not present.
  EXPECT_TRUE(open.view.CardPort(1, 0).present);
  EXPECT_FALSE(open.view.CardPort(1, 1).present);
  EXPECT_FALSE(open.view.CardPort(0, 0).present);
  EXPECT_TRUE(open.view.CardPort(1, 2).present);  // not listed
  char *list = nullptr;
  EXPECT_EQ(Take(CFPortGetConfigZantoCards(open.object, &list)), Esc("ZANTOCARD|00|01|03"));

  Site duoline;
  // With KOPCARDTYPE absent the checks expect a Duoline, whose last port is 1.
  WriteFile(duoline.cards, "[CARD2]\nKOPPORTTYPE=1\n");
  OpenSite second(duoline);
  EXPECT_EQ(*second.view.cards[2].cardText, "Duoline  card");
  EXPECT_EQ(second.view.cards[2].lastPort, 1);
  EXPECT_EQ(*second.view.cards[2].interfaceText, "RS232 interface");
}

TEST(PortDefinitionsTest, ComAndCardDefinitionsTable) {
  Site site;
  WriteFile(site.definitions,
            "[COM2]\nPORTNAME=\"UNSPECIFIED\"\nDRIVERNAME=QTXSERL$\nCONN_TYPE=switched\n"
            "[COM3]\nPORTNAME = \" My Modem \"\nDRIVERNAME=\"qtxserl$\"\n"
            "[COM12]\nPORTNAME=unspecified\nDRIVERNAME=QTXSERL$\n"
            "[COM0]\nPORTNAME=X\nDRIVERNAME=QTXSERL$\n[COM9]\nPORTNAME=X\nDRIVERNAME=QTXSERL$\n"
            "[COM]\nPORTNAME=X\nDRIVERNAME=QTXSERL$\n"
            "[ZANTO0103]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=qtxcopr$\nCONNTYPE=\"1\"\nLINEPROTOCOL=0\n"
            "[ZANTO0104]\nPORTNAME=LINE4\nDRIVERNAME=\"QTXCOPR$\"\n"
            "[ZANTO0803]\nPORTNAME=X\nDRIVERNAME=QTXCOPR$\n"
            "[COM5]\nPORTNAME=NODRIVER\n"
            "[COM6]\nPORTNAME=\" \"\" \"\nDRIVERNAME=QTXSERL$\n");
  OpenSite open(site);
  const auto &com = open.view.comPorts;
  // UNSPECIFIED, in either case and with or without quotes, gives way to the name of the slot.
  EXPECT_EQ(*com[1].portName, "COM2");
  EXPECT_EQ(*com[1].sectionName, "COM2");
  EXPECT_EQ(com[1].nonSwitched, 0);
  EXPECT_EQ(com[1].portType, 1);
  EXPECT_EQ(com[1].lineProtocolFlag, 0);
  EXPECT_EQ(*com[2].portName, "MyModem");  // blanks inside are removed too
  // COM3 has no connection type, which gives 1 here; COM2's "switched" gave 0.
  EXPECT_EQ(com[2].nonSwitched, 1);
  EXPECT_EQ(*com[0].sectionName, "COM12");  // only position 3 counts
  EXPECT_EQ(*com[0].portName, "COM12");
  // COM4, COM7 and COM8 have no section, COM5 has no driver, and the name of COM6 is empty once
  // blanks and quotes are gone. COM0, COM9 and COM name no slot.
  for (int i : {3, 4, 5, 6, 7}) EXPECT_FALSE(com[i].defined) << i;
  const Node &card = open.view.CardPort(1, 3);
  EXPECT_EQ(*card.portName, "ZANTO0103");
  EXPECT_EQ(card.nonSwitched, 0);
  EXPECT_EQ(card.lineProtocolFlag, 1);
  EXPECT_EQ(open.view.CardPort(1, 4).nonSwitched, 1);
  EXPECT_EQ(open.view.CardPort(1, 4).lineProtocolFlag, 0);
  EXPECT_TRUE(open.view.CardPort(1, 4).present);  // card 1 not configured: still filled

  // Only names the open had to make up are written back, in quotes. COM3 keeps its quotes and
  // inner blanks, although the node holds MyModem.
  EXPECT_EQ(Value(site.definitions, "COM2", "PORTNAME"), "\"COM2\"");
  EXPECT_EQ(Value(site.definitions, "COM12", "PORTNAME"), "\"COM12\"");
  EXPECT_EQ(Value(site.definitions, "COM3", "PORTNAME"), " \" My Modem \"");
  EXPECT_EQ(Value(site.definitions, "COM0", "PORTNAME"), "X");
  EXPECT_EQ(Value(site.ports, "COM2", "PORTNAME"), "COM2");
  EXPECT_EQ(Value(site.ports, "MyModem", "PORTNAME"), "MyModem");
  EXPECT_EQ(Value(site.ports, "LINE4", "PORTNAME"), "LINE4");
  // None of the sections naming X was taken, so no entry was made for it.
  EXPECT_EQ(Value(site.ports, "X", "PORTNAME"), "<missing>");
  EXPECT_EQ(Value(site.ports, "NODRIVER", "PORTNAME"), "<missing>");
}

TEST(PortDefinitionsTest, NotConfigurablePortsBecomeDriverPorts) {
  Site site;
  // Ports marked N become driver ports ahead of those from the definitions, so COM2 and LAN7 take
  // the first two places. The case of the key and the value does not matter.
  WriteFile(site.ppat, "COM2,CONFIGURABLE = N,COM1,CONFIGURABLE = Y,LAN7,configurable = n");
  WriteFile(site.definitions, "[D1]\nPORTNAME=com2\nDRIVERNAME=ABC$\n[D2]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=abc$\n");
  WriteFile(site.ports, "[LAN7]\nPORTNAME=kept\n");
  OpenSite open(site);
  const auto &driver = open.view.driverPorts;
  ASSERT_EQ(driver.size(), 3u);  // D1 refused: COM2 is not configurable
  EXPECT_EQ(*driver[0].portName, "COM2");
  EXPECT_FALSE(driver[0].configurable);
  EXPECT_EQ(driver[0].portType, 3);
  EXPECT_FALSE(open.Com(1).defined);
  EXPECT_EQ(*driver[2].portName, "ABC$3");  // the count after appending
  EXPECT_EQ(Value(site.definitions, "D1", "PORTNAME"), "com2");
  EXPECT_EQ(Value(site.definitions, "D2", "PORTNAME"), "\"ABC$3\"");
  // LAN7 already had a section and keeps its own PORTNAME, while COM2 had none and gets one.
  EXPECT_EQ(Value(site.ports, "LAN7", "PORTNAME"), "kept");
  EXPECT_EQ(Value(site.ports, "COM2", "PORTNAME"), "COM2");
}

TEST(DriverPortDefinitionsTest, NamesAreMadeUnique) {
  Site site;
  site.AddNif("abc.nif", "[Abc]\nDriverName=ABC$\nNoBind=YES\nTITLE= ABC link \n");
  site.AddNif("dlc.nif", "[Dlc]\nDriverName=XPLDLC$\nNoBind=YES\n");
  WriteFile(site.definitions,
            "[S1]\nPORTNAME=LINK\nDRIVERNAME=ABC$\n"
            "[S2]\nPORTNAME=link\nDRIVERNAME=ABC$\nCONNTYPE=0\n"
            "[S3]\nPORTNAME=LINK\nDRIVERNAME=ABC$\nCONNTYPE=1\nLINEPROTOCOL=0\n"
            "[S4]\nPORTNAME=LONGPORTNAMEX\nDRIVERNAME=ABC$\n[S5]\nPORTNAME=longportnamex\nDRIVERNAME=ABC$\n"
            "[S6]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=abc$\n"
            "[S7]\nPORTNAME=COM3\nDRIVERNAME=OTHER$\n"
            "[S8]\nPORTNAME=DLC\nDRIVERNAME=XPLDLC$\nLINEPROTOCOL=1\n");
  OpenSite open(site);
  // Names clash whatever their case, and the new one keeps its own spelling: link becomes link.1,
  // so the third LINK moves on to LINK.2. longportnamex is cut to ten characters before .1 is
  // added, twelve in all, while the first long name stays uncut at 13. The sixth port has no name
  // of its own and gets ABC$6.
  EXPECT_EQ(open.DriverPortNames(), (std::vector<std::string>{"LINK", "link.1", "LINK.2", "LONGPORTNAMEX", "longportna.1", "ABC$6",
                                             "COM3", "DLC"}));
  const auto &driver = open.view.driverPorts;
  // For driver ports a missing CONNTYPE gives 0, as 1 does, and CONNTYPE=0 gives 1; a COM or card
  // port without one gives 1.
  EXPECT_EQ(driver[0].nonSwitched, 0);
  EXPECT_EQ(driver[1].nonSwitched, 1);
  EXPECT_EQ(driver[2].nonSwitched, 0);
  EXPECT_EQ(driver[2].lineProtocolFlag, 1);
  EXPECT_EQ(driver[0].lineProtocolFlag, 0);
  EXPECT_EQ(driver[7].lineProtocolFlag, 1);  // XPLDLC$ whatever LINEPROTOCOL says
  // OTHER$ has no NIF file, so the port is kept with no profile handle and, further down, gets no
  // TITLE.
  EXPECT_EQ(driver[6].nifProfile, 0u);
  EXPECT_NE(driver[0].nifProfile, 0u);
  EXPECT_EQ(Value(site.definitions, "S1", "PORTNAME"), "LINK");
  EXPECT_EQ(Value(site.definitions, "S3", "PORTNAME"), "\"LINK.2\"");
  EXPECT_EQ(Value(site.definitions, "S5", "PORTNAME"), "\"longportna.1\"");
  EXPECT_EQ(Value(site.ports, "link.1", "TITLE"), "ABC link");
  // The NIF file of XPLDLC$ has no TITLE, yet the key is written, empty.
  EXPECT_EQ(Value(site.ports, "DLC", "TITLE"), "");
  EXPECT_EQ(Value(site.ports, "COM3", "TITLE"), "<missing>");
}

// The port profile is itself an admitted NIF file here: a port named after
// its first section takes another driver's title into it, and the ports of
// its own driver defined later get the title it has by then.
TEST(DriverPortDefinitionsTest, ATitleTheOpenWritesIntoANifFileIsReadAgain) {
  Site site;
  site.AddNif("a.nif", "[DRIVER]\nDriverName=XA$\nNoBind=YES\nTITLE=Title A\n");
  site.AddNif("b.nif", "[B]\nDriverName=XB$\nNoBind=YES\nTITLE=Title B\n");
  WriteFile(site.definitions,
            "[L1]\nPORTNAME=P1\nDRIVERNAME=XA$\n"
            "[L2]\nPORTNAME=DRIVER\nDRIVERNAME=XB$\n"
            "[L3]\nPORTNAME=P3\nDRIVERNAME=XA$\n");
  // The open is called directly because its last argument, the port profile, must be a.nif and not
  // the site's own file.
  std::string ports = site.nif + "/a.nif";
  CFPortObject *object = nullptr;
  ASSERT_EQ(CFPortOpenObject(&object, site.definitions.c_str(), site.nif.c_str(), 0, site.ppat.c_str(),
                             site.cards.c_str(), site.pcm.c_str(), ports.c_str()),
            0u);
  CFPortCloseObject(object, 0);
  EXPECT_EQ(Value(ports, "P1", "TITLE"), "Title A");
  EXPECT_EQ(Value(ports, "DRIVER", "TITLE"), "Title B");
  // P3 has the driver of P1 but not its title: L2 wrote Title B into [DRIVER], the section that
  // titles for XA$ are read from. A title remembered from P1 would give Title A.
  EXPECT_EQ(Value(ports, "P3", "TITLE"), "Title B");
}

// A clash and a name left to a driver called "LINK." try the same names
// (LINK.1, LINK.2, ...) from different first numbers; each search still
// takes the first free one, and a later clash passes over the ones taken.
TEST(DriverPortDefinitionsTest, SearchesOfOneStemFromDifferentNumbers) {
  Site site;
  WriteFile(site.definitions,
            "[S1]\nPORTNAME=LINK\nDRIVERNAME=ABC$\n"
            "[S2]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=LINK.\n"
            "[S3]\nPORTNAME=LINK\nDRIVERNAME=ABC$\n"
            "[S4]\nPORTNAME=link\nDRIVERNAME=ABC$\n"
            "[S5]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=LINK.\n"
            "[S6]\nPORTNAME=LINK\nDRIVERNAME=ABC$\n");
  OpenSite open(site);
  // The second and fifth ports start from the port count, giving LINK.2 and LINK.5. S3 finds
  // LINK.1 free, S4 passes 1 and 2 to take link.3, and S6 passes 1 to 3 to take LINK.4.
  EXPECT_EQ(open.DriverPortNames(), (std::vector<std::string>{"LINK", "LINK.2", "LINK.1", "link.3", "LINK.5", "LINK.4"}));
}

TEST(DriverPortDefinitionsTest, NumbersPastNinetyNineAreWrittenInFull) {
  Site site;
  std::string definitions;
  for (int i = 0; i < 101; ++i)
    definitions += "[S" + std::to_string(i) + "]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=ABC$\n";
  WriteFile(site.definitions, definitions);
  OpenSite open(site);
  EXPECT_EQ(*open.view.driverPorts.back().portName, "ABC$101");
}

TEST(OpeningTest, ASecondOpenGivesTheSameNamesAndWritesNothing) {
  Site site;
  site.AddNif("abc.nif", "[Abc]\nDriverName=ABC$\nNoBind=YES\nTITLE=ABC link\n");
  std::string definitions = "; site definitions\n";
  for (int i = 0; i < 100; ++i)
    definitions += "[D" + std::to_string(i) + "]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=ABC$\n";
  definitions += "[COM1]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXSERL$\n[X1]\nPORTNAME=LINK\nDRIVERNAME=ABC$\n"
                 "[X2]\nPORTNAME=LINK\nDRIVERNAME=ABC$\n";
  WriteFile(site.definitions, definitions);
  WriteFile(site.ports, "");
  // The inode numbers show how a file was written: replacing it with a new file changes the
  // number, leaving it alone does not.
  struct stat before[2];
  ::stat(site.definitions.c_str(), &before[0]);
  ::stat(site.ports.c_str(), &before[1]);
  std::string firstX;
  {
    // The block closes the site before the files are looked at.
    OpenSite first(site);
    char *list = nullptr;
    firstX = Take(CFPortGetXPorts(first.object, 3, &list));
  }
  struct stat after[2];
  ::stat(site.definitions.c_str(), &after[0]);
  ::stat(site.ports.c_str(), &after[1]);
  // One replace per changed file for the whole open.
  EXPECT_NE(before[0].st_ino, after[0].st_ino);
  EXPECT_NE(before[1].st_ino, after[1].st_ino);
  std::string definitionsAfter = ReadFile(site.definitions), portsAfter = ReadFile(site.ports);
  EXPECT_EQ(definitionsAfter.find("; site definitions\n[D0]\nPORTNAME=\"ABC$1\"\n"), 0u);
  {
    OpenSite second(site);
    char *list = nullptr;
    EXPECT_EQ(Take(CFPortGetXPorts(second.object, 3, &list)), firstX);
  }
  struct stat again[2];
  ::stat(site.definitions.c_str(), &again[0]);
  ::stat(site.ports.c_str(), &again[1]);
  // After the first open the definitions hold names that are set and distinct, so the second has
  // nothing to make up and replaces neither file.
  EXPECT_EQ(again[0].st_ino, after[0].st_ino);
  EXPECT_EQ(again[1].st_ino, after[1].st_ino);
  EXPECT_EQ(ReadFile(site.definitions), definitionsAfter);
  EXPECT_EQ(ReadFile(site.ports), portsAfter);
}

TEST(OpeningTest, BadInputNeverCrashesOrCorrupts) {
  Site site;
  site.AddNif("empty.NIF", "");
  // The length is given because the text starts with a NUL, which would otherwise end the string
  // at once.
  site.AddNif("binary.NIF", std::string("\0\x01\xff[\n=\n", 7));
  WriteFile(site.definitions,
            "[C]\nPORTNAME=X\nDRIVERNAME=QTXSERL$\n"   // too short for its COM number: no slot
            "[ZAN]\nPORTNAME=Y\nDRIVERNAME=QTXCOPR$\n" // fields past the end read 0: card 0, port 0
            "[Q]\nPORTNAME=\"\"\nDRIVERNAME=ABC$\n"
            "[B]\nPORTNAME=   \nDRIVERNAME=ABC$\n"
            "[N]\nPORTNAME=A]B\nDRIVERNAME=ABC$\n"     // a name the port profile cannot hold
            "[E]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=\n");
  WriteFile(site.cards, "[CARD1]\nKOPCARDTYPE=-5\nKOPPORTTYPE=abc\n");
  OpenSite open(site);
  // The names of Q and B are empty once quotes and blanks are gone, so they make no port, and the
  // count for E is 2.
  EXPECT_EQ(open.DriverPortNames(), (std::vector<std::string>{"A]B", "2"}));  // the empty driver name numbers from the count
  EXPECT_FALSE(open.Com(0).defined);
  EXPECT_EQ(*open.view.CardPort(0, 0).portName, "Y");
  // A negative type is kept as read.
  EXPECT_EQ(open.view.cards[1].cardType, -5);
  // A]B is a driver port but has no section here, since the bracket would end the section name
  // early.
  EXPECT_EQ(ReadFile(site.ports), "[Y]\nPORTNAME=Y\n[2]\nPORTNAME=2\n");
}

}  // namespace
}  // namespace ruzivir::test
