// A NIF file's content serial and first section name, read together. White-
// box: the reader is the core's own; it must give what the section list read
// through the wrapper gives, name by name.
#include <string>

#include <gtest/gtest.h>

#include "profile/profile_access.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

TEST(FirstSectionNameTest, AgreesWithTheSectionListAndTheSerial) {
  struct Case {
    const char *what;
    std::string text;
  };
  const Case cases[] = {
      {"no section", "; only a comment\nKEY=before any section\n"},
      {"an empty file", ""},
      {"plain", "[DRIVER]\nDriverName=DRV1$\n[OTHER]\n"},
      {"lines before the first section", "; comment\n\n[FIRST]\nA=1\n"},
      {"blanks round the name", "[  SPACED NAME \t]\nA=1\n[NEXT]\n"},
      {"an empty name", "[]\nA=1\n[NEXT]\n"},
      {"a name again later", "[TWICE]\nA=1\n[OTHER]\n[twice]\nB=2\n"},
      {"CR LF and a byte order mark", "\xEF\xBB\xBF[BOM]\r\nA=1\r\n"},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "file.nif";
    WriteFile(path, c.text);
    uint32_t profile = ProtOpenProfile(0, path.c_str());
    ASSERT_GE(profile, PROT_FIRST_HANDLE);
    std::string name = "left over";
    uint64_t serial = ReadSerialAndFirstName(profile, &name);
    EXPECT_EQ(name, ReadFirstName(profile, nullptr));
    EXPECT_EQ(serial, ProfileContentSerial(profile));
    EXPECT_NE(serial, 0u);
    ProtCloseProfile(profile, 0);
    // A closed handle, and one that was never a profile's, read as none.
    for (uint32_t none : {profile, 0u}) {
      name = "left over";
      EXPECT_EQ(ReadSerialAndFirstName(none, &name), 0u);
      EXPECT_EQ(name, ReadFirstName(none, nullptr));
    }
  }
}

}  // namespace
}  // namespace ruzivir::test
