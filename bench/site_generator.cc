/*
 * Builds a benchmark site as a directory of INI-style text files, and provides the helpers that
 * copy, read and delete such directories. The contents follow from the scale alone, so equal
 * scales give identical files. Names made for the driver definitions are carried over into the PCM
 * port lists, and one list of port names feeds both the PPAT file and the port profile. NIF files
 * are written as they are made; the other files are gathered in memory and written at the end.
 */
#include "site_generator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ruzivir::bench {

namespace {

void Write(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string DriverName(int n) { return "DRV" + std::to_string(n) + "$"; }

}  // namespace

SitePaths::SitePaths(const std::string &directory)
    : dir(directory),
      definitions(directory + "/definitions.ini"),
      nif(directory + "/nif"),
      ppat(directory + "/ppat"),
      cards(directory + "/cards.ini"),
      pcm(directory + "/pcm.ini"),
      ports(directory + "/ports.ini") {}

// Relies on ProfileFiles putting the definitions first: the PPAT path goes in right after them.
std::vector<std::string> SitePaths::InputFiles() const {
  std::vector<std::string> files = ProfileFiles();
  files.insert(files.begin() + 1, ppat);
  return files;
}

std::vector<std::string> SitePaths::ProfileFiles() const {
  std::vector<std::string> files{definitions, cards, pcm, ports};
  // Throws when the NIF directory does not exist; the order of its entries is unspecified.
  for (auto &entry : std::filesystem::directory_iterator(nif)) files.push_back(entry.path());
  return files;
}

// The directory must already exist, since only its nif subdirectory is made here. The scale must
// be at least 1: at 0, which ScaleOf gives for an unknown name, the section count that perSection
// divides by would be zero.
void GenerateSite(const std::string &directory, int scale) {
  SitePaths site(directory);
  ::mkdir(site.nif.c_str(), 0755);
  const int nifDrivers = 58 * scale;  // plus the COM and card drivers: 60 NIF files at scale 1
  const int driverDefinitions = 400 * scale;
  std::ostringstream definitions, ports, pcm, cards, ppat;
  definitions << "; Generated port definitions\n\n";
  ports << "; Port profile\n";
  for (int c = 1; c <= 8; ++c) {
    definitions << "[COM" << c << "]\n; serial line " << c << "\nPORTNAME="
                << (c % 2 ? "\"UNSPECIFIED\"" : "\"SERIAL" + std::to_string(c) + "\"")
                << "\nDRIVERNAME=QTXSERL$\nCONN_TYPE=" << (c % 3 ? "SWITCHED" : "LEASED") << "\nSPEED=9600\n\n";
  }
  for (int card = 0; card < 8; ++card) {
    cards << "; card " << card << "\n[CARD" << card << "]\nKOPCARDTYPE=1\nKOPMICROCODE=OCT" << card
          << ".BIN\nKOPPORTTYPE=" << (card % 4 + 1) << "\n\n";
    for (int p = 0; p < 8; ++p) {
      std::string name = "ZANTO0" + std::to_string(card) + "0" + std::to_string(p);
      // The suffix keeps the card and port digits: ZANTO0103 has an even sum, 1 + 3, and becomes
      // LINE0103, while ZANTO0102 stays UNSPECIFIED.
      definitions << "[" << name << "]\nPORTNAME=" << ((card + p) % 2 ? "UNSPECIFIED" : "\"LINE" + name.substr(5) + "\"")
                  << "\nDRIVERNAME=QTXCOPR$\nCONNTYPE=" << p % 2 << "\nLINEPROTOCOL=" << card % 2 << "\n\n";
    }
  }
  std::vector<std::string> boundNames;
  for (int i = 0; i < driverDefinitions; ++i) {
    // Definitions outnumber drivers, so drivers repeat: at scale 1, LINK0 and LINK58 both use
    // DRV0$.
    std::string driver = DriverName(i % nifDrivers);
    // One in twenty names is one of two clashing names, at every scale: the
    // clashes on one name grow with the site.
    std::string name = i % 2 ? "UNSPECIFIED" : (i % 20 == 0 ? "CLASH" + std::to_string(i / 20 % 2) : "PORT" + std::to_string(i));
    definitions << "[LINK" << i << "]\nPORTNAME=\"" << name << "\"\nDRIVERNAME=" << driver << "\nCONNTYPE=" << i % 2
                << "\nLINEPROTOCOL=" << i % 3 << "\n\n";
    // Only the unique PORT names are kept for binding, 180 at scale 1: the 200 even numbers less
    // the 20 clashing ones.
    if (i % 2 == 0 && i % 20 != 0) boundNames.push_back(name);
  }
  for (int n = 0; n < nifDrivers; ++n) {
    Write(site.nif + "/drv" + std::to_string(n) + ".nif",
          "; NIF file of driver " + DriverName(n) + "\n[DRIVER]\nDriverName=" + DriverName(n) +
              "\nNoBind=YES\nTITLE=Driver " + std::to_string(n) + " link\nMTU=1500\n\n[TIMEOUT]\nDefault=30\n");
  }
  Write(site.nif + "/serial.nif", "[SERIAL]\nDriverName=QTXSERL$\nTITLE=Serial port\n");
  Write(site.nif + "/copro.nif", "[COPRO]\nDriverName=QTXCOPR$\nTITLE=Card port\n");
  // 200 PPAT entries: the COM and card ports, then other names; five are not configurable.
  std::vector<std::string> ppatNames;
  for (int c = 1; c <= 8; ++c) ppatNames.push_back("COM" + std::to_string(c));
  for (int card = 0; card < 8; ++card)
    for (int p = 0; p < 8; ++p) ppatNames.push_back("ZANTO0" + std::to_string(card) + "0" + std::to_string(p));
  for (int i = 0; ppatNames.size() < 200; ++i) ppatNames.push_back("EXTRA" + std::to_string(i));
  for (size_t i = 0; i < ppatNames.size(); ++i) {
    // The prefix test spares the COM and card ports at 0, 25 and 50, leaving 75, 100, 125, 150 and
    // 175. Entry 75 is EXTRA3, as 72 real ports come first.
    bool locked = ppatNames[i].rfind("EXTRA", 0) == 0 && i % 25 == 0;
    ppat << (i ? "," : "") << ppatNames[i] << ",CONFIGURABLE = " << (locked ? "N" : "Y");
  }
  for (const std::string &name : ppatNames)
    if (name.rfind("ZANTO", 0) == 0) ports << "[" << name << "]\nPORTNAME=" << name << "\n";
  // PCM sections: 40 at scale 1, binding 300 ports in all.
  const int pcmSections = 40 * scale;
  const size_t perSection = 300 * static_cast<size_t>(scale) / static_cast<size_t>(pcmSections);
  pcm << "; Port connection managers\n";
  size_t next = 0;
  for (int s = 0; s < pcmSections; ++s) {
    pcm << "[REMOTELAN" << s << "]\nPCMNAME=PCM" << s << "\n[PCM" << s << "]\nPortName=";
    for (size_t k = 0; k < perSection; ++k) {
      // Once the PORT names run out, COM1 to COM8 repeat: at scale 1, entry 180 is COM5 (180 % 8 +
      // 1).
      std::string name = next < boundNames.size() ? boundNames[next] : "COM" + std::to_string(next % 8 + 1);
      ++next;
      pcm << (k ? ", " : "") << "\"" << name << "\"";
    }
    pcm << "\nTIMEOUT=" << s << "\n";
  }
  pcm << "\n; values of single ports\n[PORT2]\nWINDOW=7\n";
  Write(site.definitions, definitions.str());
  Write(site.ports, ports.str());
  Write(site.pcm, pcm.str());
  Write(site.cards, cards.str());
  Write(site.ppat, ppat.str());
}

int ScaleOf(const std::string &siteName) {
  for (const SiteScale &site : kGeneratedSites)
    if (siteName == site.name) return site.scale;
  return 0;
}

void CopyTree(const std::string &source, const std::string &directory) {
  // An existing file of the same name in the target makes this throw, as no overwrite option is
  // given.
  std::filesystem::copy(source, directory, std::filesystem::copy_options::recursive);
}

std::string MakeTempDir(const char *what) {
  const char *tmp = std::getenv("TMPDIR");
  std::string root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string pattern = root + "/ruzivir-bench-" + what + "-XXXXXX";
  // mkdtemp fills in the X characters in place, so it needs the string's own writable buffer.
  // Removing the directory is left to the caller.
  return ::mkdtemp(pattern.data());
}

void RemoveTree(const std::string &directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A missing file and an empty one both give an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace ruzivir::bench
