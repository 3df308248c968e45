// Finding a site's inputs, opening it, and seeing what opening wrote.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "port_mutex_hold.h"
#include "ruzivir_prot.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

void CheckProfile(const std::string &what, const std::string &path) {
  uint32_t hini = ProtOpenProfile(0, path.c_str());
  if (hini < PROT_FIRST_HANDLE)
    throw ToolError{"cannot open " + what + " '" + path + "': " + ProfileErrorText(hini), kNotFound};
  ProtCloseProfile(hini, 0);
}

// A copy cut short (a full temporary directory) would answer for another
// site, so it is an error.
void CopyFileIfPresent(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return;
  std::ofstream out(to, std::ios::binary);
  if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
  out.close();
  if (!out || ReadBytes(to) != ReadBytes(from))
    throw ToolError{"cannot copy '" + from + "' into the temporary directory '" + to + "'", kNotFound};
}

// "site/" as shell completion gives it names "site/ports.ini", not "site//ports.ini".
std::string Join(const std::string &dir, const char *name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool Exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

OpenWrites g_lastOpen;
std::string g_nifDirectory;
bool g_inputWarnings = true;

std::mutex g_tempMutex;
std::set<std::string> g_tempDirs;

}  // namespace

const OpenWrites &LastOpenWrites() { return g_lastOpen; }

std::string NifFileAsGiven(const std::string &path) {
  if (path.empty() || g_nifDirectory.empty()) return path;
  return Join(g_nifDirectory, std::filesystem::path(path).filename().c_str());
}
void SuppressInputWarnings() { g_inputWarnings = false; }

void WarnAboutMissingInputs(const SitePaths &paths) {
  if (!g_inputWarnings) return;
  g_inputWarnings = false;  // once per run
  for (const InputProblem &p : MissingInputs(paths))
    PrintError("site '" + paths.site + "': " + p.what + " '" + p.path + "' " + p.reason + ": " + p.Consequence());
}

std::string MakeTempDir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/ruzivir-copy-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw ToolError{"cannot make a temporary directory", kNotFound};
  std::lock_guard<std::mutex> guard(g_tempMutex);
  g_tempDirs.insert(pattern);
  return pattern;
}

void RemoveTempDir(const std::string &path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  std::lock_guard<std::mutex> guard(g_tempMutex);
  g_tempDirs.erase(path);
}

void RemoveAllTempDirs() {
  std::lock_guard<std::mutex> guard(g_tempMutex);
  for (const std::string &path : g_tempDirs) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  g_tempDirs.clear();
}

bool Readable(const std::string &path) { return ::access(path.c_str(), R_OK) == 0; }

std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<InputProblem> MissingInputs(const SitePaths &paths) {
  struct Input {
    const char *what;
    const std::string &path;
    bool directory, opened;  // opened: one of the profiles whose open failure stops opening
  } inputs[] = {
      {"definitions profile", paths.definitions, false, true}, {"NIF directory", paths.nif, true, false},
      {"PPAT file", paths.ppat, false, false},                 {"card profile", paths.cards, false, false},
      {"PCM profile", paths.pcm, false, true},                 {"port profile", paths.ports, false, true},
  };
  std::vector<InputProblem> problems;
  for (const Input &input : inputs) {
    struct stat st;
    std::string reason;
    if (::stat(input.path.c_str(), &st) != 0) {
      reason = "does not exist";
    } else if (input.directory != S_ISDIR(st.st_mode)) {
      reason = input.directory ? "is not a directory" : "is a directory";
    } else if (input.directory) {
      DIR *dir = ::opendir(input.path.c_str());
      if (dir == nullptr) reason = "cannot be read";
      else ::closedir(dir);
    } else if (!Readable(input.path)) {
      reason = "cannot be read";
    }
    if (!reason.empty()) problems.push_back({input.what, input.path, reason, input.opened && reason != "does not exist"});
  }
  return problems;
}

SitePaths GlobalOptions::Resolve() const {
  SitePaths paths;
  paths.site = site;
  if (paths.site.empty()) {
    const char *env = std::getenv("RUZIVIR_SITE");
    paths.site = env != nullptr && env[0] != '\0' ? env : ".";
  }
  struct stat st;
  if (::stat(paths.site.c_str(), &st) != 0) throw ToolError{"site directory '" + paths.site + "' does not exist", kUsage};
  if (!S_ISDIR(st.st_mode)) throw ToolError{"site '" + paths.site + "' is not a directory", kUsage};
  paths.definitions = definitions.empty() ? Join(paths.site, "definitions.ini") : definitions;
  paths.nif = nif.empty() ? Join(paths.site, "nif") : nif;
  paths.ppat = ppat.empty() ? Join(paths.site, "ppat") : ppat;
  paths.cards = cards.empty() ? Join(paths.site, "cards.ini") : cards;
  paths.pcm = pcm.empty() ? Join(paths.site, "pcm.ini") : pcm;
  paths.ports = ports.empty() ? Join(paths.site, "ports.ini") : ports;
  bool any = false;
  for (const std::string *path : {&paths.definitions, &paths.nif, &paths.ppat, &paths.cards, &paths.pcm, &paths.ports})
    any = any || Exists(*path);
  if (!any)
    throw ToolError{"'" + paths.site + "' is not a site: it holds none of definitions.ini, nif/, ppat, cards.ini, " +
                        "pcm.ini and ports.ini (give --site DIRECTORY or set RUZIVIR_SITE)",
                    kUsage};
  return paths;
}

OpenedSite::OpenedSite(const SitePaths &paths, bool onCopies, const SitePaths *realPaths) : paths_(paths) {
  const SitePaths &real = realPaths != nullptr ? *realPaths : paths;
  g_nifDirectory = real.nif;
  WarnAboutMissingInputs(real);
  CheckProfile("definitions profile", paths.definitions);
  CheckProfile("PCM profile", paths.pcm);
  CheckProfile("port profile", paths.ports);
  std::string definitions = paths.definitions, pcm = paths.pcm, ports = paths.ports;
  if (onCopies) {
    // Opening writes only the definitions and port profiles; it runs on copies.
    tempDir_ = MakeTempDir();
    definitions = tempDir_ + "/definitions.ini";
    ports = tempDir_ + "/ports.ini";
    pcm = tempDir_ + "/pcm.ini";
    // Roles that name one file share one copy, as they share the file.
    auto same = [](const std::string &a, const std::string &b) {
      std::error_code ignored;
      return std::filesystem::equivalent(a, b, ignored);
    };
    if (same(paths.ports, paths.definitions)) ports = definitions;
    if (same(paths.pcm, paths.definitions)) pcm = definitions;
    else if (same(paths.pcm, paths.ports)) pcm = ports;
    CopyFileIfPresent(paths.definitions, definitions);
    if (ports != definitions) CopyFileIfPresent(paths.ports, ports);
    if (pcm != definitions && pcm != ports) CopyFileIfPresent(paths.pcm, pcm);
  }
  inspect::SiteFiles site{definitions, paths.nif, paths.ppat, paths.cards, pcm, ports};
  inspect::OpeningReport report;
  uint32_t rc = inspect::OpenListening(&object_, site, &report);
  if (rc != 0) {
    if (!tempDir_.empty()) RemoveTempDir(tempDir_);
    throw ToolError{"cannot open the site '" + real.site + "': " + ProfileErrorText(rc), kNotFound};
  }
  view_ = inspect::Inspect(object_);
  // The copies go by the names of the files they are copies of.
  auto realName = [&](const std::string &file) {
    if (file == definitions) return real.definitions;
    if (file == ports) return real.ports;
    if (file == pcm) return real.pcm;
    if (file == paths.cards) return real.cards;
    if (file == paths.ppat) return real.ppat;
    return file;
  };
  for (inspect::PlacedFinding &placed : report.findings) {
    placed.place.file = realName(placed.place.file);
    findings_.push_back(std::move(placed));
  }
  OpenWrites open{{}, {}, true, onCopies};
  for (const inspect::Write &w : report.writes) {
    ProfileWrite write{realName(w.file), w.section, w.key, w.oldValue, w.newValue, w.existed};
    (w.Written() ? open.writes : open.failed).push_back(write);
  }
  writes_ = open.writes;
  g_lastOpen = std::move(open);
}

OpenedSite::~OpenedSite() {
  if (object_ != nullptr) CFPortCloseObject(object_, 0);
  if (!tempDir_.empty()) RemoveTempDir(tempDir_);
}

std::string ProfileErrorText(uint32_t code) {
  switch (code) {
    case PROT_ERROR_INVALID_NAME: return "no file name given";
    case PROT_ERROR_DIRECTORY_MISSING: return "directory does not exist";
    case PROT_ERROR_IS_DIRECTORY: return "it is a directory";
    case PROT_ERROR_NOT_READABLE: return "it cannot be read";
    case PROT_ERROR_NOT_REGULAR: return "it is not a regular file";
    case PROT_ERROR_NO_MEMORY: return "out of memory";
    case PROT_ERROR_REFUSED: return "the profile format cannot store that name or value";
    case PROT_ERROR_WRITE_FAILED: return "the file could not be replaced";
    case CFPORT_ERROR_PORT_MUTEX: return "no port mutex, so nothing is opened: " + PortMutexProblem();
    default: return "error " + std::to_string(code);
  }
}

}  // namespace ruzivir::tool
