// Several entries of one section read together. White-box: the reader is the
// core's own and copies values straight out of the profile; each must be
// what the wrapper hands out for that key alone: the text trimmed and cut at
// its first NUL, the size untrimmed, and the same result.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profile/profile_access.h"
#include "ruzivir.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

TEST(EntryValuesTest, EachAgreesWithTheWrapperForItsKeyAlone) {
  TempDir dir;
  std::string path = dir / "p.ini";
  const char kText[] = "[S]\n  Spaced =   padded value  \nEmpty=\nQuoted=\" q \"\nNul=ab\0cd  \n"
                       "Dup=first\nDup=second\n\tTabbed\t=\tt\t\n[s]\nLater=hidden\n[T]\nOnly=t\n";
  WriteFile(path, std::string(kText, sizeof kText - 1));
  uint32_t hini = ProtOpenProfile(0, path.c_str());
  ASSERT_GE(hini, PROT_FIRST_HANDLE);
  const std::vector<const char *> keys = {"Spaced", "EMPTY", "Quoted", "Nul", "Dup", "Tabbed", "Later", "Missing", "Only"};
  for (const char *section : {"S", " s ", "T", "Nowhere"}) {
    SCOPED_TRACE(section);
    std::vector<ProfileValue> together(keys.size());
    for (ProfileValue &value : together) value.text = "left over";
    GetHiniEntryValues(hini, section, keys.data(), keys.size(), together.data());
    for (size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(keys[i]);
      char *alone = nullptr;
      uint32_t size = 77;
      uint32_t result = CfPortGetHiniKeyValues(hini, section, keys[i], &alone, &size);
      EXPECT_EQ(together[i].text, alone);
      EXPECT_EQ(together[i].size, size);
      EXPECT_EQ(together[i].result, result);
      std::free(alone);
    }
  }
  ProfileValue none;
  GetHiniEntryValues(hini, "S", keys.data(), 1, &none);
  EXPECT_EQ(none.text, "padded value");
  ProtCloseProfile(hini, 0);
  GetHiniEntryValues(hini, "S", keys.data(), 1, &none);  // closed: read as no profile
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.size, 0u);
}

}  // namespace
}  // namespace ruzivir::test
