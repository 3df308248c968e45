// The tool's editing commands, run as a program on copies of the example
// site: what each accepted change writes, byte for byte, and that a refused
// or failed change leaves every byte as it was.
#ifdef RUZIVIR_TOOL_FAULTS_PATH
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "object/port_mutex.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

class ToolEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(std::string(RUZIVIR_SOURCE_DIR) + "/examples/site", dir_ / "site",
                          std::filesystem::copy_options::recursive);
    original_ = Files();
  }

  // Runs the tool (the build with the fault hook) in the test directory.
  ShellRun Tool(const std::string &arguments, const std::string &environment = "") {
    return RunShell(dir_.path(), environment + " '" RUZIVIR_TOOL_FAULTS_PATH "' " + arguments + " --site site");
  }

  // Every file of the site, by its name inside the site.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (auto &entry : std::filesystem::recursive_directory_iterator(dir_ / "site"))
      if (entry.is_regular_file())
        files[std::filesystem::relative(entry.path(), dir_ / "site").string()] = ReadFile(entry.path());
    return files;
  }

  std::string Original(const std::string &file) { return original_[file]; }

  TempDir dir_;
  std::map<std::string, std::string> original_;
};

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(ToolEditTest, EachAcceptedChangeWritesExactlyItsLines) {
  struct Case {
    std::string command;
    std::vector<std::array<std::string, 3>> edits;  // file, from, to; from "" appends
    std::string node, nodeField, nodeJson;          // how the library sees the port afterwards
  };
  const std::vector<Case> cases = {
      {"define LINK9 --driver frdrv$ --name LINK9 --conn-type 0",
       {{"definitions.ini", "", "\n[LINK9]\nPORTNAME=\"LINK9\"\nDRIVERNAME=FRDRV$\nCONNTYPE=0\n"}},
       "LINK9", "switched", "false"},
      // A name left to the library is written as opening would write it.
      {"define COM4 --driver QTXSERL$ --conn-type SWITCHED",
       {{"definitions.ini", "", "\n[COM4]\nPORTNAME=\"COM4\"\nDRIVERNAME=QTXSERL$\nCONN_TYPE=SWITCHED\n"}},
       "COM4", "switched", "true"},
      {"define ZANTO0104 --driver QTXCOPR$ --name CARDLINE --line-protocol 0",
       {{"definitions.ini", "", "\n[ZANTO0104]\nPORTNAME=\"CARDLINE\"\nDRIVERNAME=QTXCOPR$\nLINEPROTOCOL=0\n"}},
       "CARDLINE", "lineProtocolFlag", "1"},
      // The comment above the definition goes with it.
      {"undefine ISDN1",
       {{"definitions.ini",
         "; The ISDN driver is installed but its NIF file does not allow binding.\n[ISDN1]\nPORTNAME=\"ISDN1\"\n"
         "DRIVERNAME=ISDNDRV$\n\n",
         ""}},
       "ISDN1", "", ""},
      {"assign ISDN1 backup", {{"pcm.ini", "PortName=COM2, COM7", "PortName=COM2, COM7, ISDN1"}},
       "ISDN1", "pcm", "\"BACKUP\""},
      {"assign ISDN1 DIALIN --create",
       {{"pcm.ini", "", "\n[REMOTELAN3]\nPCMNAME=DIALIN\n\n[DIALIN]\nPortName=\"ISDN1\"\n"}}, "ISDN1", "pcm",
       "\"DIALIN\""},
      // A setting is written with the key opening reads for the port's kind.
      {"define COM5 --driver QTXSERL$ --conn-type leased",
       {{"definitions.ini", "", "\n[COM5]\nPORTNAME=\"COM5\"\nDRIVERNAME=QTXSERL$\nCONN_TYPE=leased\n"}},
       "COM5", "switched", "false"},
      {"define ZANTO0104 --driver QTXCOPR$ --conn-type 1 --line-protocol 1",
       {{"definitions.ini", "", "\n[ZANTO0104]\nPORTNAME=\"ZANTO0104\"\nDRIVERNAME=QTXCOPR$\nCONNTYPE=1\nLINEPROTOCOL=1\n"}},
       "ZANTO0104", "lineProtocolFlag", "0"},
      // The definition opening refuses goes; the port of the PPAT file stays.
      {"undefine sna1",
       {{"definitions.ini",
         "\n; Nobody may configure SNA1 (see the PPAT file): this definition is refused.\n[SNA]\nPORTNAME=\"SNA1\"\n"
         "DRIVERNAME=FRDRV$\n",
         ""}},
       "SNA1", "configurable", "false"},
      {"unassign HQLINE",
       {{"pcm.ini", "PortName=\"MODEM1\", \"HQLINE\", \"X25LINK\"", "PortName=\"MODEM1\", \"X25LINK\""}},
       "HQLINE", "assigned", "false"},
      // A name of a PCM list that no port carries (check's finding) leaves the list.
      {"unassign com7", {{"pcm.ini", "PortName=COM2, COM7", "PortName=COM2"}}, "COM7", "", ""},
      // Everywhere the port is named: definition, PCM list and section, port profile section.
      {"rename modem1 DIALUP",
       {{"definitions.ini", "PORTNAME=\"MODEM1\"", "PORTNAME=\"DIALUP\""},
        {"pcm.ini", "PortName=\"MODEM1\", \"HQLINE\"", "PortName=\"DIALUP\", \"HQLINE\""},
        {"pcm.ini", "[MODEM1]", "[DIALUP]"},
        {"ports.ini", "[MODEM1]\nPORTNAME=MODEM1\n", "[DIALUP]\nPORTNAME=DIALUP\n"}},
       "DIALUP", "pcm", "\"HEADQUARTERS\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove_all(dir_ / "site");
    std::filesystem::copy(std::string(RUZIVIR_SOURCE_DIR) + "/examples/site", dir_ / "site",
                          std::filesystem::copy_options::recursive);
    ShellRun run = Tool(c.command);
    EXPECT_EQ(run.status, 0) << run.err;
    auto expected = original_;
    for (const auto &[file, from, to] : c.edits)
      expected[file] = from.empty() ? expected[file] + to : Replaced(expected[file], from, to);
    EXPECT_EQ(Files(), expected);
    ShellRun node = Tool("node " + c.node + " --json");
    if (c.nodeField.empty()) {
      EXPECT_EQ(node.status, 1);  // undefined: the library knows no such port any more
      continue;
    }
    ASSERT_EQ(node.status, 0) << node.err;
    EXPECT_EQ(nlohmann::json::parse(node.out)[c.nodeField].dump(), c.nodeJson);
  }
}

// A later section of the name, which the library passes over while the
// first is there, goes too: left behind, it would define the port again.
TEST_F(ToolEditTest, UndefineTakesEveryDefinitionOfTheName) {
  WriteFile(dir_ / "site/definitions.ini",
            Original("definitions.ini") + "\n[isdn1]\nPORTNAME=\"ISDN1\"\nDRIVERNAME=ISDNDRV$\n");
  ShellRun run = Tool("undefine ISDN1");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "site/definitions.ini"),
            Replaced(Original("definitions.ini"),
                     "; The ISDN driver is installed but its NIF file does not allow binding.\n[ISDN1]\n"
                     "PORTNAME=\"ISDN1\"\nDRIVERNAME=ISDNDRV$\n\n",
                     ""));
}

// Only the name changes in a header: its blanks and the text after it stay.
// Every section of the old name is renamed, so that none comes to count for
// a name no port has any more.
TEST_F(ToolEditTest, RenameChangesTheNameAloneInEveryHeaderOfIt) {
  WriteFile(dir_ / "site/ports.ini",
            Replaced(Original("ports.ini"), "[MODEM1]", "[ MODEM1 ] ; the modem") + "\n[modem1]\nTITLE=old copy\n");
  ShellRun run = Tool("rename MODEM1 DIALUP");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "site/ports.ini"),
            Replaced(Original("ports.ini"), "[MODEM1]\nPORTNAME=MODEM1", "[ DIALUP ] ; the modem\nPORTNAME=DIALUP") +
                "\n[DIALUP]\nTITLE=old copy\n");
}

TEST_F(ToolEditTest, ARefusedChangeSaysWhyAndLeavesEveryByte) {
  struct Case {
    std::string command;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"define COM9 --driver QTXSERL$", 3, "gives no slot COM1 to COM8"},
      {"define ZANTO0803 --driver QTXCOPR$", 3, "gives no card 0-7 and port 0-7"},
      {"define COM12 --driver QTXSERL$", 3, "slot COM1 is defined already, by port 'MODEM1'"},
      {"define COM1 --driver QTXSERL$", 3, "has a section [COM1] already"},
      {"define LOCKED --driver FRDRV$ --name sna1", 3, "which the PPAT file marks not configurable"},
      {"define LINKX --driver NOPE$", 3, "driver 'NOPE$' has no admitted NIF file"},
      {"define LINKX --driver FRDRV$ --name X25LINK", 3, "port name 'X25LINK' is taken"},
      {"define COM5 --driver QTXSERL$ --name HQLINE", 3, "port name 'HQLINE' is taken by port 'HQLINE' (ZANTO0103"},
      {"define LINKX --driver FRDRV$ --name 'TWO WORDS'", 2, "cannot be used"},
      {"define LINKX", 2, "--driver"},
      {"undefine MODEM1", 3, "is assigned to PCM 'HEADQUARTERS': unassign it first"},
      {"undefine NOSUCH", 1, "no present, defined port is named 'NOSUCH'"},
      {"assign ISDN1 NOPCM", 3, "PCM 'NOPCM' is unknown"},
      {"assign COM2 HEADQUARTERS", 3, "is assigned to PCM 'BACKUP': unassign it first"},
      {"assign MODEM1 headquarters", 3, "is assigned to PCM 'HEADQUARTERS' already"},
      {"unassign ISDN1", 3, "is not assigned to any PCM"},
      {"rename MODEM1 hqline", 3, "port name 'hqline' is taken by port 'HQLINE'"},
      {"rename SNA1 OPEN", 3, "marked not configurable in the PPAT file"},
      {"rename MODEM1 UNSPECIFIED", 2, "means that the library names the port"},
      {"rename MODEM1 MODEM1", 3, "carries that name already"},
      // A present slot's own name is the name its port gets when defined without one.
      {"rename MODEM1 COM5", 3, "port name 'COM5' is the name of slot COM5"},
      {"rename HQLINE zanto0104", 3, "port name 'zanto0104' is the name of slot ZANTO0104"},
      {"define LINKX --driver FRDRV$ --name com3", 3, "port name 'com3' is the name of slot COM3"},
      {"define COM5 --driver QTXSERL$ --conn-type BOGUS", 2, "--conn-type 'BOGUS' is not read as a CONN_TYPE value: give SWITCHED or LEASED"},
      {"define ZANTO0104 --driver QTXCOPR$ --conn-type SWITCHED", 2, "give 1 or 0"},
      {"define ZANTO0104 --driver QTXCOPR$ --line-protocol abc", 2, "not read as a LINEPROTOCOL value: give 0 or 1"},
      {"define LINKX --driver FRDRV$ --conn-type yes", 2, "give 1 or 0"},
      {"define LINKX --driver XPLDLC$ --line-protocol 0", 2, "driver 'XPLDLC$' has no line protocol"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    for (const char *mode : {"", " --dry-run"}) {
      ShellRun run = Tool(c.command + mode);
      EXPECT_EQ(run.status, c.status);
      if (c.status == 3) {
        EXPECT_NE(run.err.find("ruzivir: refused: "), std::string::npos) << run.err;
      }
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
  }
  ShellRun json = Tool("undefine MODEM1 --json");
  EXPECT_EQ(json.status, 3);
  auto refusal = nlohmann::json::parse(json.out)["error"];
  EXPECT_EQ(refusal["status"], 3);
  EXPECT_EQ(refusal["message"].get<std::string>().rfind("refused: ", 0), 0u) << json.out;
  EXPECT_NE(refusal["message"].get<std::string>().find("unassign it first"), std::string::npos);
  EXPECT_EQ(Files(), original_);
}

// A definition that opening would read into another place than its section
// name gives is refused in the words check uses for it in the site.
TEST_F(ToolEditTest, DefineRefusesADefinitionCheckWouldReportInCheckWords) {
  struct Case {
    std::string section, driver, name, says;  // name "": left to the library
  };
  const std::vector<Case> cases = {
      {"ZANTO0200", "QTXCOPR$", "", "card port definition [ZANTO0200] is port 0 of card 2, which the card profile does not configure"},
      {"ZANTO0005", "QTXCOPR$", "", "card port definition [ZANTO0005] is port 5 of card 0, which has ports 0 to 1 only"},
      {"COM5", "FRDRV$", "", "definition [COM5] of driver 'FRDRV$' makes driver port 'FRDRV$6', not a port in slot COM5: "
                             "that slot stays available"},
      {"LINKX", "FRDRV$", "COM3", "definition [LINKX]: port name 'COM3' is the name of slot COM3, which its port carries by default"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.section);
    ShellRun refused = Tool("define " + c.section + " --driver '" + c.driver + "'" + (c.name.empty() ? "" : " --name " + c.name));
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("refused: " + c.says), std::string::npos) << refused.err;
    EXPECT_EQ(Files(), original_);
    WriteFile(dir_ / "site/definitions.ini", Original("definitions.ini") + "\n[" + c.section +
                                                 "]\nPORTNAME=\"" + (c.name.empty() ? "UNSPECIFIED" : c.name) +
                                                 "\"\nDRIVERNAME=" + c.driver + "\n");
    ShellRun check = Tool("check");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("site/definitions.ini:53: " + c.says + "\n"), std::string::npos) << check.out;
    WriteFile(dir_ / "site/definitions.ini", Original("definitions.ini"));
  }
}

// Every definition refused for the port goes; with none left, the port is
// the PPAT file's alone, and undefine refuses it.
TEST_F(ToolEditTest, UndefineOfAPortOfThePpatFileTakesTheDefinitionsRefusedForIt) {
  const std::string refusedOnly = Replaced(Original("definitions.ini"),
                                           "\n; Nobody may configure SNA1 (see the PPAT file): this definition is refused.\n"
                                           "[SNA]\nPORTNAME=\"SNA1\"\nDRIVERNAME=FRDRV$\n",
                                           "");
  WriteFile(dir_ / "site/definitions.ini", Original("definitions.ini") + "\n[LOCKED]\nPORTNAME=sna1\nDRIVERNAME=FRDRV$\n");
  ShellRun run = Tool("undefine SNA1");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "site/definitions.ini"), refusedOnly);
  ShellRun again = Tool("undefine SNA1");
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.err.find("port 'SNA1' (from the PPAT file) is marked not configurable in the PPAT file"), std::string::npos)
      << again.err;
  ShellRun report = Tool("report");
  EXPECT_EQ(report.out.find("Refused definitions"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("  SNA1       driver  (PPAT file)"), std::string::npos) << report.out;
}

TEST_F(ToolEditTest, DryRunShowsTheLinesAndThePortAndWritesNothing) {
  ShellRun text = Tool("rename MODEM1 DIALUP --dry-run");
  EXPECT_EQ(text.status, 0) << text.err;
  for (const char *line : {"-6: PORTNAME=\"MODEM1\"", "+6: PORTNAME=\"DIALUP\"", "-2: [MODEM1]", "+2: [DIALUP]",
                           "site/pcm.ini", "nothing written (--dry-run)"})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  ShellRun json = Tool("rename MODEM1 DIALUP --dry-run --json");
  ASSERT_EQ(json.status, 0);
  auto out = nlohmann::json::parse(json.out);
  EXPECT_EQ(out["done"], false);
  EXPECT_EQ(out["before"]["name"], "MODEM1");
  EXPECT_EQ(out["after"]["name"], "DIALUP");
  EXPECT_EQ(out["after"]["pcm"], "HEADQUARTERS");
  std::map<std::string, std::pair<size_t, size_t>> counts;
  for (const auto &file : out["files"]) counts[file["file"]] = {file["lost"].size(), file["gained"].size()};
  EXPECT_EQ(counts, (std::map<std::string, std::pair<size_t, size_t>>{
                        {"site/definitions.ini", {1, 1}}, {"site/pcm.ini", {2, 2}}, {"site/ports.ini", {2, 2}}}));
  EXPECT_EQ(Files(), original_);
}

TEST_F(ToolEditTest, AFailedReplaceLeavesTheSiteAsItWas) {
  // The PCM and port profiles are replaced first; the definitions profile's replace then fails.
  ShellRun failed = Tool("rename MODEM1 DIALUP", "RUZIVIR_TOOL_FAIL_REPLACE=site/definitions.ini");
  EXPECT_EQ(failed.status, 4);
  EXPECT_NE(failed.err.find("cannot write 'site/definitions.ini'"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("nothing changed"), std::string::npos) << failed.err;
  // A write that fails is no refusal by a rule of the site.
  ShellRun json = Tool("rename MODEM1 DIALUP --json", "RUZIVIR_TOOL_FAIL_REPLACE=site/definitions.ini");
  EXPECT_EQ(json.status, 4);
  auto error = nlohmann::json::parse(json.out)["error"];
  EXPECT_EQ(error["status"], 4);
  EXPECT_NE(error["message"].get<std::string>().rfind("refused: ", 0), 0u) << json.out;
  EXPECT_EQ(Files(), original_);
}

TEST_F(ToolEditTest, AChangeStoppedMidwayIsCompletedByTheSameCommand) {
  ShellRun done = Tool("rename MODEM1 DIALUP");
  ASSERT_EQ(done.status, 0) << done.err;
  const auto renamed = Files();
  std::filesystem::remove_all(dir_ / "site");
  std::filesystem::copy(std::string(RUZIVIR_SOURCE_DIR) + "/examples/site", dir_ / "site",
                        std::filesystem::copy_options::recursive);
  // As if the machine stopped after the first two replaces: putting them back fails too.
  ShellRun stuck =
      Tool("rename MODEM1 DIALUP", "RUZIVIR_TOOL_FAIL_REPLACE=site/definitions.ini,site/pcm.ini#2,site/ports.ini#2");
  EXPECT_EQ(stuck.status, 4);
  EXPECT_NE(stuck.err.find("could not be put back: 'site/ports.ini' 'site/pcm.ini'"), std::string::npos) << stuck.err;
  auto half = Files();
  EXPECT_EQ(half["definitions.ini"], Original("definitions.ini"));
  EXPECT_EQ(half["pcm.ini"], renamed.at("pcm.ini"));
  ShellRun again = Tool("rename MODEM1 DIALUP");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Files(), renamed);
}

// The exit status alone tells a script which kind of failure it was.
TEST_F(ToolEditTest, TheExitStatusTellsTheKindOfFailure) {
  const std::string failReplace = "RUZIVIR_TOOL_FAIL_REPLACE=site/definitions.ini";
  struct Case {
    std::string command, environment;
    int status;
  } cases[] = {
      {"report", "", 0},
      {"node NOBODY", "", 1},
      {"unassign NOBODY", "", 1},
      {"check", "", 1},
      {"lst", "", 2},
      {"rename MODEM1 hqline", "", 3},
      {"assign ISDN1 NOPCM", "", 3},
      {"rename MODEM1 DIALUP", failReplace, 4},
      {"list avail --write", failReplace, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Tool(c.command, c.environment).status, c.status);
  }
  BringPortMutexIntoBeing();
  PortMutexHold hold;
  ShellRun waited = Tool("list avail --write --wait 0.2");
  EXPECT_EQ(waited.status, 5);
  EXPECT_NE(waited.err.find("gave up waiting"), std::string::npos) << waited.err;
}

// True once some process waits for this test process's port mutex: a "->"
// entry of the kernel's lock table on the lock file's inode.
bool SomeoneWaitsForThePortMutex() {
  struct stat st;
  std::string lockFile = std::string(std::getenv("RUZIVIR_LOCK_DIR")) + "/ruzivir.SEM32.ACCESSMUTEXPORTOBJ.lock";
  if (::stat(lockFile.c_str(), &st) != 0) return false;
  std::istringstream locks(ReadFile("/proc/locks"));
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(":" + std::to_string(st.st_ino) + " ") != std::string::npos)
      return true;
  return false;
}

// The file the change edits, and one it was checked against only.
TEST_F(ToolEditTest, AChangeMadeMeanwhileByAnotherProgramIsNotOverwritten) {
  for (const char *file : {"pcm.ini", "definitions.ini"}) {
    SCOPED_TRACE(file);
    ShellRun run{};
    BringPortMutexIntoBeing();
    std::optional<PortMutexHold> hold(std::in_place);  // the tool reads the site, then waits for the mutex
    std::thread tool([&] { run = Tool("assign ISDN1 BACKUP"); });
    for (int i = 0; i < 1000 && !SomeoneWaitsForThePortMutex(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    WriteFile(dir_ / ("site/" + std::string(file)), Original(file) + "[BYHAND]\nKEY=1\n");
    hold.reset();
    tool.join();
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("changed while the change was being checked"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir_ / ("site/" + std::string(file))), Original(file) + "[BYHAND]\nKEY=1\n");
    EXPECT_EQ(ReadFile(dir_ / "site/pcm.ini"), file == std::string("pcm.ini") ? Original("pcm.ini") + "[BYHAND]\nKEY=1\n"
                                                                                 : Original("pcm.ini"));
    WriteFile(dir_ / ("site/" + std::string(file)), Original(file));
  }
}

}  // namespace
}  // namespace ruzivir::test
#endif
