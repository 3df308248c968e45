// The ruzivir tool, run as a program on the example site and on small sites
// made by each test; as a user other than root where a point is about
// permissions.
#ifdef RUZIVIR_TOOL_PATH
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "test_support.h"

namespace ruzivir::test {
namespace {

namespace fs = std::filesystem;

using ToolRun = ShellRun;

ToolRun Tool(const std::string &directory, const std::string &arguments) {
  return RunShell(directory, "'" RUZIVIR_TOOL_PATH "' " + arguments);
}

// Recorded output is compared byte for byte by the text tests, so a change of wording or column
// width in the tool needs the file under tool/ changed with it.
std::string Expected(const std::string &name) { return ReadFile(std::string(RUZIVIR_TEST_DATA) + "/tool/" + name); }

// The search goes on behind the inserted text, so a replacement that itself contains from is not
// replaced again. from must not be empty: an empty string is found at every position and the loop
// would not end.
void ReplaceAll(std::string *text, const std::string &from, const std::string &to) {
  for (size_t pos = 0; (pos = text->find(from, pos)) != std::string::npos; pos += to.size()) text->replace(pos, from.size(), to);
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The run must have been made with --json, since parse throws on any other text and gtest then
// reports the test as failed. The result is a copy of the array, so callers may loop over it after
// the parsed document is gone.
nlohmann::json Problems(const ToolRun &check) { return nlohmann::json::parse(check.out)["problems"]; }

// getline drops the line feed and yields no extra empty line for a final one: "a\nb\n" and "a\nb"
// both give two lines, and empty text gives none. The size of the result can therefore be used as
// a count of messages.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every message on standard error starts with "ruzivir:".
void ExpectPrefixedErrors(const ToolRun &run) {
  // rfind with position 0 can match at the very start only, which makes it a test for a prefix. A
  // blank line fails it too, while a run without messages passes, so a caller that expects a
  // message has to ask for one separately.
  for (const std::string &line : Lines(run.err)) EXPECT_EQ(line.rfind("ruzivir:", 0), 0u) << line;
}

// A run that fails: its exit status, a message on standard error that says
// why, and with --json, JSON on standard output all the same. A usage error
// is one or two lines on standard error and nothing else, --json or not.
struct ErrorCase {
  // Given without --json, because ExpectErrors runs each case a second time with that option added
  // at the end.
  std::string arguments;
  int status;
  // A part of the expected message; it is looked for anywhere in standard error, so the names and
  // hints around it are free to differ.
  std::string message;
};

// Taking the array by reference lets the compiler deduce its length, so a test passes a plain
// array of cases. Each case runs twice, without and with --json, and both runs must end with the
// same status; a case must therefore fail in a way that its first run does not alter.
template <size_t N>
void ExpectErrors(const std::string &directory, const ErrorCase (&cases)[N]) {
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = Tool(directory, c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_FALSE(run.err.empty());
    ExpectPrefixedErrors(run);
    ToolRun json = Tool(directory, c.arguments + " --json");
    EXPECT_EQ(json.status, c.status);
    // Status 2 is what marks a usage error here, and then even the --json run has to leave
    // standard output empty. For every other status the --json run must print a JSON document:
    // accept checks the syntax without throwing, and it turns down empty output as well.
    if (c.status == 2) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(json.out, "");
      EXPECT_LE(Lines(run.err).size(), 2u) << run.err;
      EXPECT_EQ(Lines(run.err).back().rfind("ruzivir: see '", 0), 0u) << run.err;
    } else {
      EXPECT_TRUE(nlohmann::json::accept(json.out)) << json.out;
    }
  }
}

// gtest builds a new fixture for each test, so each one gets its own directory with a fresh copy
// of the example site under the name "site". Tests may edit, delete or lock files in it without
// touching the source tree or one another.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the recursive option the nif directory inside the site would not be copied. The call
    // throws when copying fails, so a test body does not start on half a site.
    fs::copy(std::string(RUZIVIR_SOURCE_DIR) + "/examples/site", dir_ / "site", fs::copy_options::recursive);
  }
  // Comparing two of these maps shows files that were added, removed or changed, because the key
  // is the path and the value the whole content. Modes, owners and empty directories are not seen,
  // nor is anything in dir_ beside the site; tests that care about those have to ask for them
  // directly.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (auto &entry : fs::recursive_directory_iterator(dir_ / "site"))
      if (entry.is_regular_file()) files[entry.path()] = ReadFile(entry.path());
    return files;
  }
  // The command prefix that runs the tool as an unprivileged user, with a
  // lock directory that user may use; empty (and the reason in *why) when
  // that cannot be arranged.
  std::string Unprivileged(std::string *why) {
    // Without root the test process is itself a user whom file modes restrict, so the tool is run
    // in place and the lock directory comes from the inherited environment.
    if (::geteuid() != 0) return "'" RUZIVIR_TOOL_PATH "'";
    // A trial run with the same options as the real prefix: it fails both when setpriv is not
    // installed and when the process may not change its user, and either way the caller gets the
    // reason instead of a string of failed expectations.
    if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0) {
      *why = "running as root and setpriv cannot switch to user 65534";
      return "";
    }
    // The other user runs a copy inside dir_, so the rights on the build directory do not matter.
    // The modes are set with chmod after mkdir because mkdir's mode is cut down by the umask. The
    // lock directory is made writable for everyone with the sticky bit, and dir_ itself gets 0755
    // so that the other user can pass through it.
    std::string tool = dir_ / "ruzivir";
    fs::copy_file(RUZIVIR_TOOL_PATH, tool);
    ::mkdir((dir_ / "lock").c_str(), 0777);
    ::chmod((dir_ / "lock").c_str(), 01777);
    ::chmod(dir_.path().c_str(), 0755);
    // The capital X adds the search right to directories without making plain files executable.
    // This opens the whole site for reading, so a test that takes rights away has to do so after
    // calling Unprivileged, or they would be given back here.
    std::system(("chmod -R a+rX '" + dir_.path() + "/site'").c_str());
    // The groups are cleared along with the user, since a supplementary group kept from root could
    // still grant access that the tests expect to be denied. The lock directory is set through env
    // inside the prefix, so it applies whatever the calling environment holds.
    return "setpriv --reuid=65534 --regid=65534 --clear-groups env RUZIVIR_LOCK_DIR='" + dir_.path() + "/lock' '" +
           tool + "'";
  }
  TempDir dir_;
};

// GTEST_SKIP returns from the function it stands in, so this belongs directly in the test body and
// not in a helper. It declares why and the named prefix in that scope, which allows one use per
// scope and rules out a variable of the test's own called why. Commands are built by appending a
// blank and the arguments to the prefix.
#define SKIP_UNLESS_UNPRIVILEGED(prefix)                       \
  std::string why;                                             \
  std::string prefix = Unprivileged(&why);                     \
  if (prefix.empty()) {                                        \
    std::printf("skipped: %s\n", why.c_str());                 \
    GTEST_SKIP() << why;                                       \
  }

TEST_F(ToolTest, DryRunReportMatchesAndChangesNothing) {
  auto before = Snapshot();
  ToolRun text = Tool(dir_.path(), "report --dry-run --site site");
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, Expected("report.txt"));
  ToolRun json = Tool(dir_.path(), "report --dry-run --json --site site");
  EXPECT_EQ(json.status, 0);
  // The JSON holds absolute paths, which differ from run to run. The directory is cut off in its
  // canonical form, with symbolic links resolved, and the recorded file has its own fixed
  // directory cut off the same way, so both sides are left with paths such as site/pcm.ini.
  ReplaceAll(&json.out, fs::canonical(dir_.path()).string() + "/", "");
  std::string expected = Expected("report.json");
  ReplaceAll(&expected, "/tmp/tt/", "");
  // Comparing parsed values makes the order of keys and the spacing irrelevant; the text report
  // above is held to the exact bytes instead.
  EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json::parse(expected));
  // These are the entries opening would write to the untouched example site. The same 15 comes
  // back where a write-protected site loses its write-backs, and it becomes 16 once ports.ini is
  // removed, so a change to the example site moves all of these numbers together.
  EXPECT_EQ(nlohmann::json::parse(json.out)["writes"].size(), 15u);
  EXPECT_EQ(Snapshot(), before);
}

// Commands that show run on copies: one line tells how many entries opening
// would write; --dry-run lists them; --write lets opening write and lists
// what it wrote, and a second run has nothing left to write.
TEST_F(ToolTest, ShowingNeverWritesUnlessAskedTo) {
  fs::remove(dir_ / "site/ports.ini");  // opening would make it
  auto before = Snapshot();
  const char *commands[] = {"report", "list avail", "list defined", "node MODEM1", "value MODEM1 SPEED",
                            "ppat COM1", "nif QTXSERL$ com", "section definitions HQLINE"};
  for (const char *command : commands) {
    SCOPED_TRACE(command);
    ToolRun shown = Tool(dir_.path(), std::string(command) + " --site site");
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(Snapshot(), before);
    ExpectPrefixedErrors(shown);
    if (std::string(command).rfind("section", 0) == 0) continue;  // reads one profile, opens no site
    EXPECT_NE(shown.err.find("opening would write 16 entries"), std::string::npos) << shown.err;
    EXPECT_TRUE(Contains(shown.err, "--write lets it"));
    EXPECT_EQ(Lines(shown.err).size(), 2u) << shown.err;  // the missing ports.ini, and the count
    ToolRun dry = Tool(dir_.path(), std::string(command) + " --site site --dry-run");
    // The list of pending writes goes to standard error, so the answer on standard output stays
    // the same with and without --dry-run and a script can read it either way.
    EXPECT_EQ(dry.out, shown.out);
    if (std::string(command) != "report") {
      EXPECT_TRUE(Contains(dry.err, "site/definitions.ini [COM2] PORTNAME: '\"UNSPECIFIED\"' -> '\"COM2\"'")) << dry.err;
    }
    EXPECT_EQ(Snapshot(), before);
  }
  ToolRun written = Tool(dir_.path(), "list avail --type com --site site --write");
  EXPECT_EQ(written.status, 0);
  EXPECT_TRUE(Contains(written.err, "opening wrote 16 entries")) << written.err;
  EXPECT_TRUE(Contains(ReadFile(dir_ / "site/definitions.ini"), "PORTNAME=\"COM2\""));
  EXPECT_TRUE(FileExists(dir_ / "site/ports.ini"));
  // Taken after the writing run: the second run has to leave exactly these bytes, which shows that
  // what opening writes is accepted as settled when it is read back. The second run's standard
  // error is empty because ports.ini now exists and no entry is pending.
  auto after = Snapshot();
  ToolRun again = Tool(dir_.path(), "report --site site --write");
  EXPECT_FALSE(Contains(again.out, "Opening wrote:"));
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(Snapshot(), after);
}

TEST_F(ToolTest, ProfileDryRunShowsTheLinesAndChangesNothing) {
  auto before = Snapshot();
  struct Case {
    std::string arguments, out;
  } cases[] = {
      {"profile set site/pcm.ini HEADQUARTERS TIMEOUT 45", "@@ line 7 @@\n-TIMEOUT=30\n+TIMEOUT=45\n"},
      {"profile remove-section site/pcm.ini BACKUP", "-[BACKUP]\n-PortName=COM2, COM7\n"},
      {"profile rename site/pcm.ini BACKUP SPARE", "-[BACKUP]\n"},
      {"profile copy site/pcm.ini BACKUP SPARE --to site/spare.ini --create", "+++ site/spare.ini (after the change)\n@@ line 1 @@\n+[SPARE]\n+PortName=COM2, COM7\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun dry = Tool(dir_.path(), c.arguments + " --dry-run");
    EXPECT_EQ(dry.status, 0);
    EXPECT_TRUE(Contains(dry.out, c.out)) << dry.out;
    EXPECT_EQ(Snapshot(), before);
  }
  // A change the library cannot open a file for fails the dry run alike.
  for (const char *failing : {"profile set nodir/x.ini A K V --create", "profile set site A K V",
                              "profile copy site/pcm.ini BACKUP SPARE --to nodir/x.ini --create"}) {
    SCOPED_TRACE(failing);
    // The dry run comes first, so it cannot profit from anything the real run leaves behind. In
    // two of the cases the directory nodir does not exist, which --create does not remedy: it
    // makes a file, not the directories above it.
    ToolRun dry = Tool(dir_.path(), std::string(failing) + " --dry-run"), real = Tool(dir_.path(), failing);
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.out, "");
    // Tying status and standard error together demands that the dry run foretells the real failure
    // word for word, not merely that both fail.
    EXPECT_EQ(std::tie(dry.status, dry.err), std::tie(real.status, real.err));
  }
  ToolRun json = Tool(dir_.path(), "profile set site/pcm.ini HEADQUARTERS TIMEOUT 45 --dry-run --json");
  EXPECT_EQ(nlohmann::json::parse(json.out),
            nlohmann::json::parse(R"({"version": 1, "dryRun": true, "changes": [{"file": "site/pcm.ini", "line": 7,
                                     "before": ["TIMEOUT=30"], "after": ["TIMEOUT=45"]}]})"));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(FileExists(dir_ / "site/spare.ini"));
}

// A rename onto a section that is there deletes it, and a copy into one
// overwrites some of its entries: each is refused, saying what would go,
// until --replace lets it.
TEST_F(ToolTest, ProfileRenameAndCopyOntoASectionThereNeedReplace) {
  // A and B share the key k while j is in A alone, which gives each refusal something to name.
  // Copying B onto A overwrites k with 2 and keeps j=3. Renaming B to a matches [A] without regard
  // to case and drops its k and j; the blank line that parted the two sections is then left at the
  // top of the file. Copying A into other.ini meets no common key, so x=9 stays and k and j follow
  // it.
  const std::string profile = "[A]\nk=1\nj=3\n\n[B]\nk=2\n";
  WriteFile(dir_ / "two.ini", profile);
  WriteFile(dir_ / "other.ini", "[B]\nx=9\n");
  struct Case {
    std::string arguments, refusal, after, file;
  } cases[] = {
      {"profile rename two.ini B a", "'two.ini' has a section [a] already, at line 1: the rename would delete it and its entries (k, j)",
       "\n[a]\nk=2\n", "two.ini"},
      {"profile copy two.ini B A", "'two.ini' has a section [A] already, at line 1: the copy would overwrite its entries k and keep j",
       "[A]\nk=2\nj=3\n\n[B]\nk=2\n", "two.ini"},
      {"profile copy two.ini A B --to other.ini", "'other.ini' has a section [B] already, at line 1: the copy would merge into it, keeping its entries x",
       "[B]\nx=9\nk=1\nj=3\n", "other.ini"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    // The dry run is refused with the same status and words, so trying a command out first already
    // shows that it needs --replace.
    for (const char *mode : {"", " --dry-run"}) {
      ToolRun refused = Tool(dir_.path(), c.arguments + mode);
      EXPECT_EQ(refused.status, 3);
      EXPECT_TRUE(Contains(refused.err, c.refusal + "; --replace lets it")) << refused.err;
    }
    EXPECT_EQ(ReadFile(dir_ / "two.ini"), profile);
    EXPECT_EQ(ReadFile(dir_ / "other.ini"), "[B]\nx=9\n");
    ToolRun replaced = Tool(dir_.path(), c.arguments + " --replace");
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(ReadFile(dir_ / c.file), c.after);
    // Both files are put back because each case counts on the starting contents, and a case may
    // change either of them.
    WriteFile(dir_ / "two.ini", profile);
    WriteFile(dir_ / "other.ini", "[B]\nx=9\n");
  }
  // Onto itself neither changes a byte, --replace or not: refused, as a
  // change that leaves the file as it is.
  for (const char *same : {"profile rename two.ini B b --replace", "profile copy two.ini A a", "profile copy two.ini A A --to ./two.ini"}) {
    // Names are compared without regard to case, so B and b are one section, and files by what
    // they are rather than how they are written: ./two.ini is two.ini.
    SCOPED_TRACE(same);
    ToolRun run = Tool(dir_.path(), same);
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Contains(run.err, "name the same section: the ")) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "two.ini"), profile);
  }
}

// The lines shown are the lines the library reads: the byte order mark is no
// part of the first, so a change below it does not show that line as changed.
TEST_F(ToolTest, ProfileDryRunShowsTheLinesAsTheLibraryReadsThem) {
  // The file starts with a UTF-8 byte order mark and ends its lines with CR LF. Neither may show
  // up in the expected output below, which is compared whole.
  WriteFile(dir_ / "bom.ini", "\xEF\xBB\xBF[A]\r\nk=1\r\n[B]\r\nk=2\r\n");
  const std::string head = "--- bom.ini\n+++ bom.ini (after the change)\n";
  struct Case {
    std::string arguments, out;
  } cases[] = {
      {"profile remove-section bom.ini A", head + "@@ line 1 @@\n-[A]\n-k=1\n"},
      {"profile rename bom.ini A C", head + "@@ line 1 @@\n-[A]\n-k=1\n@@ line 5 @@\n+[C]\n+k=1\n"},
      {"profile copy bom.ini B A --replace", head + "@@ line 2 @@\n-k=1\n+k=2\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun dry = Tool(dir_.path(), c.arguments + " --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, c.out);
  }
}

// The page is the one file map writes; --dry-run writes not even that.
TEST_F(ToolTest, MapDryRunWritesNoPage) {
  ToolRun dry = Tool(dir_.path(), "map --html page.html --site site --dry-run --json");
  EXPECT_EQ(dry.status, 0) << dry.err;
  // page.html is written beside the site and not in it, so Snapshot would not notice it and its
  // absence has to be checked by name.
  EXPECT_FALSE(FileExists(dir_ / "page.html"));
  EXPECT_EQ(nlohmann::json::parse(dry.out)["dryRun"], true) << dry.out;
  ToolRun written = Tool(dir_.path(), "map --html page.html --site site");
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(Contains(ReadFile(dir_ / "page.html"), "MODEM1"));
}

// Operations that find nothing to do, and wrong sites, each with its exit
// status and the message that says why; with --json, JSON on standard output.
TEST_F(ToolTest, NothingToDoAndWrongSitesAreErrors) {
  WriteFile(dir_ / "empty.txt", "");
  fs::create_directory(dir_ / "nosite");
  // Status 1 stands for a sound command that finds nothing or cannot open its input, and status 2
  // for an argument that is wrong in itself, such as a site that is no site or a name no section
  // can have. In the last case the shell's printf turns \n into a real line feed, and the double
  // quotes keep the result one argument.
  ErrorCase cases[] = {
      {"profile remove-section site/pcm.ini NOPE", 1, "has no section [NOPE]: nothing to remove"},
      {"profile copy site/pcm.ini NOPE OTHER", 1, "has no section [NOPE]: nothing to copy"},
      {"profile rename site/pcm.ini NOPE OTHER", 1, "has no section [NOPE]: nothing to rename"},
      {"profile get site/pcm.ini HEADQUARTERS NOPE", 1, "has no key 'NOPE'"},
      {"profile keys site/pcm.ini NOPE", 1, "has no section [NOPE]"},
      {"profile set site/new.ini A B C", 1, "--create"},
      {"profile sections site/new.ini", 1, "'site/new.ini' does not exist"},
      {"list card-ports 3 --site site", 1, "card 3 is not configured"},
      {"node NOBODY --site site", 1, "no present, defined port is named 'NOBODY'"},
      {"value MODEM1 NOSUCHKEY --site site", 1, "port 'MODEM1' has no value for 'NOSUCHKEY'"},
      {"report --site nowhere", 2, "site directory 'nowhere' does not exist"},
      {"report --site empty.txt", 2, "site 'empty.txt' is not a directory"},
      {"list avail --site nosite", 2, "'nosite' is not a site: it holds none of definitions.ini"},
      {"report --site site --definitions site", 1, "--definitions: cannot open definitions profile 'site': it is a directory"},
      {"profile set site/ports.ini \"A]\" K V", 2, "SECTION: 'A]' cannot be a section name"},
      {"profile set site/ports.ini A K \"$(printf 'x\\ny')\"", 2, "VALUE: a value cannot hold a line break"},
  };
  ExpectErrors(dir_.path(), cases);
  // This has to follow the cases above, since two of them need site/new.ini to be missing. It also
  // shows that the refused runs without --create did not leave the file behind.
  EXPECT_EQ(Tool(dir_.path(), "profile set site/new.ini A B C --create").status, 0);
  EXPECT_EQ(Tool(dir_.path(), "profile get site/new.ini A B").out, "C\n");
}

TEST_F(ToolTest, APartialSiteNamesWhatItLacks) {
  // The definitions and port profiles stay in place. What is removed here can be missing without
  // stopping a command: each absence is named on standard error and the status is still 0. The nif
  // directory needs remove_all, because remove refuses a directory that is not empty.
  fs::remove(dir_ / "site/cards.ini");
  fs::remove_all(dir_ / "site/nif");
  fs::remove(dir_ / "site/pcm.ini");
  for (const char *command : {"list avail", "node MODEM1", "report", "undefine COM2 --dry-run"}) {
    SCOPED_TRACE(command);
    ToolRun run = Tool(dir_.path(), std::string(command) + " --site site");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Contains(run.err, "card profile 'site/cards.ini' does not exist")) << run.err;
    EXPECT_TRUE(Contains(run.err, "NIF directory 'site/nif' does not exist")) << run.err;
    EXPECT_TRUE(Contains(run.err, "PCM profile 'site/pcm.ini' does not exist")) << run.err;
  }
}

TEST_F(ToolTest, CheckOnTheExampleSite) {
  auto before = Snapshot();
  ToolRun check = Tool(dir_.path(), "check --site site");
  // Status 1 means that there are findings, not that the check went wrong: they are the command's
  // answer, so they go to standard output and standard error stays empty.
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, Expected("check.txt"));
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(Snapshot(), before);
  // A directory as completion gives it, with its slash, names the same files.
  EXPECT_EQ(Tool(dir_.path(), "check --site site/").out, Expected("check.txt"));
}

TEST_F(ToolTest, CheckFindsEachKindOfDiscoveryProblemOnce) {
  Site broken;
  // Each section plants one problem. [NODRIVER] has no DRIVERNAME, COM9 lies past the last slot
  // COM8, and ZANTO0901 asks for card 9 where cards run from 0 to 7. LOCKED is marked N in the
  // PPAT file below, UNSPECIFIED leaves the name to the library, and D3 and D4 claim the same
  // name, so one of them is renamed.
  WriteFile(broken.definitions,
            "[NODRIVER]\nPORTNAME=X\n"
            "[COM9]\nPORTNAME=Y\nDRIVERNAME=QTXSERL$\n"
            "[ZANTO0901]\nPORTNAME=Z\nDRIVERNAME=QTXCOPR$\n"
            "[D1]\nPORTNAME=LOCKED\nDRIVERNAME=ABC$\n"
            "[D2]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=ABC$\n"
            "[D3]\nPORTNAME=D2NAME\nDRIVERNAME=ABC$\n[D4]\nPORTNAME=D2NAME\nDRIVERNAME=ABC$\n");
  broken.AddNif("abc.nif", "[Abc]\nDriverName=ABC$\n");
  WriteFile(broken.ppat, "LOCKED,CONFIGURABLE = N,ODD,MAYBE");
  // CARD1 is a valid number with an unknown card type and an unknown interface type, while CARD8
  // has known types but a number outside 0 to 7, so the findings about types and about the number
  // do not mix.
  WriteFile(broken.cards, "[CARD1]\nKOPCARDTYPE=9\nKOPPORTTYPE=7\n[CARD8]\nKOPCARDTYPE=1\nKOPPORTTYPE=1\n");
  WriteFile(broken.pcm, "[REMOTELAN]\nPCMNAME=P\n[P]\nPortName=GHOST\n");
  WriteFile(broken.ports, "");
  ToolRun check = Tool(broken.dir.path(), "check --json --site .");
  EXPECT_EQ(check.status, 1);
  std::map<std::string, int> kinds;
  for (const auto &problem : Problems(check)) ++kinds[problem["kind"].get<std::string>()];
  kinds.erase("driver-without-nif");  // every ABC$ definition lacks its NIF file
  std::map<std::string, int> expected{
      {"no-driver-name", 1},   {"bad-com-slot", 1},       {"bad-card-slot", 1},
      {"not-configurable", 1}, {"nif-not-admitted", 1},   {"card-type-unknown", 1},
      {"interface-type-unknown", 1}, {"card-number-out-of-range", 1}, {"pcm-port-unknown", 1},
      {"ppat-out-of-step", 1}, {"name-chosen", 1},        {"name-renamed", 1},
  };
  // The whole map is compared, so a kind reported twice or a kind nobody planted fails the test as
  // well. A new kind of finding in the tool may therefore need an entry here.
  EXPECT_EQ(kinds, expected);
}

// What the library reads past: each finding with its file and line.
TEST_F(ToolTest, CheckFindsWhatTheLibraryPassesOverWithFileAndLine) {
  Site site;
  WriteFile(site.definitions,
            "stray text\n"                                   // 1
            "[COM1]\nPORTNAME=A\nDRIVERNAME=QTXSERL$\n"      // 2-4
            "PORTNAME=B\n"                                   // 5
            "no equals sign\n"                               // 6
            "[BROKEN\nKEY=1\n"                               // 7-8
            "[COM12]\nPORTNAME=C\nDRIVERNAME=QTXSERL$\n"     // 9-11
            "[com1]\nPORTNAME=D\n");                         // 12-13
  WriteFile(site.cards, "[CARDX]\nKOPCARDTYPE=0\nKOPPORTTYPE=1\n[CARD0]\nKOPCARDTYPE=0\nKOPPORTTYPE=1\n");
  WriteFile(site.ppat, "ZANTO0001,CONFIGURABLE = Y");
  // A section of an empty name is a section all the same; a carriage return is no blank line.
  WriteFile(site.pcm, "[]\nK=1\nK=2\n\r");
  WriteFile(site.ports, "[ZANTO0000]\nPORTNAME=ZANTO0000\n");
  ToolRun check = Tool(site.dir.path(), "check --json --site .");
  EXPECT_EQ(check.status, 1);
  std::set<std::tuple<std::string, std::string, int>> found;
  // A finding about something that is absent has no line, and its null is stored as 0, which
  // cannot be mistaken for a real line because lines count from 1. The path is cut down to the
  // file name so that the expectations do not depend on how the site was given.
  for (const auto &p : Problems(check))
    found.insert({p["kind"], fs::path(p["file"].get<std::string>()).filename(), p["line"].is_null() ? 0 : p["line"].get<int>()});
  std::tuple<std::string, std::string, int> expected[] = {
      {"text-before-section", "definitions.ini", 1},
      {"duplicate-key", "definitions.ini", 5},
      {"line-without-equals", "definitions.ini", 6},
      {"header-without-bracket", "definitions.ini", 7},
      {"duplicate-section", "definitions.ini", 12},
      {"slot-misread", "definitions.ini", 9},
      {"slot-shared", "definitions.ini", 9},
      {"slot-misread", "cards.ini", 1},
      {"slot-shared", "cards.ini", 4},
      {"card-port-not-in-port-profile", "ports.ini", 0},
      {"duplicate-key", "pcm.ini", 3},
      {"line-without-equals", "pcm.ini", 4},
  };
  // Only the listed findings are asked for; others may be there too, as a site this damaged can
  // lead to more than was planted.
  for (const auto &e : expected) EXPECT_EQ(found.count(e), 1u) << std::get<0>(e) << " " << std::get<1>(e) << ":" << std::get<2>(e);
  EXPECT_EQ(found.count({"text-before-section", "pcm.ini", 2}), 0u);
  EXPECT_TRUE(Contains(check.out, "only the first counts, this one is ignored"));
}

// Opening reads no section of an empty name: it takes no slot and no card.
TEST_F(ToolTest, CheckGivesNoSlotToAnEmptySectionName) {
  Site site;
  // A proper ZANTO0000 here and a proper [CARD0] below stand beside the empty names. An empty name
  // taken for number 0 would collide with them and show up as slot-misread or slot-shared.
  WriteFile(site.definitions, "[ZANTO0000]\nPORTNAME=A\nDRIVERNAME=QTXCOPR$\n[]\nPORTNAME=B\nDRIVERNAME=QTXCOPR$\n");
  WriteFile(site.cards, "[CARD0]\nKOPCARDTYPE=0\nKOPPORTTYPE=1\n[]\nKOPCARDTYPE=0\n");
  WriteFile(site.ppat, "");
  WriteFile(site.pcm, "");
  WriteFile(site.ports, "");
  ToolRun check = Tool(site.dir.path(), "check --json --site .");
  for (const auto &p : Problems(check)) {
    EXPECT_NE(p["kind"], "slot-misread") << p.dump();
    EXPECT_NE(p["kind"], "slot-shared") << p.dump();
  }
}

TEST_F(ToolTest, CheckReportsEveryUnreadableInput) {
  SKIP_UNLESS_UNPRIVILEGED(tool);
  // Mode 0 shuts out the file's owner as well as others, but not root, which is why the tool has
  // to run unprivileged. The modes are taken away after the macro, because preparing the other
  // user opens the site for reading.
  for (const char *name : {"site/ppat", "site/cards.ini", "site/nif/serial.nif"}) ::chmod((dir_ / name).c_str(), 0);
  ToolRun check = RunShell(dir_.path(), tool + " check --json --site site");
  EXPECT_EQ(check.status, 1);
  std::set<std::pair<std::string, std::string>> found;
  for (const auto &p : Problems(check)) found.insert({p["kind"].get<std::string>(), p["file"].get<std::string>()});
  EXPECT_EQ(found.count({"missing-input", "site/ppat"}), 1u) << check.out;
  EXPECT_EQ(found.count({"missing-input", "site/cards.ini"}), 1u);
  EXPECT_EQ(found.count({"nif-unreadable", "site/nif/serial.nif"}), 1u);
  ToolRun ppat = RunShell(dir_.path(), tool + " ppat COM1 --site site");
  EXPECT_TRUE(Contains(ppat.err, "PPAT file 'site/ppat' cannot be read")) << ppat.err;
  // Without its definitions profile opening fails; the other files are still checked.
  ::chmod((dir_ / "site/definitions.ini").c_str(), 0);
  WriteFile(dir_ / "site/pcm.ini", "[P]\nK=1\nK=2\n");
  check = RunShell(dir_.path(), tool + " check --json --site site");
  // The set is used again for the second run. Without clearing it, findings of the first run could
  // satisfy the checks below.
  found.clear();
  for (const auto &p : Problems(check)) found.insert({p["kind"].get<std::string>(), p["file"].get<std::string>()});
  EXPECT_EQ(found.count({"missing-input", "site/definitions.ini"}), 1u) << check.out;
  // The failure to open is charged to the site as a whole, next to the missing-input entry that
  // names the file behind it.
  EXPECT_EQ(found.count({"open-fails", "site"}), 1u);
  EXPECT_EQ(found.count({"duplicate-key", "site/pcm.ini"}), 1u);
}

// Of the six inputs only the three profiles the port object keeps open stop
// the open when they cannot be read; the others are passed over as missing.
TEST_F(ToolTest, AnUnreadableProfileOfTheObjectStopsTheOpenTheOtherInputsArePassedOver) {
  SKIP_UNLESS_UNPRIVILEGED(tool);
  struct Case { const char *input; bool stopsOpening; } cases[] = {
      {"definitions.ini", true}, {"pcm.ini", true}, {"ports.ini", true},
      {"cards.ini", false},      {"ppat", false},   {"nif", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    std::string path = dir_ / ("site/" + std::string(c.input));
    // The mode is put back right after each run, so each case has exactly one unreadable input. A
    // directory needs its search bits again, hence 0755 for nif and 0644 for the files.
    mode_t mode = fs::is_directory(path) ? 0755 : 0644;
    ::chmod(path.c_str(), 0);
    ToolRun run = RunShell(dir_.path(), tool + " list avail --type com --site site");
    ::chmod(path.c_str(), mode);
    if (c.stopsOpening) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(Contains(run.err, "site/" + std::string(c.input) + "' cannot be read: opening fails")) << run.err;
      EXPECT_TRUE(Contains(run.err, "it cannot be read")) << run.err;
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      // COM1 and COM2 are defined in the example site, so the available slots start at COM3. The
      // list is the same without cards, PPAT file or NIF directory.
      EXPECT_EQ(run.out, "COM3\nCOM4\nCOM5\nCOM6\nCOM7\nCOM8\n");
      EXPECT_TRUE(Contains(run.err, "site/" + std::string(c.input) + "' cannot be read: opening goes on without it"))
          << run.err;
    }
  }
}

// A message names the argument that is wrong and gives the system's reason,
// and never a copy the tool made for itself.
TEST_F(ToolTest, MessagesNameTheArgumentAndTheSystemsReason) {
  SKIP_UNLESS_UNPRIVILEGED(tool);
  ::chmod((dir_ / "site/pcm.ini").c_str(), 0);
  const std::string tmp = dir_ / "tmp";
  ::mkdir(tmp.c_str(), 0777);
  ::chmod(tmp.c_str(), 0777);
  const std::string denied = "Permission denied";
  struct Case {
    std::string arguments, says;
  } cases[] = {
      {"list avail --site site", "site 'site': cannot open PCM profile 'site/pcm.ini': it cannot be read: " + denied},
      {"list avail --site site --pcm site/pcm.ini", "--pcm: cannot open PCM profile 'site/pcm.ini': it cannot be read: " + denied},
      {"rename MODEM1 DIALUP --site site --pcm site/pcm.ini", "--pcm: cannot read 'site/pcm.ini': " + denied},
      {"profile set site/pcm.ini A K V --dry-run", "cannot open profile 'site/pcm.ini': it cannot be read: " + denied},
      {"profile get site/pcm.ini A K", "cannot open profile 'site/pcm.ini': it cannot be read: " + denied},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    // The assignment stands before the whole command, so setpriv and env hand it on to the tool.
    // If the tool mentioned a copy it had made, this directory would appear in the message and the
    // loop below would find it.
    ToolRun run = RunShell(dir_.path(), "TMPDIR='" + tmp + "' " + tool + " " + c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    for (const std::string &copy : {tmp, std::string("ruzivir-copy"), std::string(".tmp")})
      EXPECT_FALSE(Contains(run.err, copy)) << run.err;
  }
}

// The lock directory is open to its group only: a user outside it is told
// the group, read from the directory, and how to join it.
TEST_F(ToolTest, AUserOutsideTheLockGroupIsToldHowToJoinIt) {
  SKIP_UNLESS_UNPRIVILEGED(tool);
  // Asked in addition to the macro, which lets a test go on without root: the chown below needs
  // it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the lock directory to a group";
  const std::string lock = dir_ / "grouplock";
  ::mkdir(lock.c_str(), 0750);
  ASSERT_EQ(::chown(lock.c_str(), 0, 0), 0);
  ::chmod(lock.c_str(), 0750);
  // The prefix already names the lock directory that is open to everyone, and this swaps in the
  // restricted one. The closing quote belongs to the pattern, so the match is the end of the value
  // and not some longer path that begins the same way.
  ReplaceAll(&tool, dir_.path() + "/lock'", lock + "'");
  const struct group *group = ::getgrgid(0);
  const struct passwd *user = ::getpwuid(65534);
  // The expected names come from the system's own databases, because user 65534 is called
  // differently on different systems. Where there is no entry the plain number is expected.
  const std::string groupName = group != nullptr ? group->gr_name : "0", userName = user != nullptr ? user->pw_name : "65534";
  auto before = Snapshot();
  for (const char *command : {"list avail --site site --write", "profile set site/pcm.ini A K V", "rename MODEM1 DIALUP --site site",
                              "check --site site"}) {
    SCOPED_TRACE(command);
    ToolRun run = RunShell(dir_.path(), tool + " " + command);
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Contains(run.err, "no port mutex: the lock directory '" + lock + "' cannot be opened: Permission denied"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "only members of the group '" + groupName + "' may use '" + lock + "'")) << run.err;
    EXPECT_TRUE(Contains(run.err, "ask an administrator: adduser " + userName + " " + groupName + ", then log in again"))
        << run.err;
  }
  EXPECT_EQ(Snapshot(), before);
}

// A site the user cannot write: check foresees the lost write-backs, --write
// fails loudly, and profile changes that do not reach the disk fail.
TEST_F(ToolTest, WritesThatCannotReachTheDiskAreErrors) {
  SKIP_UNLESS_UNPRIVILEGED(tool);
  ::chmod((dir_ / "site").c_str(), 0555);
  // The site directory has just lost its write permission. A profile is changed by putting a new
  // file in its place, which needs the right to write in the directory, so the change fails
  // whatever the mode of the file itself.
  auto before = Snapshot();
  ToolRun check = RunShell(dir_.path(), tool + " check --json --site site");
  std::set<std::pair<std::string, std::string>> found;
  for (const auto &p : Problems(check)) found.insert({p["kind"].get<std::string>(), p["file"].get<std::string>()});
  EXPECT_EQ(found.count({"write-fails", "site/definitions.ini"}), 1u) << check.out;
  EXPECT_EQ(found.count({"write-fails", "site/ports.ini"}), 1u);
  ToolRun write = RunShell(dir_.path(), tool + " list avail --site site --write");
  EXPECT_EQ(write.status, 4);
  EXPECT_TRUE(Contains(write.err, "opening could not write 15 entries")) << write.err;
  for (const char *change : {"set site/pcm.ini HEADQUARTERS TIMEOUT 45", "copy site/pcm.ini BACKUP SPARE",
                             "rename site/pcm.ini BACKUP SPARE", "remove-section site/pcm.ini BACKUP"}) {
    SCOPED_TRACE(change);
    ToolRun run = RunShell(dir_.path(), tool + " profile " + change);
    EXPECT_EQ(run.status, 4);
    EXPECT_TRUE(Contains(run.err, "'site/pcm.ini' could not be replaced: Permission denied")) << run.err;
  }
  EXPECT_EQ(Snapshot(), before);
}

// A full file system: a change or a write-back that cannot be written is an
// error, and the file stays as it was.
TEST_F(ToolTest, WritesOnAFullDiskAreErrors) {
  std::string full = dir_ / "full";
  ::mkdir(full.c_str(), 0755);
  // The user is checked first, so mount is not even tried without root. The file system holds 64
  // KiB, which leaves room for the copied site and can be filled quickly.
  if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=64k tmpfs '" + full + "' 2>/dev/null").c_str()) != 0) {
    std::printf("skipped: cannot mount a small file system (needs root)\n");
    GTEST_SKIP() << "cannot mount a small file system";
  }
  // Unmounts when the test body ends, also when it ends early. That happens before the fixture and
  // its temporary directory are destroyed, so the directory no longer has a file system mounted in
  // it by then. The object is created only after the mount has succeeded.
  struct Unmount {
    std::string path;
    ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
  } unmount{full};
  fs::copy(dir_ / "site", full + "/site", fs::copy_options::recursive);
  {
    FILE *filler = std::fopen((full + "/filler").c_str(), "wb");
    std::string block(4096, 'x');
    // fwrite by itself may succeed into stdio's buffer with nothing on disk yet; flushing after
    // each block of 4096 bytes brings the shortage of space to light and ends the loop. The site
    // was copied before this, while there was still room.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  std::string before = ReadFile(full + "/site/pcm.ini");
  for (const char *change : {"copy full/site/pcm.ini BACKUP SPARE", "rename full/site/pcm.ini BACKUP SPARE",
                             "set full/site/pcm.ini HEADQUARTERS TIMEOUT 45"}) {
    SCOPED_TRACE(change);
    ToolRun run = Tool(dir_.path(), std::string("profile ") + change);
    EXPECT_EQ(run.status, 4);
    EXPECT_TRUE(Contains(run.err, "could not be replaced")) << run.err;
    EXPECT_EQ(ReadFile(full + "/site/pcm.ini"), before);
  }
  ToolRun write = Tool(dir_.path(), "list avail --site full/site --write");
  EXPECT_EQ(write.status, 4);
  EXPECT_TRUE(Contains(write.err, "opening could not write")) << write.err;
  // Opening on copies holds them in memory: a full temporary directory changes no answer.
  ToolRun copies = RunShell(dir_.path(), "TMPDIR=full '" RUZIVIR_TOOL_PATH "' list avail --site site");
  // The comparison run uses the ordinary temporary directory. Standard error has to match too, so
  // not even a note about the full one may appear.
  ToolRun plain = Tool(dir_.path(), "list avail --site site");
  EXPECT_EQ(copies.status, 0) << copies.err;
  EXPECT_EQ(copies.out, plain.out);
  EXPECT_EQ(copies.err, plain.err);
}

// The files belong to root, and the site is opened to all so that the other user's write would
// succeed. The replacement file would then belong to that user, and this is what check announces
// before it happens.
TEST_F(ToolTest, CheckTellsOfAnOwnerThatAWriteWouldChange) {
  SKIP_UNLESS_UNPRIVILEGED(tool);
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  ::chmod((dir_ / "site").c_str(), 0777);
  ::chmod((dir_ / "site/definitions.ini").c_str(), 0666);
  ToolRun check = RunShell(dir_.path(), tool + " check --json --site site");
  bool told = false;
  for (const auto &p : Problems(check))
    told = told || (p["kind"] == "owner-changes" && p["file"] == "site/definitions.ini" &&
                    Contains(p["message"], "from user root, group root to user"));
  EXPECT_TRUE(told) << check.out;
}

// Another process holds the port mutex: after a second the tool says so and
// names it; --wait gives up, a tool without it goes on once the lock is free.
TEST_F(ToolTest, WaitingForThePortMutexIsTold) {
  const char *lockDir = std::getenv("RUZIVIR_LOCK_DIR");
  ASSERT_NE(lockDir, nullptr);
  std::string lockFile = std::string(lockDir) + "/ruzivir.SEM32.ACCESSMUTEXPORTOBJ.lock";
  // Opening for reading is enough, as flock does not ask for write access. O_CREAT covers the case
  // that nothing has used the mutex yet.
  int fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // A flock belongs to the open file and not to the process or the path, so the tool, which opens
  // the lock file for itself, is kept waiting although this process started it.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto before = Snapshot();
  // The tool speaks up after one second, so 1.2 seconds is long enough for the waiting message and
  // short enough that it then gives up. Both messages are checked below.
  ToolRun gaveUp = Tool(dir_.path(), "list avail --site site --write --wait 1.2");
  EXPECT_EQ(gaveUp.status, 5);
  std::string holder = "held by process " + std::to_string(::getpid());
  EXPECT_TRUE(Contains(gaveUp.err, "waiting for the port mutex, " + holder)) << gaveUp.err;
  EXPECT_TRUE(Contains(gaveUp.err, "gave up waiting for the port mutex after 1.2 seconds")) << gaveUp.err;
  EXPECT_EQ(gaveUp.out, "");
  // With --wait 0 the tool gives up at once. There is no --write here, so this also shows that
  // opening for a mere listing takes the mutex.
  ToolRun gaveUpJson = Tool(dir_.path(), "list avail --site site --json --wait 0");
  EXPECT_EQ(gaveUpJson.status, 5);
  EXPECT_TRUE(Contains(nlohmann::json::parse(gaveUpJson.out)["error"]["message"].get<std::string>(), "gave up waiting"));
  // A profile change waits like the rest: it is never made beside the holder.
  for (const char *change : {"set site/pcm.ini HEADQUARTERS TIMEOUT 45", "remove-section site/pcm.ini BACKUP"}) {
    SCOPED_TRACE(change);
    ToolRun run = Tool(dir_.path(), std::string("profile ") + change + " --wait 0.5");
    EXPECT_EQ(run.status, 5);
    EXPECT_TRUE(Contains(run.err, "gave up waiting for the port mutex")) << run.err;
  }
  EXPECT_EQ(Snapshot(), before);
  // The lock is let go once the tool has said that it waits: how soon the
  // tool starts waiting is the machine's business, not the tool's.
  const std::string told = dir_ / "waited.err";
  // The thread polls the file that receives the tool's messages and unlocks when the waiting
  // message is there. After 30 seconds it unlocks in any case, so a tool that stays silent leads
  // to failed expectations and not to a test that hangs. The explicit unlock frees the lock even
  // if a child process still holds an inherited descriptor, which closing would not.
  std::thread release([fd, told] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Contains(ReadFile(told), "waiting for the port mutex") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::flock(fd, LOCK_UN);
  });
  // Standard error goes to a file because RunShell hands its output over only after the command
  // has ended, and the thread has to read it while the tool is still waiting.
  ToolRun waited = RunShell(dir_.path(), "{ '" RUZIVIR_TOOL_PATH "' list avail --type com --site site 2>waited.err; }");
  // The thread still uses the descriptor until it has finished, so it is joined before the
  // descriptor is closed.
  release.join();
  ::close(fd);
  waited.err = ReadFile(told);
  EXPECT_EQ(waited.status, 0);
  EXPECT_TRUE(Contains(waited.err, "waiting for the port mutex, " + holder)) << waited.err;
  EXPECT_EQ(waited.out, "COM3\nCOM4\nCOM5\nCOM6\nCOM7\nCOM8\n");
}

// A usage error names what is wrong in the tool's words, in two lines at
// most, and prints nothing on standard output.
TEST_F(ToolTest, UsageErrorsSayWhatIsWrongInTwoLines) {
  ErrorCase cases[] = {
      {"", 2, "no command given"},
      {"rep", 2, "unknown command 'rep'; did you mean 'report'?"},
      {"lst avail", 2, "unknown command 'lst'; did you mean 'list'?"},
      {"un", 2, "did you mean 'undefine' or 'unassign'?"},
      {"help bogus", 2, "unknown command 'bogus'"},
      {"--bogus", 2, "unknown option '--bogus'"},
      {"list avail -jx --site site", 2, "unknown option '-x'"},
      {"list avail --bogus --site site", 2, "--bogus"},
      {"list everything --site site", 2, "list: WHAT: 'everything' is not one of avail, defined,"},
      {"list avail --site site --site site", 2, "list: --site is given 2 times; give it once"},
      {"list avail --wait abc --site site", 2, "list: --wait: 'abc' is not a number 0 or more"},
      {"list avail --wait nan --site site", 2, "list: --wait: 'nan' is not a number 0 or more"},
      {"list card-ports 9 --site site", 2, "list: CARD: '9' is not in the range 0 to 7"},
      {"list avail --type usb --site site", 2, "list: --type: 'usb' is not one of com, card, driver, all"},
      {"report extra --site site", 2, "report: unexpected argument 'extra'"},
      {"ppat COM1 extra more --site site", 2, "ppat: unexpected arguments 'extra' and 'more'"},
      {"assign ISDN1 --site site", 2, "assign: PCM is missing"},
      {"define LINKX --site site", 2, "define: --driver is missing"},
      // An empty value given is no value left out.
      {"define LINKX --driver FRDRV$ --name '' --site site", 2, "port name '' cannot be used"},
      {"define LINKX --driver FRDRV$ --conn-type '' --site site", 2, "--conn-type '' is not read as a CONNTYPE value"},
      {"profile get site/pcm.ini", 2, "takes 2 argument(s)"},
      // Combinations that cannot mean anything.
      {"report --dry-run --write --site site", 2, "--dry-run and --write cannot go together"},
      {"report -q -j --site site", 2, "--quiet and --json cannot go together"},
      {"define LINKX --driver FRDRV$ --write --site site", 2, "--write does not go with define"},
      {"undefine ISDN1 --write --site site", 2, "--write does not go with undefine"},
      {"assign ISDN1 BACKUP --write --site site", 2, "--write does not go with assign"},
      {"unassign MODEM1 --write --site site", 2, "--write does not go with unassign"},
      {"rename MODEM1 DIALUP --write --site site", 2, "--write does not go with rename"},
      {"check --write --site site", 2, "--write does not go with check"},
      {"map --html - --write --site site", 2, "--write does not go with map"},
      {"map --html - --json --site site", 2, "--json does not go with --html -"},
      {"profile sections site/pcm.ini --write", 2, "--write does not go with profile"},
      // A message that quotes a line feed goes on with the prefix.
      {"node \"$(printf 'A\\nB')\" --site site", 1, "no present, defined port is named 'A"},
  };
  auto before = Snapshot();
  ExpectErrors(dir_.path(), cases);
  EXPECT_EQ(Snapshot(), before);
  // A further pass over the cases, looking for phrases that are not the tool's own wording. The
  // positive checks would miss them, since they are content with finding their part somewhere in
  // the message.
  for (const ErrorCase &c : cases) {
    std::string err = Tool(dir_.path(), c.arguments).err;
    for (const char *raw : {"required but received", "not in range", "not expected", "is required", "Value "})
      EXPECT_FALSE(Contains(err, raw)) << c.arguments << ": " << err;
  }
}

// help and --help print to standard output within 80 columns; -j, -n and
// -q are --json, --dry-run and --quiet.
TEST_F(ToolTest, HelpFitsEightyColumnsAndShortFlagsAreTheLongOnes) {
  ToolRun help = Tool(dir_.path(), "help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: ruzivir")) << help.out;
  ToolRun listHelp = Tool(dir_.path(), "help list");
  EXPECT_EQ(listHelp.status, 0);
  EXPECT_EQ(listHelp.out, Tool(dir_.path(), "list --help").out);
  EXPECT_TRUE(Contains(listHelp.out, "--type"));
  ToolRun version = Tool(dir_.path(), "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("ruzivir 1.", 0), 0u) << version.out;
  // The empty name stands for the tool's own help, called without a command.
  for (const char *command : {"", "report", "list", "node", "value", "section", "ppat", "nif", "profile", "check",
                              "define", "undefine", "assign", "unassign", "rename", "map"}) {
    SCOPED_TRACE(command);
    ToolRun run = Tool(dir_.path(), std::string(command) + " --help");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines = Lines(run.out);
    for (const std::string &line : lines) EXPECT_LE(line.size(), 80u) << line;
    // The description above "Usage:" is one paragraph, broken only where the
    // next word does not fit (profile's is a table of its actions).
    for (size_t i = 0; std::string(command) != "profile" && i + 1 < lines.size() && lines[i + 1].rfind("Usage:", 0) != 0; ++i) {
      std::string next;
      std::istringstream(lines[i + 1]) >> next;
      // For a line of 75 characters followed by a word of 5, 75 + 1 + 5 = 81 does not fit and the
      // break is right. With a word of 4 the sum is 80, the word would have fitted, and the test
      // fails.
      EXPECT_GT(lines[i].size() + 1 + next.size(), 80u) << lines[i] << "\n" << lines[i + 1];
    }
    for (const char *option : {"--site", "--json", "--dry-run", "--quiet", "--wait"}) EXPECT_TRUE(Contains(run.out, option));
    // --write is shown only where opening may write.
    bool writes = std::set<std::string>{"", "report", "list", "node", "value", "ppat", "nif"}.count(command) == 1;
    // Equality works both ways: --write has to be in the help of the commands in the set and must
    // be absent from all the others.
    EXPECT_EQ(Contains(run.out, "--write"), writes);
  }
  EXPECT_EQ(Tool(dir_.path(), "list avail -j --site site").out, Tool(dir_.path(), "list avail --json --site site").out);
  ToolRun dry = Tool(dir_.path(), "rename MODEM1 DIALUP -n --site site");
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(Contains(dry.out, "nothing written (--dry-run)")) << dry.out;
  EXPECT_EQ(Tool(dir_.path(), "list avail -q --site site").err, "");
}

// --quiet: on success only what the command exists to print; a change and
// opening's write-backs print nothing, a dry run still shows its lines, and
// errors are said all the same.
TEST_F(ToolTest, QuietSaysOnlyTheAnswerAndTheErrors) {
  fs::remove(dir_ / "site/cards.ini");  // a note on standard error, without --quiet
  ToolRun shown = Tool(dir_.path(), "list avail --type com --site site --quiet");
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "COM3\nCOM4\nCOM5\nCOM6\nCOM7\nCOM8\n");
  EXPECT_EQ(shown.err, "");
  ToolRun dry = Tool(dir_.path(), "rename MODEM1 DIALUP --dry-run --quiet --site site");
  EXPECT_TRUE(Contains(dry.out, "+6: PORTNAME=\"DIALUP\"")) << dry.out;
  // The commands run one after another on the same site, and the files are read back afterwards to
  // show that silence did not mean that nothing was done.
  for (const char *command : {"rename MODEM1 DIALUP", "list avail --write", "profile set site/pcm.ini BACKUP TIMEOUT 9"}) {
    SCOPED_TRACE(command);
    ToolRun run = Tool(dir_.path(), std::string(command) + " --quiet --site site");
    EXPECT_EQ(run.status, 0) << run.err;
    // The listing is what this command exists to print, so --quiet leaves it on standard output
    // even with --write.
    if (std::string(command) != "list avail --write") {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(Contains(ReadFile(dir_ / "site/definitions.ini"), "PORTNAME=\"DIALUP\""));
  EXPECT_TRUE(Contains(ReadFile(dir_ / "site/pcm.ini"), "TIMEOUT=9"));
  ToolRun failed = Tool(dir_.path(), "node NOBODY --quiet --site site");
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(Contains(failed.err, "no present, defined port is named 'NOBODY'")) << failed.err;
}

// The PPAT query says no for a port the file does not list, while the port's
// own flag says configurable: each command names which it tells.
TEST_F(ToolTest, PpatAndReportTellTheQueryAndTheFlagApart) {
  ToolRun ppat = Tool(dir_.path(), "ppat COM8 --site site");
  // Status 1 tells that the port is not listed, not that the answer is no: sna1, which is listed
  // and not configurable, exits with 0 in the test of the readable lookups.
  EXPECT_EQ(ppat.status, 1);
  EXPECT_TRUE(Contains(ppat.out, "COM8: not listed in the PPAT file; the PPAT query answers not configurable")) << ppat.out;
  EXPECT_TRUE(Contains(ppat.out, "does not mark it N")) << ppat.out;
  ToolRun report = Tool(dir_.path(), "report --site site");
  EXPECT_TRUE(Contains(report.out, "  COM8    COM8  -        yes        no       no                  -         yes\n"));
  EXPECT_TRUE(Contains(report.out, "CONFIGURABLE: not marked N in the PPAT file; a port the file does not list is configurable"));
  EXPECT_EQ(nlohmann::json::parse(Tool(dir_.path(), "ppat COM8 --json --site site").out),
            nlohmann::json::parse(R"({"port": "COM8", "listed": false, "configurable": false, "version": 1})"));
}

TEST_F(ToolTest, ReadableListsAndLookups) {
  struct Case {
    std::string arguments, out;
  } cases[] = {
      {"list avail --type com", "COM3\nCOM4\nCOM5\nCOM6\nCOM7\nCOM8\n"},
      {"list assigned", "SLOT       PORT\nCOM1       MODEM1\nCOM2       COM2\nZANTO0103  HQLINE\nFRLINK2    X25LINK\n"},
      {"list cards", "CARD  TYPE             INTERFACE        PORTS\n00    Duoline  card    RS232 interface  0-1\n"
                     "01    Octoline/S card  V.35 interface   0-7\n"},
      {"list card-ports 0", "Available ports of card 0:\nPORT  SLOT\n00    ZANTO0000\n"},
      {"value MODEM1 SPEED", "57600\n"},
      {"value X25LINK MTU", "1600\n"},
      {"nif QTXSERL$ com", "site/nif/serial.nif\n"},
      {"section definitions HQLINE", "ZANTO0103\n"},
      {"ppat sna1", "sna1: listed in the PPAT file; the PPAT query answers not configurable\n"},
      {"profile get site/pcm.ini HEADQUARTERS TIMEOUT", "30\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = Tool(dir_.path(), c.arguments + " --site site");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  ToolRun node = Tool(dir_.path(), "node MODEM1 --json --site site");
  EXPECT_EQ(nlohmann::json::parse(node.out)["nifFile"], "site/nif/serial.nif");
  // Three steps that build on each other: set adds the section NEW to a file that exists, so
  // --create is not needed, rename moves it to MOVED, and keys finds the entry under the new name.
  EXPECT_EQ(Tool(dir_.path(), "profile set site/pcm.ini NEW KEY value").status, 0);
  EXPECT_EQ(Tool(dir_.path(), "profile rename site/pcm.ini NEW MOVED").status, 0);
  EXPECT_EQ(Tool(dir_.path(), "profile keys site/pcm.ini MOVED").out, "KEY\n");
}

// A port, a card and an error are each one object, the same wherever they
// appear: what report says of a port, node, list and an edit's dry run say too.
TEST_F(ToolTest, JsonGivesEachThingOneShape) {
  auto json = [this](const std::string &arguments) { return nlohmann::json::parse(Tool(dir_.path(), arguments + " --json --site site").out); };
  const nlohmann::json report = json("report");
  for (const nlohmann::json &port : report["driverPorts"]) EXPECT_EQ(port["slot"], "driver") << port;
  // A port sits in one of three places in the report, in the COM table, the driver table or the
  // ports of its card, so all are searched. A name found in none gives null.
  auto reported = [&report](const std::string &name) {
    for (const char *table : {"comPorts", "driverPorts"})
      for (const nlohmann::json &port : report[table])
        if (port["name"] == name) return port;
    for (const nlohmann::json &card : report["cards"])
      for (const nlohmann::json &port : card["ports"])
        if (port["name"] == name) return port;
    return nlohmann::json();
  };
  auto listed = [](const nlohmann::json &list, const std::string &name) {
    for (const nlohmann::json &port : list["ports"])
      if (port["name"] == name) return port;
    return nlohmann::json();
  };
  const nlohmann::json defined = json("list defined"), assigned = json("list assigned");
  for (const char *name : {"MODEM1", "HQLINE", "X25LINK"}) {
    SCOPED_TRACE(name);
    nlohmann::json node = json(std::string("node ") + name);
    // The version belongs to the printed document and not to the port, so it is taken off before
    // the two are compared.
    node.erase("version");
    // This comparison also shows that the report does contain the port, because a null would not
    // equal the node's object. The comparisons that follow rest on that.
    EXPECT_EQ(node, reported(name));
    EXPECT_EQ(listed(defined, name), reported(name));
    EXPECT_EQ(listed(assigned, name), reported(name));
    EXPECT_EQ(json(std::string("rename ") + name + " RENAMED --dry-run")["before"], reported(name));
  }
  nlohmann::json cards = report["cards"];
  // The report nests the ports in each card while list cards gives the cards alone, so the nested
  // part is removed and everything else must agree.
  for (nlohmann::json &card : cards) card.erase("ports");
  EXPECT_EQ(json("list cards")["cards"], cards);
  EXPECT_EQ(json("list card-ports 0")["ports"], nlohmann::json::array({reported("ZANTO0000")}));

  // A value is text, whatever it looks like; a missing one is an error.
  WriteFile(dir_ / "site/extra.ini", "[S]\nNUMBER=30\nEMPTY=\n");
  // The expected value is the JSON string "30", which does not equal the number 30. The next line
  // shows that a key with nothing after the equals sign is a value of its own, unlike the missing
  // key NONE in the failures below.
  EXPECT_EQ(json("profile get site/extra.ini S NUMBER")["value"], "30");
  EXPECT_EQ(json("profile get site/extra.ini S EMPTY")["value"], "");
  const std::pair<const char *, int> failures[] = {
      {"profile get site/extra.ini S NONE", 1}, {"value MODEM1 NO_SUCH_KEY", 1}, {"node NOBODY", 1},
      {"section definitions NOBODY", 1},        {"nif NODRV$ driver", 1},        {"undefine MODEM1", 3}};
  for (const auto &[failing, status] : failures) {
    SCOPED_TRACE(failing);
    ToolRun run = Tool(dir_.path(), std::string(failing) + " --json --site site");
    EXPECT_EQ(run.status, status);
    nlohmann::json error = nlohmann::json::parse(run.out);
    EXPECT_EQ(error["version"], 1);
    EXPECT_EQ(error["error"]["status"], status);
    // The message in the JSON has to appear word for word in standard error, so a script and a
    // person are told the same.
    EXPECT_TRUE(Contains(run.err, error["error"]["message"].get<std::string>())) << run.err;
  }
}

TEST_F(ToolTest, JsonReplacesBytesThatAreNotUtf8) {
  Site site;
  WriteFile(site.definitions, "[COM1]\nPORTNAME=BAD\xff\xfe\nDRIVERNAME=QTXSERL$\n");
  for (const char *command : {"list defined --json", "report --json", "profile sections definitions.ini --json",
                              "profile get definitions.ini COM1 PORTNAME --json"}) {
    SCOPED_TRACE(command);
    ToolRun run = Tool(site.dir.path(), std::string(command) + " --site .");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "BAD\xEF\xBF\xBD\xEF\xBF\xBD") || Contains(run.out, "COM1")) << run.out;
    // accept refuses strings that are not valid UTF-8, so printing the two raw bytes of the port
    // name unchanged would fail here.
    EXPECT_TRUE(nlohmann::json::accept(run.out));
  }
  // Each of the two invalid bytes becomes one replacement character, written EF BF BD in UTF-8,
  // and the readable part BAD stays in front of them.
  EXPECT_TRUE(Contains(Tool(site.dir.path(), "list defined --json --site .").out, "BAD\xEF\xBF\xBD\xEF\xBF\xBD"));
}

TEST_F(ToolTest, ManualPageAndCompletionAreInstalled) {
  const char *build = std::getenv("RUZIVIR_TEST_BINARY_DIR");
  if (build == nullptr) GTEST_SKIP() << "RUZIVIR_TEST_BINARY_DIR is not set";
  // Installing into the temporary directory leaves the system alone. Only standard output is
  // thrown away, so the reason for a failed install can still be shown.
  ToolRun install = RunShell(dir_.path(), std::string("cmake --install '") + build + "' --prefix '" + dir_.path() +
                                           "/prefix' --component runtime >/dev/null");
  ASSERT_EQ(install.status, 0) << install.err;
  std::string page = ReadFile(dir_ / "prefix/share/man/man1/ruzivir.1");
  EXPECT_TRUE(Contains(page, ".TH \"ruzivir\" \"1\"")) << page.substr(0, 200);
  EXPECT_TRUE(Contains(page, "--wait"));
  std::string completion = dir_ / "prefix/share/bash-completion/completions/ruzivir";
  // The arrays of the completion interface need bash, so it is started explicitly, and the single
  // quotes leave the expansions to it. COMP_CWORD=2 marks "re" as the word being completed; after
  // profile it is matched against that command's actions, so the top-level command report is not
  // offered.
  ToolRun words = RunShell(dir_.path(), "bash -c 'source \"" + completion +
                                         "\"; COMP_WORDS=(ruzivir profile re); COMP_CWORD=2; _ruzivir; echo ${COMPREPLY[*]}'");
  EXPECT_EQ(words.out, "remove-section rename\n");
}

}  // namespace
}  // namespace ruzivir::test
#endif
