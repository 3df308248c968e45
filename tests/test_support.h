// Fixtures shared by the tests: a private temporary directory per test and
// small helpers to write and read files in it.
#ifndef RUZIVIR_TESTS_TEST_SUPPORT_H
#define RUZIVIR_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ruzivir.h"

namespace ruzivir::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string &path, const std::string &bytes);
std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);

// A site on disk: the six inputs of CFPortOpenObject under fixed names.
struct Site {
  TempDir dir;
  std::string definitions = dir / "definitions.ini";
  std::string nif = dir / "nif";
  std::string ppat = dir / "ppat";
  std::string cards = dir / "cards.ini";
  std::string pcm = dir / "pcm.ini";
  std::string ports = dir / "ports.ini";
  Site();
  void AddNif(const std::string &name, const std::string &bytes) const;
  // Opens the site; fails the test when opening fails.
  CFPortObject *Open() const;
};

// A profile entry (or name list, with its NULs) as the profile library
// reports it; "<missing>" when it does not exist.
std::string QueryProfile(uint32_t hini, const char *section, const char *key);
// The unprivileged user (and group) that tests act as where they run as root.
constexpr uid_t kOtherUser = 65534;
// Why tests that need a second local user cannot run here; empty when they can.
std::string WhyNoSecondUser();
// Runs body in a forked child process, as kOtherUser (its group, plus
// extraGroups) when asOtherUser. True when body returned true; a child that
// hangs is killed after 30 seconds and counts as false.
bool InChildProcess(const std::function<bool()> &body, bool asOtherUser = false,
                    const std::vector<gid_t> &extraGroups = {});

// A child process that holds the port mutex, taken as a process that starts
// takes it (opening the lock file by its name), from the moment the
// constructor returns until Release(), Kill() or, given a time, until that
// time has passed.
class MutexHoldingChild {
 public:
  static constexpr std::chrono::milliseconds kUntilReleased{-1};
  explicit MutexHoldingChild(std::chrono::milliseconds lasting = kUntilReleased);
  ~MutexHoldingChild();  // kills a child still running
  MutexHoldingChild(const MutexHoldingChild &) = delete;
  MutexHoldingChild &operator=(const MutexHoldingChild &) = delete;

  pid_t pid() const { return pid_; }
  // Whether the child has come to the end of its hold: it says so while it
  // still holds the mutex, just before it lets go. Any process may ask.
  bool Finished() const;
  // Lets a hold kept until released end.
  void Release() const;
  void Kill();
  // Waits for the child to exit; true when it held the mutex and exited well.
  bool ExitedWell();

 private:
  TempDir flags_;
  pid_t pid_ = -1;
};

// A shell command run in directory: its exit status, standard output and,
// kept apart, standard error.
struct ShellRun {
  int status;
  std::string out, err;
};
ShellRun RunShell(const std::string &directory, const std::string &command);

// An ESC-separated list written with '|' for ESC, for readable expectations.
std::string Esc(std::string text);
// The other way: a list with '|' for each ESC, for readable output.
std::string Bars(std::string text);
// Takes a malloc'd string and frees it.
std::string Take(char *text);
// Frees a node copy as ruzivir.h tells callers to: each string, then the record.
void FreeNode(CFPortNode *node);

}  // namespace ruzivir::test

#endif
