// Finding a site's inputs, opening it, and seeing what opening wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "object/open_site.h"
#include "object/port_mutex.h"
#include "ruzivir_prot.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

// Entries of a profile in file order: (section, key) -> value.
using Snapshot = std::vector<std::pair<std::pair<std::string, std::string>, std::string>>;

std::vector<std::string> Names(uint32_t hini, const char *section) {
  uint32_t size = 0;
  std::vector<std::string> names;
  if (ProtQueryProfileSize(hini, section, nullptr, &size) == 0) return names;
  std::string list(size + 1, '\0');
  ProtQueryProfileString(hini, section, nullptr, nullptr, list.data(), size);
  for (size_t pos = 0; pos < size;) {
    std::string name(list.c_str() + pos);
    pos += name.size() + 1;
    names.push_back(name);
  }
  return names;
}

std::string RawValue(uint32_t hini, const std::string &section, const std::string &key) {
  uint32_t size = 0;
  ProtQueryProfileSize(hini, section.c_str(), key.c_str(), &size);
  std::string value(size + 1, '\0');
  ProtQueryProfileString(hini, section.c_str(), key.c_str(), nullptr, value.data(), size + 1);
  return value.c_str();
}

Snapshot TakeSnapshot(const std::string &path) {
  Snapshot entries;
  uint32_t hini = ProtOpenProfile(0, path.c_str());
  if (hini < PROT_FIRST_HANDLE) return entries;
  for (const std::string &section : Names(hini, nullptr))
    for (const std::string &key : Names(hini, section.c_str()))
      entries.push_back({{section, key}, RawValue(hini, section, key)});
  ProtCloseProfile(hini, 0);
  return entries;
}

void Diff(const std::string &file, const Snapshot &before, const Snapshot &after, std::vector<ProfileWrite> *writes) {
  std::map<std::pair<std::string, std::string>, std::string> old;
  for (const auto &[where, value] : before) old.emplace(where, value);
  for (const auto &[where, value] : after) {
    auto it = old.find(where);
    if (it != old.end() && it->second == value) continue;
    ProfileWrite write{file, where.first, where.second, it == old.end() ? "" : it->second, value, it != old.end()};
    writes->push_back(write);
  }
}

void CheckProfile(const std::string &what, const std::string &path) {
  uint32_t hini = ProtOpenProfile(0, path.c_str());
  if (hini < PROT_FIRST_HANDLE)
    throw ToolError{"cannot open " + what + " '" + path + "': " + ProfileErrorText(hini), kNotFound};
  ProtCloseProfile(hini, 0);
}

void CopyFileIfPresent(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return;
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

std::string Join(const std::string &dir, const char *name) { return dir.empty() ? name : dir + "/" + name; }

std::vector<ProfileWrite> g_lastOpenWrites;

}  // namespace

const std::vector<ProfileWrite> &LastOpenWrites() { return g_lastOpenWrites; }

SitePaths GlobalOptions::Resolve() const {
  SitePaths paths;
  paths.site = site;
  if (paths.site.empty()) {
    const char *env = std::getenv("RUZIVIR_SITE");
    paths.site = env != nullptr && env[0] != '\0' ? env : ".";
  }
  struct stat st;
  if (::stat(paths.site.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw ToolError{"site directory '" + paths.site + "' does not exist", kNotFound};
  paths.definitions = definitions.empty() ? Join(paths.site, "definitions.ini") : definitions;
  paths.nif = nif.empty() ? Join(paths.site, "nif") : nif;
  paths.ppat = ppat.empty() ? Join(paths.site, "ppat") : ppat;
  paths.cards = cards.empty() ? Join(paths.site, "cards.ini") : cards;
  paths.pcm = pcm.empty() ? Join(paths.site, "pcm.ini") : pcm;
  paths.ports = ports.empty() ? Join(paths.site, "ports.ini") : ports;
  return paths;
}

OpenedSite::OpenedSite(const SitePaths &paths, bool dryRun, DiscoveryObserver *observer) : paths_(paths) {
  CheckProfile("definitions profile", paths.definitions);
  CheckProfile("PCM profile", paths.pcm);
  CheckProfile("port profile", paths.ports);
  std::string definitions = paths.definitions, pcm = paths.pcm, ports = paths.ports;
  if (dryRun) {
    // Opening writes only the definitions and port profiles; it runs on copies.
    char pattern[] = "/tmp/ruzivir-dry-run-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw ToolError{"cannot make a temporary directory", kNotFound};
    tempDir_ = pattern;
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
  Snapshot definitionsBefore = TakeSnapshot(definitions), portsBefore = TakeSnapshot(ports);
  SiteFiles site{definitions.c_str(), paths.nif.c_str(), paths.ppat.c_str(),
                 paths.cards.c_str(),  pcm.c_str(),       ports.c_str()};
  uint32_t rc = OpenSite(&object_, site, observer);
  if (rc != 0) throw ToolError{"cannot open the site '" + paths.site + "': " + ProfileErrorText(rc), kNotFound};
  Diff(paths.definitions, definitionsBefore, TakeSnapshot(definitions), &writes_);
  if (ports != definitions) Diff(paths.ports, portsBefore, TakeSnapshot(ports), &writes_);
  g_lastOpenWrites = writes_;
}

OpenedSite::~OpenedSite() {
  if (object_ != nullptr) CFPortCloseObject(object_, 0);
  if (!tempDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(tempDir_, ignored);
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
    case CFPORT_ERROR_PORT_MUTEX: return "no port mutex, so nothing is opened: " + PortMutexProblem();
    default: return "error " + std::to_string(code);
  }
}

}  // namespace ruzivir::tool
