// The profile wrappers and section utilities callers use on profile handles.
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

// Each test gets a fresh directory and profile, so edits made by one test can't reach another.
class ProfileUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Spaced carries 3 blanks, 12 characters and 2 more blanks after its equals sign. Those 17
    // bytes plus one give the size of 18 expected below, although the text comes back trimmed.
    WriteFile(path_, "[Src]\n  Spaced =   padded value  \nEmpty=\nFull=yes\n\n[Other]\nKeep=1\n");
    hini_ = ProtOpenProfile(0, path_.c_str());
    ASSERT_GE(hini_, PROT_FIRST_HANDLE);
  }
  void TearDown() override { ProtCloseProfile(hini_, 0); }

  std::string Get(const char *section, const char *key, uint32_t *size = nullptr) {
    char *value = nullptr;
    uint32_t ignored = 0;
    CfPortGetHiniKeyValues(hini_, section, key, &value, size != nullptr ? size : &ignored);
    return Take(value);
  }

  // Must stay declared before path_, whose initializer uses it.
  TempDir dir_;
  std::string path_ = dir_ / "p.ini";
  uint32_t hini_ = 0;
};

TEST_F(ProfileUtilitiesTest, GetHandsOutTrimmedValuesWithUntrimmedSizes) {
  struct Case { const char *section, *key, *text; uint32_t size, result; } cases[] = {
      {"Src", "Spaced", "padded value", 18, 18},
      {"Src", "Empty", "", 1, 1},
      {"Src", "Missing", "", 0, 0},
      {"Nowhere", "Full", "", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    char *value = nullptr;
    // 77 is a value no case expects, so a call that left the size untouched would show up, for a
    // missing key too.
    uint32_t size = 77;
    EXPECT_EQ(CfPortGetHiniKeyValues(hini_, c.section, c.key, &value, &size), c.result);
    EXPECT_EQ(Take(value), c.text);
    EXPECT_EQ(size, c.size);
  }
  // A number that can't be a handle returns 0xFFFF and sets the size to 0. The number 0xFFFF
  // passes as a handle, so further down it gives the plain "not found" result of 0.
  for (uint32_t bad : {0u, 1u, 0xFFFEu}) {
    char *value = nullptr;
    uint32_t size = 77;
    EXPECT_EQ(CfPortGetHiniKeyValues(bad, "Src", "Full", &value, &size), 0xFFFFu);
    EXPECT_EQ(Take(value), "");
    EXPECT_EQ(size, 0u);
  }
  char *value = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(CfPortGetHiniKeyValues(0xFFFF, "Src", "Full", &value, &size), 0u);  // a handle value, just unknown
  std::free(value);
}

TEST_F(ProfileUtilitiesTest, NameListsComeApartNameByName) {
  char *list = nullptr;
  uint32_t size = 0;
  CfPortGetHiniKeyValues(hini_, nullptr, nullptr, &list, &size);
  // Signed, because the parser can take the count below zero, as the last check of this test
  // shows.
  int32_t remaining = static_cast<int32_t>(size);
  std::vector<std::string> names;
  while (remaining > 0) names.push_back(Take(CFPortParseMultSections(&list, &remaining)));
  EXPECT_EQ(names, (std::vector<std::string>{"Src", "Other"}));
  EXPECT_EQ(remaining, 0);
  std::free(list);

  // A size that counts the final NUL as well yields one empty name last.
  char counted[] = "AB\0C\0";
  char *cursor = counted;
  // The array holds 6 bytes: 3 for AB with its NUL, 2 for C with its NUL, and the NUL the compiler
  // adds. That last byte is the empty name, and taking it brings the count to 0.
  int32_t count = 6;
  EXPECT_EQ(Take(CFPortParseMultSections(&cursor, &count)), "AB");
  EXPECT_EQ(Take(CFPortParseMultSections(&cursor, &count)), "C");
  EXPECT_EQ(Take(CFPortParseMultSections(&cursor, &count)), "");
  EXPECT_EQ(count, 0);
  count = 0;
  EXPECT_EQ(Take(CFPortParseMultSections(&cursor, &count)), "");
  EXPECT_EQ(count, -1);
}

TEST_F(ProfileUtilitiesTest, CopySkipsEmptyValuesWhereRenameCarriesThem) {
  WriteFile(dir_ / "target.ini", "[Dst]\nOwn=1\nFull=old\n");
  uint32_t target = ProtOpenProfile(0, (dir_ / "target.ini").c_str());
  EXPECT_EQ(CFPortCopySection(hini_, target, "Src", "Dst"), 1);
  // Full is replaced where it stands, Spaced is appended with its value trimmed, and Own survives
  // because a copy merges into the target section.
  EXPECT_EQ(ReadFile(dir_ / "target.ini"), "[Dst]\nOwn=1\nFull=yes\nSpaced=padded value\n");
  ProtCloseProfile(target, 0);

  // Writable arrays are required, since the rename strips blanks from the names in the caller's
  // own buffer.
  char oldName[] = " S rc ", newName[] = "Other";
  EXPECT_EQ(CFPortRenameHiniSection(hini_, oldName, newName), 1);
  EXPECT_STREQ(oldName, "Src");
  // Keep=1 replaced entirely; the blank line that led into [Other] stays.
  EXPECT_EQ(ReadFile(path_), "\n[Other]\nSpaced=padded value\nEmpty=\nFull=yes\n");
}

TEST_F(ProfileUtilitiesTest, RenameOfEqualOrMissingNamesChangesNothing) {
  std::string before = ReadFile(path_);
  // Names are compared without regard to case or blanks, and equal names return 0. A missing
  // source still returns 1, so only the file's bytes show that nothing happened.
  struct Case { const char *oldName, *newName; int32_t result; const char *oldAfter, *newAfter; } cases[] = {
      {"src", "SRC", 0, "src", "SRC"},
      {"S r c", " Src", 0, "Src", "Src"},
      {"Mistyped", "Other", 1, "Mistyped", "Other"},  // the target survives a mistyped source
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.oldName);
    std::string oldName = c.oldName, newName = c.newName;
    EXPECT_EQ(CFPortRenameHiniSection(hini_, oldName.data(), newName.data()), c.result);
    // Compared as C strings, because the in-place edit shortens the text but not the size the
    // std::string records.
    EXPECT_STREQ(oldName.c_str(), c.oldAfter);
    EXPECT_STREQ(newName.c_str(), c.newAfter);
    EXPECT_EQ(ReadFile(path_), before);
  }
}

TEST_F(ProfileUtilitiesTest, RenameOfAHundredKeysReplacesTheFileOnce) {
  std::string big = "[Big]\n";
  for (int i = 0; i < 100; ++i) big += "K" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  // Rewrites the file in place under the open handle, so the inode recorded next is the one the
  // rename has to replace.
  WriteFile(path_, big);
  struct stat before;
  ::stat(path_.c_str(), &before);
  char oldName[] = "Big", newName[] = "Moved";
  EXPECT_EQ(CFPortRenameHiniSection(hini_, oldName, newName), 1);
  std::string expected = big;
  expected.replace(0, 5, "[Moved]");
  EXPECT_EQ(ReadFile(path_), expected);
  // One replace: a single new inode, no temporary files left behind.
  struct stat after;
  ::stat(path_.c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(std::system(("test $(ls -A " + dir_.path() + " | wc -l) -eq 1").c_str()), 0);
}

TEST(QuoteHelpersTest, RemoveAndPutOnQuotes) {
  struct Case { const char *in, *out; } cases[] = {
      {"  \"a b\"  ", "a b"}, {"plain ", "plain"}, {"in\"side", "in side"}, {"\"\"", ""},
  };
  for (const Case &c : cases) {
    std::string text = c.in;
    // All four results fit one rule: quotes become blanks, then the ends are trimmed. That is why
    // a quote inside a word leaves a gap.
    EXPECT_STREQ(CFPortRemoveQuotes(text.data()), c.out);
  }
  char empty[] = "";
  char *text = empty;
  // The input is a stack array, so the helper can't free it. It points text at the new heap block
  // and returns the same block, which is therefore freed only once.
  char *quoted = CFPortPutOnQuotes(&text);
  EXPECT_EQ(text, quoted);
  EXPECT_STREQ(quoted, "\"\"");
  std::free(quoted);
}

}  // namespace
}  // namespace ruzivir::test
