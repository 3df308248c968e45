// The read-only view of an open object, on the example site: what opening
// found and wrote (with each write's result, told by the library, not read
// back from the disk), the nodes with the places of their values, the cards
// and the driver groups.
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "file_system.h"
#include "port_inspection.h"
#include "ruzivir_prot.h"
#include "test_support.h"
#include "text_rules.h"

namespace ruzivir::test {
namespace {

// A copy of examples/site, which opening may write.
struct ExampleSite {
  TempDir dir;
  // Built from dir, so dir must stay declared above it: members are initialised in the order of
  // their declaration.
  std::string site = dir / "site";
  // The values are positional and must follow the order of SiteFiles' members: definitions, NIF
  // directory, PPAT, cards, PCM, ports. CFPortOpenObject takes the same order, with a 0 after the
  // NIF directory.
  inspect::SiteFiles Files() const {
    return {site + "/definitions.ini", site + "/nif", site + "/ppat", site + "/cards.ini", site + "/pcm.ini",
            site + "/ports.ini"};
  }
  // Runs once site has its value. The copy is recursive because the NIF files sit in a directory
  // of their own; a missing source directory throws, which fails the test before anything is
  // opened.
  ExampleSite() {
    std::filesystem::copy(std::string(RUZIVIR_SOURCE_DIR) + "/examples/site", site,
                          std::filesystem::copy_options::recursive);
  }
};

// Refuses every replace of the file whose name ends so, as a full disk would.
class RefusingReplace : public platform::FileSystemWrapper {
 public:
  explicit RefusingReplace(std::string ending)
      : FileSystemWrapper(platform::DefaultFileSystem()), ending_(std::move(ending)) {}
  // A refusal returns an errno value and leaves both the file and the stamp untouched; what is not
  // overridden here goes to the default file system.
  int ReplaceFile(const std::string &path, const std::string &bytes, platform::FileStamp *stamp) override {
    // An empty ending would match every path, so it is ruled out first and stands for "refuse
    // nothing". The size test must come before the subtraction, which would wrap for a path
    // shorter than the ending. With "/ports.ini" the last 10 characters are compared, and the
    // slash keeps a name such as "myports.ini" from matching.
    if (!ending_.empty() && path.size() >= ending_.size() &&
        path.compare(path.size() - ending_.size(), ending_.size(), ending_) == 0)
      return ENOSPC;
    return FileSystemWrapper::ReplaceFile(path, bytes, stamp);
  }

 private:
  std::string ending_;
};

// Routes the profile library's file operations through fs while it lives.
struct Routed {
  // The file system is set for the whole process and is not owned: fs has to outlive this object.
  // The destructor sets null rather than the one before, so two of these must not be nested.
  explicit Routed(platform::FileSystem *fs) { platform::SetFileSystemForTesting(fs); }
  ~Routed() { platform::SetFileSystemForTesting(nullptr); }
};

// Gives the first write whose section and key match exactly, case included, or null. The pointer
// leads into report.writes, so it holds only while the report lives unchanged.
const inspect::Write *WriteOf(const inspect::OpeningReport &report, const std::string &section, const std::string &key) {
  for (const inspect::Write &w : report.writes)
    if (w.section == section && w.key == key) return &w;
  return nullptr;
}

TEST(PortInspectionTest, OpeningTellsEachWriteWithTheResultOfItsFile) {
  struct Case {
    const char *what;
    const char *refused;  // the file whose replace fails, if any
    uint32_t definitionsResult, portsResult;
  } cases[] = {
      {"every file replaced", "", PROT_NO_ERROR, PROT_NO_ERROR},
      {"the port profile cannot be replaced", "/ports.ini", PROT_NO_ERROR, PROT_ERROR_WRITE_FAILED},
  };
  // Each case needs its own copy of the site, because opening changes it: on a second opening COM2
  // would already have its name and no write of it would be reported.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ExampleSite example;
    RefusingReplace fs(c.refused);
    inspect::OpeningReport report;
    {
      // Ends with the block, before fs goes away; the object is closed while the routing still
      // stands.
      Routed routed(&fs);
      CFPortObject *object = nullptr;
      // Zero is expected in both cases: a port profile that cannot be replaced does not make
      // opening fail, and shows only in the results of the writes.
      ASSERT_EQ(inspect::OpenListening(&object, example.Files(), &report), 0u);
      CFPortCloseObject(object, 0);
    }

    const std::string definitions = example.Files().definitions, ports = example.Files().ports;
    const inspect::Write *chosen = WriteOf(report, "COM2", "PORTNAME");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->file, definitions);
    EXPECT_TRUE(chosen->existed);
    // Old and new values are compared with their quotes, as the text stands in the profile; the
    // title below is written without any.
    EXPECT_EQ(chosen->oldValue, "\"UNSPECIFIED\"");
    EXPECT_EQ(chosen->newValue, "\"COM2\"");
    const inspect::Write *title = WriteOf(report, "X25LINK", "TITLE");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->file, ports);
    EXPECT_FALSE(title->existed);
    EXPECT_EQ(title->newValue, "Frame relay link");
    // The definitions come first; each file's writes have its file's result.
    EXPECT_EQ(report.writes.front().file, definitions);
    for (const inspect::Write &w : report.writes)
      EXPECT_EQ(w.result, w.file == ports ? c.portsResult : c.definitionsResult) << w.file << " [" << w.section << "] " << w.key;
    // The report lists the title's write in both cases, but the renamed port reaches the disk only
    // when the replace succeeded. In the second case the file must still lack "X25LINK.1".
    EXPECT_EQ(ReadFile(ports).find("X25LINK.1") != std::string::npos, c.portsResult == PROT_NO_ERROR);
    EXPECT_NE(ReadFile(definitions).find("PORTNAME=\"COM2\""), std::string::npos);
  }
}

TEST(PortInspectionTest, FindingsComeWithTheirFileAndLine) {
  ExampleSite example;
  CFPortObject *object = nullptr;
  inspect::OpeningReport report;
  ASSERT_EQ(inspect::OpenListening(&object, example.Files(), &report), 0u);
  // Closed before the findings are looked at: the report has to stand on its own without the
  // object.
  CFPortCloseObject(object, 0);
  // The line numbers are those of the files in examples/site, so adding or removing a line there
  // means changing them here.
  struct Expected {
    Finding::Kind kind;
    std::string section, file;
    int line;
  } expected[] = {
      {Finding::Kind::kNameChosen, "COM2", example.Files().definitions, 11},         // its PORTNAME
      {Finding::Kind::kNameRenamed, "FRLINK3", example.Files().definitions, 40},
      {Finding::Kind::kDriverWithoutNif, "ISDN1", example.Files().definitions, 46},  // its DRIVERNAME
      {Finding::Kind::kPcmPortUnknown, "BACKUP", example.Files().pcm, 13},
      {Finding::Kind::kNifNotAdmitted, "ISDN", example.site + "/nif/isdn.nif", 3},
  };
  for (const Expected &e : expected) {
    SCOPED_TRACE(e.section);
    const inspect::PlacedFinding *found = nullptr;
    // The loop goes on after a match, so the last finding of that kind and section is the one
    // checked.
    for (const inspect::PlacedFinding &placed : report.findings)
      if (placed.finding.kind == e.kind && placed.finding.section == e.section) found = &placed;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->place.file, e.file);
    EXPECT_EQ(found->place.line, e.line);
  }
}

TEST(PortInspectionTest, TheViewOfTheExampleSite) {
  ExampleSite example;
  inspect::SiteFiles files = example.Files();
  CFPortObject *object = nullptr;
  ASSERT_EQ(CFPortOpenObject(&object, files.definitions.c_str(), files.nifDirectory.c_str(), 0, files.ppat.c_str(),
                             files.cards.c_str(), files.pcm.c_str(), files.ports.c_str()),
            0u);
  // The view is taken while the object is open and read after it is closed, so nothing in it may
  // depend on the object.
  inspect::Inspection view = inspect::Inspect(object);
  CFPortCloseObject(object, 0);

  // Asserted, not expected, because the indexing below relies on it. COM ports are numbered from 1
  // and the vector from 0: comPorts[0] is COM1 and comPorts[2] is COM3.
  ASSERT_EQ(view.comPorts.size(), 8u);
  ASSERT_EQ(view.cardPorts.size(), 64u);
  const inspect::Node &modem = view.comPorts[0];
  EXPECT_EQ(modem.slot.Name(), "COM1");
  EXPECT_EQ(modem.portName, "MODEM1");
  EXPECT_EQ(modem.driverName, "QTXSERL$");
  EXPECT_TRUE(modem.assigned);
  EXPECT_EQ(modem.pcmName, "HEADQUARTERS");
  EXPECT_EQ(modem.nonSwitched, 0);
  struct Placed {
    const char *what;
    const inspect::Place &place;
    std::string file;
    int line;
  } places[] = {
      {"definition", modem.definition, files.definitions, 5},
      {"its PORTNAME", modem.portNameEntry, files.definitions, 6},
      {"port profile section", modem.portProfileSection, files.ports, 2},
      {"the PCM's port list", modem.assignment, files.pcm, 6},
  };
  for (const Placed &p : places) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(p.place.file, p.file);
    EXPECT_EQ(p.place.line, p.line);
  }
  // COM3 has no definition in the example, yet its fixed slot still has a node; only the place of
  // its definition is unknown.
  const inspect::Node &free = view.comPorts[2];
  EXPECT_TRUE(free.present && !free.defined);
  EXPECT_FALSE(free.definition.known());

  // Searches as the library's: by name in any case, fixed slots by name.
  const inspect::Node *renamed = view.FindByName("x25link.1");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->slot.kind, inspect::kDriverPort);
  // The port name and the section name differ after a renaming: the section stays FRLINK3 while
  // the port is found as X25LINK.1.
  EXPECT_EQ(renamed->sectionName, "FRLINK3");
  EXPECT_EQ(renamed->nifFile, files.nifDirectory + "/frdrv.nif");
  // Comparing addresses shows that the search returns the view's own node, not a copy. FRLINK1
  // names no fixed slot, so FindSlot gives null for it.
  EXPECT_EQ(view.FindSlot("com3"), &view.comPorts[2]);
  EXPECT_EQ(view.FindSlot("zanto0103"), &view.CardPort(1, 3));
  EXPECT_EQ(view.FindSlot("FRLINK1"), nullptr);
  const inspect::Node *refused = view.FindByName("SNA1");
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(refused->configurable);
  // This port is defined in the PPAT profile, not in the definitions, and the place must say so.
  EXPECT_EQ(refused->definition.file, files.ppat);

  const inspect::Card &duoline = view.cards[0];
  EXPECT_TRUE(duoline.configured);
  // The last port is inclusive: with 1, port 1 belongs to the card and port 2 does not.
  EXPECT_EQ(duoline.lastPort, 1);
  EXPECT_EQ(duoline.microcode, "DUO22.BIN");
  EXPECT_EQ(duoline.section.file, files.cards);
  EXPECT_EQ(duoline.section.line, 2);
  EXPECT_TRUE(duoline.HasPort(1) && !duoline.HasPort(2));
  EXPECT_FALSE(view.cards[2].configured);

  const inspect::DriverGroup *frameRelay = nullptr;
  for (const inspect::DriverGroup &group : view.driverGroups)
    if (group.driverName == "FRDRV$") frameRelay = &group;
  ASSERT_NE(frameRelay, nullptr);
  EXPECT_EQ(frameRelay->title, "Frame relay link");
  // The group's profile handle and its file name must agree: looking up the one gives the other.
  EXPECT_EQ(view.NifFileOf(frameRelay->nifProfile), frameRelay->nifFile);
}

// The two values published for each setting are read by opening as they
// say, in any case and in quotes; a driver whose flag is fixed has none.
TEST(PortInspectionTest, OpeningReadsEachSettingAsItsPublishedValuesSay) {
  struct Case {
    std::string driver, section;
    bool hasLineProtocol;
  };
  // Covers a COM port, a card port and two driver ports. With on and off, each plain and quoted in
  // lower case, that makes 4 x 2 x 2 = 16 openings.
  const Case cases[] = {
      {"QTXSERL$", "COM4", false}, {"QTXCOPR$", "ZANTO0104", true}, {"FRDRV$", "LINKX", true}, {"XPLDLC$", "LINKY", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.driver);
    const inspect::DefinitionSetting connType = inspect::ConnTypeSetting(c.driver);
    const inspect::DefinitionSetting protocol = inspect::LineProtocolSetting(c.driver);
    ASSERT_TRUE(connType.Read());
    EXPECT_EQ(protocol.Read(), c.hasLineProtocol);
    EXPECT_FALSE(connType.Accepts("BOGUS"));
    for (bool on : {true, false}) {
      for (bool quotedLowerCase : {false, true}) {
        SCOPED_TRACE(std::string(on ? "on" : "off") + (quotedLowerCase ? ", quoted in lower case" : ""));
        // Returns the value as it goes into the file. Accepts is tried on the bare upper-case
        // value, while the quotes and lower case are left for opening itself to cope with. The
        // check inside is an EXPECT because an ASSERT returns without a value, which a lambda
        // returning a string cannot do.
        auto written = [&](const inspect::DefinitionSetting &setting) {
          std::string value = on ? setting.on : setting.off;
          EXPECT_TRUE(setting.Accepts(platform::UpperCase(value)));
          if (!quotedLowerCase) return value;
          // The cast to unsigned char is needed because tolower is undefined for negative values
          // other than EOF.
          for (char &ch : value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          return "\"" + value + "\"";
        };
        ExampleSite example;
        inspect::SiteFiles files = example.Files();
        // The leading newline keeps the section header on a line of its own even if the file does
        // not end with one. For the first driver the text starts [COM4], PORTNAME="PROBE",
        // DRIVERNAME=QTXSERL$.
        std::string definition = "\n[" + c.section + "]\nPORTNAME=\"PROBE\"\nDRIVERNAME=" + c.driver + "\n" +
                                 connType.key + "=" + written(connType) + "\n";
        if (protocol.Read()) definition += protocol.key + "=" + written(protocol) + "\n";
        WriteFile(files.definitions, ReadFile(files.definitions) + definition);
        CFPortObject *object = nullptr;
        ASSERT_EQ(CFPortOpenObject(&object, files.definitions.c_str(), files.nifDirectory.c_str(), 0, files.ppat.c_str(),
                                   files.cards.c_str(), files.pcm.c_str(), files.ports.c_str()),
                  0u);
        // Only the flags are checked here, so the places of the values are left out.
        inspect::Inspection view = inspect::Inspect(object, inspect::Places::kLeftOut);
        CFPortCloseObject(object, 0);
        const inspect::Node *probe = view.FindByName("PROBE");
        ASSERT_NE(probe, nullptr);
        // The two flags run opposite ways: "on" for the connection type clears nonSwitched to 0,
        // while "on" for the line protocol sets its flag to 1.
        EXPECT_EQ(probe->nonSwitched, on ? 0 : 1);
        if (protocol.Read()) {
          EXPECT_EQ(probe->lineProtocolFlag, on ? 1 : 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace ruzivir::test
