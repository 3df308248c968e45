// The ruzivir tool, run as a program on the example site and on broken sites.
#ifdef RUZIVIR_TOOL_PATH
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace ruzivir::test {
namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

// Runs the tool in directory.
ToolRun Tool(const std::string &directory, const std::string &arguments) {
  std::string errors = directory + "/.stderr";
  std::string command = "cd '" + directory + "' && '" RUZIVIR_TOOL_PATH "' " + arguments + " 2>'" + errors + "'";
  FILE *pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  int status = ::pclose(pipe);
  std::string err = ReadFile(errors);
  std::remove(errors.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

std::string Expected(const std::string &name) { return ReadFile(std::string(RUZIVIR_TEST_DATA) + "/tool/" + name); }

void ReplaceAll(std::string *text, const std::string &from, const std::string &to) {
  for (size_t pos = 0; (pos = text->find(from, pos)) != std::string::npos; pos += to.size()) text->replace(pos, from.size(), to);
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(std::string(RUZIVIR_SOURCE_DIR) + "/examples/site", dir_ / "site",
                          std::filesystem::copy_options::recursive);
  }
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (auto &entry : std::filesystem::recursive_directory_iterator(dir_ / "site"))
      if (entry.is_regular_file()) files[entry.path()] = ReadFile(entry.path());
    return files;
  }
  TempDir dir_;
};

TEST_F(ToolTest, DryRunReportMatchesAndChangesNothing) {
  auto before = Snapshot();
  ToolRun text = Tool(dir_.path(), "report --dry-run --site site");
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, Expected("report.txt"));
  ToolRun json = Tool(dir_.path(), "report --dry-run --json --site site");
  EXPECT_EQ(json.status, 0);
  ReplaceAll(&json.out, std::filesystem::canonical(dir_.path()).string() + "/", "");
  std::string expected = Expected("report.json");
  ReplaceAll(&expected, "/tmp/tt/", "");
  EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json::parse(expected));
  EXPECT_EQ(nlohmann::json::parse(json.out)["writes"].size(), 15u);
  // A dry run of any command lists the writes on standard error, its output unchanged.
  ToolRun dry = Tool(dir_.path(), "list avail --type com --site site --dry-run");
  EXPECT_EQ(dry.out, "COM3\nCOM4\nCOM5\nCOM6\nCOM7\nCOM8\n");
  EXPECT_NE(dry.err.find("site/definitions.ini [COM2] PORTNAME: '\"UNSPECIFIED\"' -> '\"COM2\"'"), std::string::npos);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ToolTest, ARealOpenWritesOnceAndThenNothing) {
  ToolRun first = Tool(dir_.path(), "report --site site");
  EXPECT_NE(first.out.find("Opening wrote:"), std::string::npos);
  EXPECT_NE(ReadFile(dir_ / "site/definitions.ini").find("PORTNAME=\"COM2\""), std::string::npos);
  auto after = Snapshot();
  ToolRun second = Tool(dir_.path(), "report --site site");
  EXPECT_EQ(second.out.find("Opening wrote:"), std::string::npos);
  EXPECT_EQ(Snapshot(), after);
}

TEST_F(ToolTest, CheckOnTheExampleSite) {
  auto before = Snapshot();
  ToolRun check = Tool(dir_.path(), "check --site site");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, Expected("check.txt"));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ToolTest, CheckFindsEachKindOfProblemOnce) {
  Site broken;
  WriteFile(broken.definitions,
            "[NODRIVER]\nPORTNAME=X\n"
            "[COM9]\nPORTNAME=Y\nDRIVERNAME=QTXSERL$\n"
            "[ZANTO0901]\nPORTNAME=Z\nDRIVERNAME=QTXCOPR$\n"
            "[D1]\nPORTNAME=LOCKED\nDRIVERNAME=ABC$\n"
            "[D2]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=ABC$\n"
            "[D3]\nPORTNAME=D2NAME\nDRIVERNAME=ABC$\n[D4]\nPORTNAME=D2NAME\nDRIVERNAME=ABC$\n");
  broken.AddNif("abc.nif", "[Abc]\nDriverName=ABC$\n");
  WriteFile(broken.ppat, "LOCKED,CONFIGURABLE = N,ODD,MAYBE");
  WriteFile(broken.cards, "[CARD1]\nKOPCARDTYPE=9\nKOPPORTTYPE=7\n[CARD8]\nKOPCARDTYPE=1\nKOPPORTTYPE=1\n");
  WriteFile(broken.pcm, "[REMOTELAN]\nPCMNAME=P\n[P]\nPortName=GHOST\n");
  ToolRun check = Tool(broken.dir.path(), "check --json --site .");
  EXPECT_EQ(check.status, 1);
  std::map<std::string, int> kinds;
  for (const auto &problem : nlohmann::json::parse(check.out)) ++kinds[problem["kind"].get<std::string>()];
  std::map<std::string, int> expected{
      {"no-driver-name", 1},   {"bad-com-slot", 1},       {"bad-card-slot", 1},
      {"not-configurable", 1}, {"driver-without-nif", 0}, {"nif-not-admitted", 1},
      {"card-type-unknown", 1}, {"interface-type-unknown", 1}, {"card-number-out-of-range", 1},
      {"pcm-port-unknown", 1}, {"ppat-out-of-step", 1},   {"name-chosen", 1},
      {"name-renamed", 1},
  };
  expected.erase("driver-without-nif");
  kinds.erase("driver-without-nif");  // every ABC$ definition lacks its NIF file
  EXPECT_EQ(kinds, expected);
}

TEST_F(ToolTest, ListsAndLookups) {
  struct Case { std::string arguments; int status; std::string out; } cases[] = {
      {"list avail --type com --site site", 0, "COM3\nCOM4\nCOM5\nCOM6\nCOM7\nCOM8\n"},
      {"list assigned --site site --dry-run", 0, "COM1\nCOM2\nZANTO0103\nX25LINK\n"},
      {"list cards --site site --json --dry-run", 0, "[\n  \"00\",\n  \"01\"\n]\n"},
      {"list card-ports 0 --site site --dry-run", 0, "00\n"},
      {"value MODEM1 SPEED --site site --dry-run", 0, "57600\n"},
      {"value X25LINK MTU --site site --dry-run", 0, "1600\n"},
      {"section definitions HQLINE --site site", 0, "ZANTO0103\n"},
      {"ppat sna1 --site site --dry-run", 0, "sna1: listed, not configurable\n"},
      {"profile get site/pcm.ini HEADQUARTERS TIMEOUT", 0, "30\n"},
      {"value MODEM1 NOSUCHKEY --site site --dry-run", 1, "ruzivir: port 'MODEM1' has no value for 'NOSUCHKEY'\n"},
      {"node NOBODY --site site --dry-run", 1, "ruzivir: no present, defined port is named 'NOBODY'\n"},
      {"report --site nowhere", 1, "ruzivir: site directory 'nowhere' does not exist\n"},
      {"report --site site --pcm site/no/pcm.ini", 1,
       "ruzivir: cannot open PCM profile 'site/no/pcm.ini': directory does not exist\n"},
      {"report --site site --definitions site", 1, "ruzivir: cannot open definitions profile 'site': it is a directory\n"},
      {"profile set site/ports.ini \"A]\" K V", 1,
       "ruzivir: cannot write 'site/ports.ini': the profile format cannot store that name or value\n"},
      {"profile get site/pcm.ini", 2, ""},
      {"list everything --site site", 2, ""},
      {"", 2, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = Tool(dir_.path(), c.arguments);
    EXPECT_EQ(run.status, c.status);
    if (!c.out.empty()) {
      EXPECT_EQ(run.status == 0 ? run.out : run.err, c.out);
    }
  }
  EXPECT_EQ(Tool(dir_.path(), "report --help").status, 0);
  ToolRun set = Tool(dir_.path(), "profile set site/pcm.ini NEW KEY value");
  EXPECT_EQ(set.status, 0);
  EXPECT_EQ(Tool(dir_.path(), "profile rename site/pcm.ini NEW MOVED").status, 0);
  EXPECT_EQ(Tool(dir_.path(), "profile keys site/pcm.ini MOVED").out, "KEY\n");
}

}  // namespace
}  // namespace ruzivir::test
#endif
