// A site held wholly in a MemoryFileSystem opens as the same site on disk
// does: the same lists, NIF driver table, PPAT list, findings and bytes
// written back, with the disk gone meanwhile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "file_system.h"
#include "memory_file_system.h"
#include "object/open_site.h"
#include "object/port_object.h"
#include "site_generator.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

using platform::FileKind;

class FindingsText : public OpeningListener {
 public:
  void Notice(const Finding &f) override {
    text += std::to_string(static_cast<int>(f.kind)) + " " + f.fileName + " [" + f.section + "] " + f.key + " " +
            f.subject + " " + f.detail + "\n";
  }
  void Wrote(uint32_t, const std::string &, const std::string &, const ProfileValue &, const std::string &,
             uint32_t) override {}
  void Opened(const CFPortObject *) override {}
  std::string text;
};

// Every file and directory under directory on disk, into memory at the same paths.
void CopyIntoMemory(const std::string &directory, platform::MemoryFileSystem *memory) {
  platform::FileSystem &disk = platform::DefaultFileSystem();
  std::vector<platform::DirectoryEntry> entries;
  ASSERT_EQ(disk.ListDirectory(directory, &entries), 0);
  ASSERT_TRUE(memory->MakeDirectory(directory));
  for (const platform::DirectoryEntry &entry : entries) {
    std::string path = directory + "/" + entry.name, bytes;
    platform::FileStamp ignored;
    if (entry.kind == FileKind::kDirectory) {
      CopyIntoMemory(path, memory);
    } else if (entry.kind == FileKind::kRegular) {
      ASSERT_EQ(disk.ReadFile(path, &bytes, &ignored), 0);
      ASSERT_TRUE(memory->PutFile(path, bytes));
    } else {
      ASSERT_TRUE(memory->PutOther(path));
    }
  }
}

// What opening the site finds, as text, then what it wrote, read through
// the file system in use.
std::string OpenAndAnswer(const Site &site) {
  FindingsText findings;
  CFPortObject *object = nullptr;
  SiteFiles files{site.definitions.c_str(), site.nif.c_str(), site.ppat.c_str(),
                  site.cards.c_str(),       site.pcm.c_str(), site.ports.c_str()};
  EXPECT_EQ(OpenSite(&object, files, &findings), 0u);
  if (object == nullptr) return "not opened";
  std::string text = findings.text;
  for (int32_t type = 1; type <= 4; ++type) {
    char *list = nullptr;
    text += Take(CFPortGetAvailPorts(object, type, &list)) + "\n";
    text += Take(CFPortGetAssignedPorts(object, type, &list)) + "\n";
  }
  char *cards = nullptr;
  text += Take(CFPortGetConfigZantoCards(object, &cards)) + "\n";
  std::string ppat;
  text += GetPPATNotConfigurableList(object, &ppat) + "\n";
  for (const NifDriver &driver : object->nifDrivers)
    text += driver.driverName + " " + std::to_string(driver.portType) + " " + NifTitle(object, driver.profile) + "\n";
  for (const PortNode &node : object->driverPorts) {
    char *title = nullptr;
    CFPortNode *copy = nullptr;
    // A slot a moved port left behind has no name.
    std::string name(node.portName.value_or(""));
    if (CFPortGetPortNode(object, name.c_str(), 4, &copy)) {
      CFPortGetPortKeyValue(object, copy, "TITLE", &title);
      FreeExternalNode(copy);
    }
    text += name + " = " + Take(title) + "\n";
  }
  CloseSite(object, 0);
  platform::FileSystem &fs = platform::CurrentFileSystem();
  for (const std::string *path : {&site.definitions, &site.ports, &site.pcm, &site.cards}) {
    std::string bytes;
    platform::FileStamp ignored;
    text += *path + ": " + std::to_string(fs.ReadFile(*path, &bytes, &ignored)) + "\n" + bytes;
  }
  return text;
}

// "" when the texts agree, else the first line where they part.
std::string FirstDifference(const std::string &a, const std::string &b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return "";
  size_t newline = at == 0 ? std::string::npos : a.rfind('\n', at - 1);
  size_t line = newline == std::string::npos ? 0 : newline + 1;
  auto lineOf = [line](const std::string &text) { return text.substr(line, text.find('\n', line) - line); };
  return "line " + std::to_string(std::count(a.begin(), a.begin() + line, '\n') + 1) + ": \"" + lineOf(a) +
         "\" in memory, \"" + lineOf(b) + "\" on disk";
}

TEST(MemorySiteTest, OpensWithTheAnswersOfTheSameSiteOnDisk) {
  Site site;
  bench::GenerateSite(site.dir.path(), 1);
  // Neither is read as a NIF file, whatever its name says.
  ASSERT_EQ(::mkfifo((site.nif + "/pipe.NIF").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((site.nif + "/directory.NIF").c_str(), 0755), 0);
  site.AddNif("refused.nif", "[R]\nDriverName=REFUSED$\nNoBind=NO\n");
  platform::MemoryFileSystem memory;
  CopyIntoMemory(site.dir.path(), &memory);

  std::string onDisk = OpenAndAnswer(site);
  ASSERT_NE(onDisk.find("REFUSED$"), std::string::npos);  // the findings were heard
  std::filesystem::remove_all(site.dir.path());
  std::string inMemory;
  {
    struct InMemory {
      explicit InMemory(platform::FileSystem *fs) { platform::SetFileSystemForTesting(fs); }
      ~InMemory() { platform::SetFileSystemForTesting(nullptr); }
    } inUse(&memory);
    inMemory = OpenAndAnswer(site);
  }
  EXPECT_FALSE(FileExists(site.dir.path()));
  EXPECT_EQ(FirstDifference(inMemory, onDisk), "");
}

}  // namespace
}  // namespace ruzivir::test
