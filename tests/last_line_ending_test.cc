// A file whose last line has no line feed but ends in a carriage return (a
// save cut short, a file from an old editor): an edit that puts a line after
// it gives it a line ending, and that must leave the line's value as it was.
// Followed by a bare line feed the carriage return would be read back as
// part of a CR LF ending, and the value would lose its last byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "profile_document.h"

namespace ruzivir::platform {
namespace {

std::string ValueOf(const ProfileDocument &document, const char *section, const char *key) {
  std::string_view value;
  return document.FindValue(section, key, &value) ? std::string(value) : "<missing>";
}

TEST(LastLineEndingTest, AnEditAfterALastLineEndingInACarriageReturnKeepsItsValue) {
  struct Case {
    const char *what;
    const char *bytes;
    std::function<void(ProfileDocument &)> edit;
  };
  const Case cases[] = {
      {"a new section", "[A]\nSpeed = 9600  \r", [](ProfileDocument &d) { d.SetValue("B", "K", "v"); }},
      {"a new key in the last section", "[A]\nSpeed = 9600  \r", [](ProfileDocument &d) { d.SetValue("A", "K", "v"); }},
      {"a blank line at the end", "[A]\nSpeed = 9600  \r", [](ProfileDocument &d) { d.EndWithBlankLine(); }},
      {"a file of CR LF lines", "[A]\r\nSpeed = 9600  \r", [](ProfileDocument &d) { d.SetValue("A", "K", "v"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProfileDocument document = ProfileDocument::Parse(std::string(c.bytes));
    ASSERT_EQ(ValueOf(document, "A", "Speed"), " 9600  \r");
    c.edit(document);
    ProfileDocument again = ProfileDocument::Parse(document.Serialize());
    EXPECT_EQ(ValueOf(again, "A", "Speed"), " 9600  \r");
    EXPECT_EQ(again.Serialize(), document.Serialize());
  }
}

}  // namespace
}  // namespace ruzivir::platform
