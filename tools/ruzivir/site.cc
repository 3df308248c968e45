// Finding a site's inputs, opening it, and seeing what opening wrote.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "file_system.h"
#include "memory_file_system.h"
#include "port_mutex_hold.h"
#include "ruzivir_prot.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

// Opens the profile through the library and closes it at once, so that the library's own rules
// decide whether it can be read. A return value below PROT_FIRST_HANDLE is an error code and no
// handle, so there is nothing to close then.
void CheckProfile(const SitePaths &paths, const std::string &what, const std::string &path) {
  uint32_t hini = ProtOpenProfile(0, path.c_str());
  if (hini < PROT_FIRST_HANDLE)
    throw ToolError{paths.ArgumentOf(path) + ": cannot open " + what + " '" + path + "': " + ProfileReadFailure(path, hini),
                    kNotFound};
  ProtCloseProfile(hini, 0);
}

// "site/" as shell completion gives it names "site/ports.ini", not "site//ports.ini".
std::string Join(const std::string &dir, const char *name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Any failure of stat counts as absent, so a link that leads nowhere does too.
bool Exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// One for the whole run: the profile library remembers what it read in it,
// and a second one would give the same stamps to other bytes. Each site
// opened on copies puts every profile an edit gives, which are all that
// opening writes, so what an earlier open wrote never reaches a later one.
platform::MemoryFileSystem &Copies() {
  // Made at the first call, over the file system in use at that moment. OpenedSite therefore calls
  // this before it switches file systems, or the copies would not lie over the real one.
  static platform::MemoryFileSystem copies(platform::CurrentFileSystem());
  return copies;
}

// What the last open that succeeded wrote or failed to write; an open that throws leaves the
// earlier record in place.
OpenWrites g_lastOpen;
std::string g_nifDirectory;
bool g_inputWarnings = true;

std::mutex g_tempMutex;
std::set<std::string> g_tempDirs;

}  // namespace

const OpenWrites &LastOpenWrites() { return g_lastOpen; }

// Keeps only the file name and puts the NIF directory in front as the user gave it:
// "/data/nif/a.nif" with the directory "site/nif" becomes "site/nif/a.nif". Until a site is opened
// the path comes back unchanged.
std::string NifFileAsGiven(const std::string &path) {
  if (path.empty() || g_nifDirectory.empty()) return path;
  return Join(g_nifDirectory, std::filesystem::path(path).filename().c_str());
}
void SuppressInputWarnings() { g_inputWarnings = false; }

void WarnAboutMissingInputs(const SitePaths &paths) {
  if (!g_inputWarnings) return;
  g_inputWarnings = false;  // once per run
  for (const InputProblem &p : MissingInputs(paths))
    PrintNote(paths.ArgumentOf(p.path) + ": " + p.what + " '" + p.path + "' " + p.reason + ": " + p.Consequence());
}

std::string MakeTempDir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/ruzivir-copy-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so from here on pattern holds the name of the directory
  // made.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw ToolError{std::string("cannot make a temporary directory for the copies: ") + std::strerror(errno), kWriteFailed};
  std::lock_guard<std::mutex> guard(g_tempMutex);
  g_tempDirs.insert(pattern);
  return pattern;
}

// A failure to remove the directory is ignored and its name is dropped all the same, so
// RemoveAllTempDirs will not try it again.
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

// A file that cannot be opened gives an empty string, just as an empty file does. A caller that
// must tell the two apart has to ask Readable or stat first.
std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Gives at most one reason for each input, tested in turn: it exists, it is of the right kind, it
// can be read. An input that passes all three is left out.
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
    // A profile that does not exist is not marked as stopping the opening, but one that is a
    // directory or cannot be read is. The NIF directory, the PPAT file and the card profile are
    // not marked in any case.
    if (!reason.empty()) problems.push_back({input.what, input.path, reason, input.opened && reason != "does not exist"});
  }
  return problems;
}

// The site is the option, else RUZIVIR_SITE, else the current directory, and an empty variable
// counts as unset. Each path given by an option is taken as it stands and does not go below the
// site: with site "." and --pcm x.ini the PCM profile is "x.ini" and the port profile
// "./ports.ini".
SitePaths GlobalOptions::Resolve() const {
  SitePaths paths;
  paths.site = site;
  if (paths.site.empty()) {
    const char *env = std::getenv("RUZIVIR_SITE");
    paths.site = env != nullptr && env[0] != '\0' ? env : ".";
  }
  struct stat st;
  // The site directory must exist even when all six paths are given by options.
  if (::stat(paths.site.c_str(), &st) != 0) throw ToolError{"site directory '" + paths.site + "' does not exist", kUsage};
  if (!S_ISDIR(st.st_mode)) throw ToolError{"site '" + paths.site + "' is not a directory", kUsage};
  paths.definitions = definitions.empty() ? Join(paths.site, "definitions.ini") : definitions;
  paths.nif = nif.empty() ? Join(paths.site, "nif") : nif;
  paths.ppat = ppat.empty() ? Join(paths.site, "ppat") : ppat;
  paths.cards = cards.empty() ? Join(paths.site, "cards.ini") : cards;
  paths.pcm = pcm.empty() ? Join(paths.site, "pcm.ini") : pcm;
  paths.ports = ports.empty() ? Join(paths.site, "ports.ini") : ports;
  for (const auto &[option, path] : {std::pair<const char *, const std::string *>{"--definitions", &definitions},
                                     {"--nif", &nif}, {"--ppat", &ppat}, {"--cards", &cards}, {"--pcm", &pcm},
                                     {"--ports", &ports}})
    if (!path->empty()) paths.given.emplace_back(option, *path);
  // One existing input is enough, and a path given by an option counts too. MissingInputs tells of
  // the others.
  bool any = false;
  for (const std::string *path : {&paths.definitions, &paths.nif, &paths.ppat, &paths.cards, &paths.pcm, &paths.ports})
    any = any || Exists(*path);
  if (!any)
    throw ToolError{"'" + paths.site + "' is not a site: it holds none of definitions.ini, nif/, ppat, cards.ini, " +
                        "pcm.ini and ports.ini (give --site DIRECTORY or set RUZIVIR_SITE)",
                    kUsage};
  return paths;
}

OpenedSite::OpenedSite(const SitePaths &paths, bool onCopies, const std::vector<EditedFile> &edited)
    : paths_(paths), onCopies_(onCopies) {
  g_nifDirectory = paths.nif;
  WarnAboutMissingInputs(paths);
  if (onCopies) {
    // Every write of opening stays in memory, over the site as it is on
    // disk; files changed by an edit not yet made are held there too.
    platform::MemoryFileSystem &copies = Copies();
    // The files are put in place before the switch. If one is refused, previous_ is not yet set
    // and the file system in use is still the old one, so there is nothing to undo.
    for (const EditedFile &file : edited)
      if (!copies.PutFile(file.path, file.bytes))
        throw ToolError{"cannot hold the changed '" + file.path + "' in memory", kNotFound};
    previous_ = &platform::CurrentFileSystem();
    platform::SetFileSystemForTesting(&copies);
  }
  // An exception that leaves a constructor runs no destructor, so the overlay must be taken off
  // here. Otherwise the rest of the run would read and write the copies in place of the disk.
  try {
    Open();
  } catch (...) {
    ReleaseOverlay();
    throw;
  }
}

void OpenedSite::Open() {
  // Each profile is tried alone first, so that the message can name the file and the option it
  // came from; the code that OpenListening returns stands for the whole site.
  CheckProfile(paths_, "definitions profile", paths_.definitions);
  CheckProfile(paths_, "PCM profile", paths_.pcm);
  CheckProfile(paths_, "port profile", paths_.ports);
  inspect::SiteFiles site{paths_.definitions, paths_.nif, paths_.ppat, paths_.cards, paths_.pcm, paths_.ports};
  inspect::OpeningReport report;
  uint32_t rc = inspect::OpenListening(&object_, site, &report);
  if (rc != 0)
    throw ToolError{"cannot open the site '" + paths_.site + "': " +
                        (rc == CFPORT_ERROR_PORT_MUTEX ? NoPortMutexText() : ProfileErrorText(rc)),
                    ProfileErrorStatus(rc)};
  view_ = inspect::Inspect(object_, inspect::Places::kLeftOut);  // the tool shows no node's line
  findings_ = std::move(report.findings);
  OpenWrites open{{}, {}, true, onCopies()};
  // Writes that took effect and writes that failed go into separate lists. LastOpenWrites tells
  // both, while the site itself keeps only those that took effect.
  for (const inspect::Write &w : report.writes) {
    ProfileWrite write{w.file, w.section, w.key, w.oldValue, w.newValue, w.existed};
    (w.Written() ? open.writes : open.failed).push_back(write);
  }
  // Must come before the move below, which leaves open.writes without its contents.
  writes_ = open.writes;
  g_lastOpen = std::move(open);
}

// Can be called more than once: the first call clears previous_, and later ones do nothing.
// CopiedSite relies on this, as it calls it early and the destructor calls it again. A site opened
// without copies has nothing to release.
void OpenedSite::ReleaseOverlay() {
  if (previous_ == nullptr) return;
  platform::SetFileSystemForTesting(previous_);
  previous_ = nullptr;
}

// Where the overlay is still in place, the object is closed before it is taken off, so that
// closing works on the same file system as opening did.
OpenedSite::~OpenedSite() {
  if (object_ != nullptr) CFPortCloseObject(object_, 0);
  ReleaseOverlay();
}

// Paths are compared as text, so pass the path exactly as Resolve stored it. If two options name
// the same path, the first in Resolve's order is told; a path that no option gave is told by its
// site.
std::string SitePaths::ArgumentOf(const std::string &path) const {
  for (const auto &[option, named] : given)
    if (named == path) return option;
  return "site '" + site + "'";
}

std::string ProfileReadFailure(const std::string &path, uint32_t code) {
  std::string text = ProfileErrorText(code);
  if (code != PROT_ERROR_NOT_READABLE) return text;
  // The library's code does not say why the file cannot be read, so it is opened again just to get
  // errno, which may add for example ": Permission denied". If it opens this time, there is no
  // reason to add.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return text;
  }
  return text + ": " + std::strerror(errno);
}

// The exit status for a library code. Codes without a case of their own end as kNotFound, among
// them a missing directory and lack of memory.
int ProfileErrorStatus(uint32_t code) {
  switch (code) {
    case PROT_ERROR_REFUSED:
    case CFPORT_ERROR_PORT_MUTEX: return kRefused;
    case PROT_ERROR_WRITE_FAILED: return kWriteFailed;
    default: return kNotFound;
  }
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
    case CFPORT_ERROR_PORT_MUTEX: return NoPortMutexText();
    default: return "error " + std::to_string(code);
  }
}

}  // namespace ruzivir::tool
