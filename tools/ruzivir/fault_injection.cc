// Only in the tool that tests build (never installed): replaces of chosen
// files fail as on a full disk, so that tests can stop a change midway.
// RUZIVIR_TOOL_FAIL_REPLACE is a comma-separated list of path endings; an
// ending followed by #N fails only the Nth replace of that file.
#ifdef RUZIVIR_TOOL_FAULT_INJECTION
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "file_system.h"

namespace ruzivir::tool {

namespace {

struct FailingReplace {
  std::string ending;
  int onlyCall = 0;  // 0: every call
};

class FailingReplaces : public platform::FileSystemWrapper {
 public:
  explicit FailingReplaces(std::vector<FailingReplace> failing)
      : FileSystemWrapper(platform::DefaultFileSystem()), failing_(std::move(failing)) {}
  int ReplaceFile(const std::string &path, const std::string &bytes, platform::FileStamp *stamp) override {
    int call = ++calls_[path];
    for (const FailingReplace &f : failing_) {
      bool ends = path.size() >= f.ending.size() && path.compare(path.size() - f.ending.size(), f.ending.size(), f.ending) == 0;
      if (ends && (f.onlyCall == 0 || f.onlyCall == call)) return ENOSPC;
    }
    return FileSystemWrapper::ReplaceFile(path, bytes, stamp);
  }

 private:
  std::vector<FailingReplace> failing_;
  std::map<std::string, int> calls_;
};

std::vector<FailingReplace> Parse(const std::string &text) {
  std::vector<FailingReplace> failing;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    size_t hash = item.find('#');
    failing.push_back({item.substr(0, hash), hash == std::string::npos ? 0 : std::atoi(item.c_str() + hash + 1)});
  }
  return failing;
}

const bool kInstalled = [] {
  const char *failing = std::getenv("RUZIVIR_TOOL_FAIL_REPLACE");
  if (failing == nullptr) return false;
  static FailingReplaces fileSystem(Parse(failing));
  platform::SetFileSystemForTesting(&fileSystem);
  return true;
}();

}  // namespace

}  // namespace ruzivir::tool
#endif
