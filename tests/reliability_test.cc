// Reliability: memory over many opens, many processes editing one site,
// writers killed at any moment, and hostile input. Each test prints the
// figures docs/reliability.md quotes.
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "port_mutex_hold.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

using Clock = std::chrono::steady_clock;

void CopyExample(const std::string &to) {
  std::filesystem::copy(std::string(RUZIVIR_SOURCE_DIR) + "/examples/site", to, std::filesystem::copy_options::recursive);
}

// Returns null when the open reports an error, so that a forked child can turn the failure into an
// exit code.
CFPortObject *OpenAt(const std::string &dir) {
  CFPortObject *object = nullptr;
  std::string d = dir + "/";
  if (CFPortOpenObject(&object, (d + "definitions.ini").c_str(), (d + "nif").c_str(), 0, (d + "ppat").c_str(),
                       (d + "cards.ini").c_str(), (d + "pcm.ini").c_str(), (d + "ports.ini").c_str()) != 0)
    return nullptr;
  return object;
}

// Takes the mutex on another thread so that the wait can be timed. Ready means the hold was both
// taken and let go again, because the temporary hold ends with the lambda.
bool MutexFreeWithin(std::chrono::seconds limit) {
  auto taken = std::async(std::launch::async, [] { PortMutexHold hold; });
  return taken.wait_for(limit) == std::future_status::ready;
}

// The iterator lists symbolic links but does not descend into linked directories, so a link to a
// directory adds one name and can't cause a loop.
std::set<std::string> FilesIn(const std::string &dir) {
  std::set<std::string> names;
  for (auto &entry : std::filesystem::recursive_directory_iterator(dir)) names.insert(entry.path().string());
  return names;
}

TEST(ReliabilityTest, AThousandOpensAndClosesDoNotGrowMemory) {
  TempDir dir;
  CopyExample(dir / "site");
  // The lambda returns nothing because ASSERT_NE needs a void function. A failed assertion leaves
  // only the lambda, not the whole test.
  auto cycle = [&](int times) {
    for (int i = 0; i < times; ++i) {
      CFPortObject *object = OpenAt(dir / "site");
      ASSERT_NE(object, nullptr);
      char *list = nullptr;
      // The returned list belongs to the caller. Without this free, the test would measure a leak
      // of its own.
      std::free(CFPortGetAssignedPorts(object, 4, &list));
      CFPortCloseObject(object, 0);
    }
  };
  // Warms up first, so that memory allocated once and then kept is already part of the baseline.
  cycle(100);
  size_t before = mallinfo2().uordblks;
  cycle(1000);
  size_t after = mallinfo2().uordblks;
  std::printf("heap in use after 100 opens: %zu bytes, after 1,100: %zu bytes\n", before, after);
  if (before == 0) GTEST_SKIP() << "the allocator in use does not report its heap (a sanitizer's)";
  // Spread over 1,000 cycles, 64 KiB is about 65 bytes each, so even a leak of 66 bytes per open
  // and close fails here.
  EXPECT_LT(after, before + 64 * 1024);
}

// Eight processes, each with objects of its own on one site, write keys of
// their own and move a section of their own back and forth, while the parent
// reads the file as any program would: it must always parse, and every moved
// section must always be whole, in one place.
TEST(ReliabilityTest, EightProcessesEditOneSiteWithoutLosingAnything) {
  TempDir dir;
  CopyExample(dir / "site");
  std::string shared = dir / "site/shared.ini";
  constexpr int kProcesses = 8, kKeysPerSection = 20;
  {
    std::string initial;
    for (int p = 0; p < kProcesses; ++p) {
      // Only the A form of each section exists at the start. From then on exactly one of A and B
      // must be present in any snapshot.
      initial += "[R" + std::to_string(p) + "A]\n";
      for (int k = 0; k < kKeysPerSection; ++k) initial += "K" + std::to_string(k) + "=" + std::to_string(k) + "\n";
    }
    WriteFile(shared, initial);
  }
  // Set before the forks, so that all the children and the reading parent stop at the same moment.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = ::fork();
    // The child leaves through _exit on every path. A normal return would carry on with the test
    // in a second process and delete the shared directory when dir goes out of scope.
    if (child == 0) {
      ::alarm(60);  // a process that waits forever is killed, and fails the test
      int writes = 0, renames = 0;
      while (Clock::now() < deadline) {
        CFPortObject *object = OpenAt(dir / "site");
        if (object == nullptr) ::_exit(2);
        uint32_t h = ProtOpenProfile(0, shared.c_str());
        // The writes counter runs on across reopenings, so each write makes a new key and K0 up to
        // writes - 1 must all exist at the end. The deadline is checked here too, to end a batch
        // early.
        for (int i = 0; i < 20 && Clock::now() < deadline; ++i, ++writes) {
          std::string section = "W" + std::to_string(p), key = "K" + std::to_string(writes);
          CfPortPutHiniKeyValues(h, section.c_str(), key.c_str(), "v");
        }
        // The parity of renames tells where the section is now: after 0 renames it is in A and
        // moves to B, after 1 it is in B and moves back.
        std::string from = "R" + std::to_string(p) + (renames % 2 ? "B" : "A");
        std::string to = "R" + std::to_string(p) + (renames % 2 ? "A" : "B");
        CFPortRenameHiniSection(h, from.data(), to.data());
        ++renames;
        ProtCloseProfile(h, 0);
        CFPortCloseObject(object, 0);
      }
      // Counters in a child are invisible to the parent after a fork, so they travel through a
      // file that the parent reads once the child has ended.
      FILE *count = std::fopen((dir / ("count" + std::to_string(p))).c_str(), "w");
      std::fprintf(count, "%d %d\n", writes, renames);
      std::fclose(count);
      ::_exit(0);
    }
    children.push_back(child);
  }
  int snapshots = 0;
  bool everWhole = true;
  while (Clock::now() < deadline) {
    // Reads without taking the port mutex, so a whole snapshot depends on the writers replacing
    // the file in one step.
    std::string bytes = ReadFile(shared);
    for (int p = 0; p < kProcesses; ++p) {
      std::string a = "[R" + std::to_string(p) + "A]", b = "[R" + std::to_string(p) + "B]";
      bool hasA = bytes.find(a) != std::string::npos, hasB = bytes.find(b) != std::string::npos;
      // Equal flags cover both failures: neither header present means the section was lost, both
      // present means it was seen half moved. The keys inside are checked only after the children
      // end.
      if (hasA == hasB) everWhole = false;
    }
    ++snapshots;
  }
  int totalWrites = 0, totalRenames = 0;
  for (int p = 0; p < kProcesses; ++p) {
    int status = 0;
    ::waitpid(children[p], &status, 0);
    // A child stopped by its alarm did not exit normally and fails here, as does one that left
    // with code 2 because its open failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << p;
    int writes = 0, renames = 0;
    std::FILE *count = std::fopen((dir / ("count" + std::to_string(p))).c_str(), "r");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(std::fscanf(count, "%d %d", &writes, &renames), 2);
    std::fclose(count);
    totalWrites += writes;
    totalRenames += renames;
    // Every process got its turns, however loaded the machine: the test saw
    // them contend, not one process alone.
    EXPECT_GT(writes, 0) << "process " << p;
    uint32_t h = ProtOpenProfile(0, shared.c_str());
    // Looks up every key this process claims to have written. A key missing here means that
    // another process overwrote the file from an older copy.
    for (int k = 0; k < writes; ++k) {
      uint32_t size = 0;
      std::string section = "W" + std::to_string(p), key = "K" + std::to_string(k);
      EXPECT_EQ(ProtQueryProfileSize(h, section.c_str(), key.c_str(), &size), 1u) << section << "/" << key;
    }
    // Same parity rule as in the child: after 3 renames, for example, the section must be in B
    // with all of its 20 keys.
    std::string whole = "R" + std::to_string(p) + (renames % 2 ? "B" : "A");
    for (int k = 0; k < kKeysPerSection; ++k) {
      uint32_t size = 0;
      EXPECT_EQ(ProtQueryProfileSize(h, whole.c_str(), ("K" + std::to_string(k)).c_str(), &size), 1u) << whole;
    }
    ProtCloseProfile(h, 0);
  }
  EXPECT_TRUE(everWhole) << "a reader saw a section half moved";
  std::printf("8 processes: %d key writes, %d section renames, %d file snapshots read, none lost\n", totalWrites,
              totalRenames, snapshots);
}

// Kills a child at moments spread over the length of its work; after each,
// every file is either the old one or the new one, byte for byte, and the
// port mutex is free at once.
struct CrashFigures {
  // Each kill adds one to points and one to either old or fresh, so points is the sum of the other
  // two.
  int points = 0, old = 0, fresh = 0;
};

// The first run of work is left alone, to measure its length and record the new contents. The old
// contents are read after a second reset. This needs a reset that restores every listed file and
// work that writes the same bytes each time, or the comparisons below would fail without any crash
// damage.
CrashFigures KillAtManyMoments(const std::vector<std::string> &files, const std::function<void()> &reset,
                               const std::function<void()> &work, int points) {
  reset();
  auto start = Clock::now();
  work();
  auto length = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  std::vector<std::string> fresh;
  for (const std::string &file : files) fresh.push_back(ReadFile(file));
  reset();
  std::vector<std::string> old;
  for (const std::string &file : files) old.push_back(ReadFile(file));
  CrashFigures figures;
  for (int i = 0; i < points; ++i) {
    reset();
    pid_t child = ::fork();
    if (child == 0) {
      work();
      ::_exit(0);
    }
    // Spreads the kills evenly over the measured length. With 8,000 microseconds and 40 points the
    // waits run from 400 to 8,200, so late kills may find the work already done, which counts as a
    // valid new state.
    std::this_thread::sleep_for(std::chrono::microseconds(length * (i + 1) / points + 200));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ++figures.points;
    // The child has been reaped by now, so nothing of it can still be writing while the files are
    // read.
    bool allOld = true;
    for (size_t f = 0; f < files.size(); ++f) {
      std::string now = ReadFile(files[f]);
      EXPECT_TRUE(now == old[f] || now == fresh[f]) << files[f] << " is neither old nor new after a kill at point " << i;
      // Each file is judged alone, so one may be new while another is still old. Such a mix counts
      // as fresh, because old means that no file had changed.
      allOld = allOld && now == old[f];
    }
    (allOld ? figures.old : figures.fresh) += 1;
    // Run after every kill, since the child may have died while holding the mutex, and a lock that
    // outlived its owner would block everyone else.
    EXPECT_TRUE(MutexFreeWithin(std::chrono::seconds(10)));
  }
  return figures;
}

TEST(ReliabilityTest, AWriterKilledAtAnyMomentLeavesOldOrNewFiles) {
  BringPortMutexIntoBeing();
  TempDir dir;
  std::string site = dir / "site";
  CopyExample(site);
  std::string definitions = ReadFile(site + "/definitions.ini");
  // The unnamed ports give the open 300 more names to choose and write back, which lengthens the
  // work the kills are spread over.
  for (int i = 0; i < 300; ++i)
    definitions += "[EXTRA" + std::to_string(i) + "]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=FRDRV$\n";
  std::string ports = ReadFile(site + "/ports.ini");
  // Both profiles go back to their state before any open. Without this, a later run would find the
  // names already filled in and have nothing left to write.
  auto reset = [&] {
    WriteFile(site + "/definitions.ini", definitions);
    WriteFile(site + "/ports.ini", ports);
  };
  CrashFigures open = KillAtManyMoments({site + "/definitions.ini", site + "/ports.ini"}, reset,
                                        [&] { CFPortCloseObject(OpenAt(site), 0); }, 40);

  std::string big = "[Big]\n";
  for (int i = 0; i < 5000; ++i) big += "KEY" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
  std::string profile = dir / "big.ini";
  CrashFigures rename = KillAtManyMoments({profile}, [&] { WriteFile(profile, big); },
                                          [&] {
                                            uint32_t h = ProtOpenProfile(0, profile.c_str());
                                            char from[] = "Big", to[] = "Moved";
                                            CFPortRenameHiniSection(h, from, to);
                                            ProtCloseProfile(h, 0);
                                          },
                                          40);
  std::printf("kills during an open writing names back: %d (old files %d, new files %d)\n", open.points, open.old,
              open.fresh);
  std::printf("kills during a rename of a 5,000-key section: %d (old file %d, new file %d)\n", rename.points,
              rename.old, rename.fresh);
}

// One broken input: make receives a new Site and puts the damage in place before anything is
// opened.
struct HostileCase {
  std::string name;
  std::function<void(Site &)> make;
};

TEST(ReliabilityTest, HostileAndBrokenInputGivesDefinedResults) {
  // Captured by reference in one of the cases, so it has to outlive the vector.
  std::string tenMiB(10 * 1024 * 1024, 'x');
  std::vector<HostileCase> cases = {
      {"binary definitions", [](Site &s) {
         std::string bytes;
         // 7919 is odd, so its multiples modulo 256 pass through all 256 byte values before
         // repeating. The 4,096 bytes hold each value 16 times, NUL and line feed included, and
         // are the same on every run.
         for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919) & 0xff));
         WriteFile(s.definitions, bytes);
       }},
      {"NUL bytes", [](Site &s) { WriteFile(s.definitions, std::string("[COM1]\nPORT\0NAME=X\nDRIVERNAME=QTX\0SERL$\n", 40)); }},
      {"10 MiB line", [&](Site &s) { WriteFile(s.definitions, "[COM1]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXSERL$\nNOTE=" + tenMiB + "\n"); }},
      {"CR-only line ends", [](Site &s) { WriteFile(s.definitions, "[COM1]\rPORTNAME=UNSPECIFIED\rDRIVERNAME=QTXSERL$\r"); }},
      {"header without ]", [](Site &s) { WriteFile(s.definitions, "[COM1\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXSERL$\n"); }},
      {"keys without =", [](Site &s) { WriteFile(s.definitions, "[COM1]\nPORTNAME\nDRIVERNAME QTXSERL$\n"); }},
      {"byte-order mark", [](Site &s) { WriteFile(s.definitions, "\xEF\xBB\xBF[COM1]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXSERL$\n"); }},
      {"thousands of NIF files", [](Site &s) {
         // The 3,000 files share 50 driver names, so each name is declared by 60 files and the
         // open has to cope with duplicates as well as with sheer number.
         for (int i = 0; i < 3000; ++i)
           s.AddNif("d" + std::to_string(i) + ".NIF", "[D]\nDriverName=D" + std::to_string(i % 50) + "$\nNoBind=YES\n");
       }},
      {"names with ], =, quotes and line breaks", [](Site &s) {
         WriteFile(s.definitions,
                   "[D1]\nPORTNAME=\"A]B\"\nDRIVERNAME=X$\n[D2]\nPORTNAME=C=D\nDRIVERNAME=X$\n"
                   "[D3]\nPORTNAME=\"E\"\"F\"\nDRIVERNAME=X$\n[D4]\nPORTNAME=[G\nDRIVERNAME=X$\n");
       }},
      {"a PPAT file that is a directory", [](Site &s) { ::mkdir(s.ppat.c_str(), 0755); }},
      {"a card profile that is a link to a directory", [](Site &s) { ::symlink(s.nif.c_str(), s.cards.c_str()); }},
      {"a NIF file that is a link to nowhere", [](Site &s) { ::symlink("/nonexistent", (s.nif + "/x.NIF").c_str()); }},
  };
  int tried = 0;
  for (const HostileCase &c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    c.make(site);
    // Taken after make has run, so the files of the case itself don't count as new.
    std::set<std::string> before = FilesIn(site.dir.path());
    auto opened = std::async(std::launch::async, [&] { return site.Open(); });
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "opening hung";
    CFPortObject *object = opened.get();
    // Broken input must still give a usable object. The calls after this one also exercise the
    // lists built from it.
    ASSERT_NE(object, nullptr);
    char *list = nullptr;
    std::free(CFPortGetXPorts(object, 3, &list));
    std::free(CFPortGetAvailPorts(object, 1, &list));
    CFPortCloseObject(object, 0);
    // Nothing is written outside the site's own profiles.
    std::set<std::string> after = FilesIn(site.dir.path());
    for (const std::string &file : after) {
      if (!before.count(file)) {
        // Only these two profiles may come into being during an open, for instance when a case
        // didn't create them itself.
        EXPECT_TRUE(file == site.definitions || file == site.ports) << "new file " << file;
      }
    }
    ++tried;
  }
  // Profiles that are directories, or links to them, are refused with an error code.
  Site site;
  ::symlink(site.nif.c_str(), (site.dir / "link.ini").c_str());
  for (const std::string &name : {site.nif, site.dir / "link.ini"}) {
    CFPortObject *object = nullptr;
    // Here the directory takes the place of the definitions, which makes the open fail. In the
    // PPAT or card place, as in the cases above, the open still succeeds.
    EXPECT_EQ(CFPortOpenObject(&object, name.c_str(), site.nif.c_str(), 0, site.ppat.c_str(), site.cards.c_str(),
                               site.pcm.c_str(), site.ports.c_str()),
              PROT_ERROR_IS_DIRECTORY);
    ++tried;
  }
  std::printf("hostile inputs tried: %d, each with a defined result\n", tried);
}

TEST(ReliabilityTest, TheTenMiBLineSurvivesAnEditOfAnotherKey) {
  TempDir dir;
  std::string path = dir / "p.ini";
  std::string line = "NOTE=" + std::string(10 * 1024 * 1024, 'y') + "\n";
  // The edited key stands after the long line, so the writer has to read past all of it and carry
  // it over unshortened and unsplit.
  WriteFile(path, "[A]\n" + line + "B=1\n");
  uint32_t h = ProtOpenProfile(0, path.c_str());
  EXPECT_EQ(ProtWriteProfileString(h, "A", "B", "2"), PROT_NO_ERROR);
  ProtCloseProfile(h, 0);
  EXPECT_EQ(ReadFile(path), "[A]\n" + line + "B=2\n");
}

}  // namespace
}  // namespace ruzivir::test
