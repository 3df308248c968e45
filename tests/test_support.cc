/*
 * Gives the tests their temporary files, child processes and small conversions, and gives each
 * test process a lock directory of its own. Children are made with fork and report only through
 * exit codes and files, because their memory is separate from the parent's. A child that holds the
 * port mutex signals each stage by creating a flag file, which the other side polls for. Strings
 * and nodes handed out by the library are heap blocks that the helpers here free.
 */
#include "test_support.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "port_mutex_hold.h"
#include "ruzivir_prot.h"

namespace ruzivir::test {

namespace {

// Every test process locks in a directory of its own, so that parallel runs
// never share the port mutex with anything else on the machine.
class PrivateLockDirectory : public ::testing::Environment {
 public:
  // Runs before the first test, so the variable is set before a test body can take the mutex, and
  // forked children inherit it. The pattern is a writable array because mkdtemp fills in its last
  // six characters.
  void SetUp() override {
    char pattern[] = "/tmp/ruzivir-lock-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    ::setenv("RUZIVIR_LOCK_DIR", directory_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

 private:
  std::string directory_;
};

// The variable exists only so that the registration runs before main. GoogleTest owns the
// environment and deletes it.
const auto *const kLockDirectory = ::testing::AddGlobalTestEnvironment(new PrivateLockDirectory);

}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/ruzivir-test-XXXXXX";
  path_ = ::mkdtemp(pattern);
}

// A test may have taken away the owner's permissions on the directory, which would stop the
// removal, so they are added back first. Errors go into a code because a destructor must not
// throw.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// Truncates an existing file and so keeps its inode. Binary mode and the string's own length let
// NUL bytes through unchanged.
void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Follows links, so a link to nowhere counts as absent.
bool FileExists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Only the NIF directory is created. The profiles don't exist until a test writes them.
Site::Site() { ::mkdir(nif.c_str(), 0755); }

void Site::AddNif(const std::string &name, const std::string &bytes) const { WriteFile(nif + "/" + name, bytes); }

CFPortObject *Site::Open() const {
  CFPortObject *object = nullptr;
  uint32_t rc = CFPortOpenObject(&object, definitions.c_str(), nif.c_str(), 0, ppat.c_str(), cards.c_str(),
                                 pcm.c_str(), ports.c_str());
  EXPECT_EQ(rc, 0u);
  return object;
}

std::string QueryProfile(uint32_t hini, const char *section, const char *key) {
  uint32_t size = 0;
  if (ProtQueryProfileSize(hini, section, key, &size) == 0) return "<missing>";
  std::string buffer(size + 1, '\0');
  ProtQueryProfileString(hini, section, key, nullptr, buffer.data(), size);
  // With both names given, the result is one value and ends at its first NUL. With either one null
  // it is a list with NULs between the names, so the full size is kept.
  if (section != nullptr && key != nullptr) buffer.resize(std::strlen(buffer.c_str()));
  else buffer.resize(size);
  return buffer;
}

std::string WhyNoSecondUser() {
  return ::geteuid() == 0 ? "" : "a second local user needs root to switch to it";
}

bool InChildProcess(const std::function<bool()> &body, bool asOtherUser, const std::vector<gid_t> &extraGroups) {
  pid_t child = ::fork();
  if (child == 0) {
    ::alarm(30);
    // Groups and group id change before the user id, because a process that has given up root may
    // no longer change them.
    if (asOtherUser) {
      // What setpriv --reuid --regid --groups does, without leaving the test.
      if (::setgroups(extraGroups.size(), extraGroups.data()) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
          ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
        ::_exit(2);
    }
    bool ok = false;
    // An exception must not escape into the forked copy of the test runner. It leaves ok false and
    // so becomes exit code 1.
    try {
      ok = body();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Returns once the child has reported that it holds the mutex, so the caller can rely on
// contention from its next line on.
MutexHoldingChild::MutexHoldingChild(std::chrono::milliseconds lasting) {
  const std::string holding = flags_ / "holding", finished = flags_ / "finished", release = flags_ / "release";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::alarm(60);
    {
      PortMutexHold hold;
      if (!hold.held()) ::_exit(3);
      WriteFile(holding, "");
      auto until = std::chrono::steady_clock::now() + lasting;
      while (lasting == kUntilReleased ? !FileExists(release) : std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Written while the hold is still in scope, so whoever gets the mutex after a normal release
      // will find the flag. A child that was killed earlier never writes it.
      WriteFile(finished, "");
    }
    ::_exit(0);
  }
  int status = 0;
  while (pid_ > 0 && !FileExists(holding)) {
    // Notices a child that ended before raising its flag, which would otherwise be waited for
    // without end. It has been reaped here, so pid_ is cleared to keep Kill from signalling a
    // number that may be reused.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ADD_FAILURE() << "the child could not hold the port mutex";
      pid_ = -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

MutexHoldingChild::~MutexHoldingChild() { Kill(); }

bool MutexHoldingChild::Finished() const { return FileExists(flags_ / "finished"); }

void MutexHoldingChild::Release() const { WriteFile(flags_ / "release", ""); }

void MutexHoldingChild::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool MutexHoldingChild::ExitedWell() {
  int status = 0;
  // The test of pid_ comes first because waitpid with -1 would wait for any child. A child held
  // until released needs Release before this call, or its alarm ends it and the result is false.
  bool well = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  pid_ = -1;
  return well;
}

ShellRun RunShell(const std::string &directory, const std::string &command) {
  // popen passes on only standard output, so errors go through a file that is read and deleted
  // after the command ends.
  std::string errors = directory + "/.stderr";
  std::string line = "cd '" + directory + "' && " + command + " 2>'" + errors + "'";
  FILE *pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  int status = ::pclose(pipe);
  std::string err = ReadFile(errors);
  std::remove(errors.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

// Lets tests write the escape-character separator as a bar: "A|B" becomes A, 0x1B, B.
std::string Esc(std::string text) {
  for (char &c : text)
    if (c == '|') c = '\x1b';
  return text;
}

std::string Bars(std::string text) {
  for (char &c : text)
    if (c == '\x1b') c = '|';
  return text;
}

// Takes ownership of the block. A null pointer becomes "<null>", which keeps it distinct from an
// empty string.
std::string Take(char *text) {
  std::string copy = text != nullptr ? text : "<null>";
  std::free(text);
  return copy;
}

void FreeNode(CFPortNode *node) {
  if (node == nullptr) return;
  std::free(node->portName);
  std::free(node->sectionName);
  std::free(node->pcmName);
  std::free(node);
}

}  // namespace ruzivir::test
