// The profile document's edits, byte for byte: lines move between the shared
// line array and a section's own lines, and sections are found by a hint
// before the name index; neither may show in what a read or a write gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "profile/edit_log.h"
#include "profile_document.h"

namespace ruzivir::platform {
namespace {

// One row of the table: the bytes parsed, the edits made on them in order, and the exact bytes
// expected afterwards.
struct EditCase {
  const char *name;
  const char *before;
  std::function<void(ProfileDocument &)> edit;
  const char *after;
};

const EditCase kEditCases[] = {
    {"new key in a middle section keeps the comment that leads into the next", "[a]\nk=1\n\n;next\n[b]\nk=2\n",
     [](ProfileDocument &d) { d.SetValue("a", "n", "x"); }, "[a]\nk=1\nn=x\n\n;next\n[b]\nk=2\n"},
    {"new keys in the last section, a new section, then the first again", "[a]\nk=1\n[b]\nk=2",
     [](ProfileDocument &d) {
       // The file has no final line ending, and that lack belongs to whichever line is last.
       // Adding n gives k=2 an ending, adding [c] gives one to n=x, and k=3 ends up without.
       d.SetValue("b", "n", "x");
       d.SetValue("c", "k", "3");
       d.SetValue("a", "n", "y");
       // By now [c] follows, so m has to go in after n and not at the end of the file.
       d.SetValue("b", "m", "z");
     },
     "[a]\nk=1\nn=y\n[b]\nk=2\nn=x\nm=z\n[c]\nk=3"},
    {"a removed middle section leaves its trailing comment before the next header",
     "[a]\nk=1\n[b]\nk=2\n\n;c\n[c]\nk=3\n",
     [](ProfileDocument &d) {
       // Names match in any case, so B removes [b]. The blank line and ;c behind its last entry
       // are kept, and now stand between k=1 and [c].
       d.RemoveSection("B");
       d.SetValue("c", "k", "4");
     },
     "[a]\nk=1\n\n;c\n[c]\nk=4\n"},
    {"removing the last key without a line ending moves the missing ending up", "[a]\nk=1\nj=2",
     [](ProfileDocument &d) { d.RemoveKey("a", "J"); }, "[a]\nk=1"},
    {"the first of two sections of one name is the one written, however it is reached",
     "[a]\nk=1\n[b]\nk=2\n[A]\nk=3\n",
     [](ProfileDocument &d) {
       // The value is not used. The read leaves the hint at [b], from where a search that took the
       // next header of that name would change k=3 instead of k=1.
       std::string_view value;
       d.FindValue("b", "k", &value);  // the next section in file order is the second "a"
       d.SetValue("a", "k", "x");
     },
     "[a]\nk=x\n[b]\nk=2\n[A]\nk=3\n"},
    {"CRLF and a byte order mark are kept through every kind of edit", "\xEF\xBB\xBF[a]\r\nk=1\r\n[b]\r\nk=2\r\n",
     [](ProfileDocument &d) {
       d.SetValue("a", "n", "x");
       // Removing the only key leaves the header of [b] standing, so [c] is written straight after
       // it.
       d.RemoveKey("b", "k");
       d.SetValue("c", "k", "3");
     },
     "\xEF\xBB\xBF[a]\r\nk=1\r\nn=x\r\n[b]\r\n[c]\r\nk=3\r\n"},
    {"a rename changes only the name in each header of it; blanks, trailing text and endings stay",
     "; top\r\n[ Old ] ; note\r\nk=1\r\n[b]\r\n[old]\r\nk=2",
     [](ProfileDocument &d) {
       // The new name is trimmed, while the blanks inside the old header stay: [ Old ] becomes [
       // New ] and [old] becomes [New]. Both headers change in one call, which is why the second
       // rename finds no section named old.
       EXPECT_TRUE(d.RenameSection("OLD", " New "));
       d.SetValue("new", "j", "x");  // found by its new name
       EXPECT_FALSE(d.RenameSection("old", "other"));
     },
     "; top\r\n[ New ] ; note\r\nk=1\r\nj=x\r\n[b]\r\n[New]\r\nk=2"},
    {"a rename to a name another section has, or one that cannot be stored, changes nothing; one of case does",
     "[a]\nk=1\n[b]\nk=2\n",
     [](ProfileDocument &d) {
       // The refused names are one in use in another case, one whose bracket would close the
       // header early, one that would split the line, and one that trims to nothing. The unchanged
       // name also gives false, since the result tells whether the document changed.
       EXPECT_FALSE(d.RenameSection("a", "B"));
       EXPECT_FALSE(d.RenameSection("a", "x]"));
       EXPECT_FALSE(d.RenameSection("a", "two\nlines"));
       EXPECT_FALSE(d.RenameSection("a", " "));
       EXPECT_FALSE(d.RenameSection("a", "a"));
       EXPECT_TRUE(d.RenameSection("a", "A"));
     },
     "[A]\nk=1\n[b]\nk=2\n"},
    {"the library's removal keeps every comment, the one above the section too",
     "[a]\nk=1\n\n; about b\n[b]\nk=2\n\n; about c\n[c]\nk=3\n",
     [](ProfileDocument &d) { d.RemoveSection("b"); }, "[a]\nk=1\n\n; about b\n\n; about c\n[c]\nk=3\n"},
    {"removed by hand, the comment above goes and one of the two blank lines around it",
     "[a]\nk=1\n\n; about b\n; more\n[b]\n; inside\nk=2\n\n; about c\n[c]\nk=3\n",
     [](ProfileDocument &d) { EXPECT_TRUE(d.RemoveSectionWithItsComments("B")); },
     "[a]\nk=1\n\n; about c\n[c]\nk=3\n"},
    {"removed by hand at the start of the file, the blank line after it goes too",
     "\xEF\xBB\xBF; about a\n[a]\nk=1\n\n[b]\nk=2\n",
     [](ProfileDocument &d) { d.RemoveSectionWithItsComments("a"); }, "\xEF\xBB\xBF[b]\nk=2\n"},
    {"removed by hand at the end of the file, the blank line before it goes and the file still lacks a last ending",
     "[a]\nk=1\n\n; about b\n[b]\nk=2",
     [](ProfileDocument &d) { d.RemoveSectionWithItsComments("b"); }, "[a]\nk=1"},
    {"removed by hand, a comment with a blank line before the header is no comment of the section",
     "[a]\nk=1\n; of a\n\n[b]\nk=2\n\n[c]\n",
     [](ProfileDocument &d) { d.RemoveSectionWithItsComments("b"); }, "[a]\nk=1\n; of a\n\n[c]\n"},
    {"removed by hand, every section of the name goes with its comments",
     "[a]\r\nk=1\r\n\r\n;b\r\n[b]\r\nk=2\r\n\r\n;b again\r\n[B]\r\nk=3\r\n",
     [](ProfileDocument &d) {
       // The first call takes both [b] and [B] with the comments and blank lines above them, so
       // the second finds nothing and reports no change.
       EXPECT_TRUE(d.RemoveSectionWithItsComments("b"));
       EXPECT_FALSE(d.RemoveSectionWithItsComments("b"));
     },
     "[a]\r\nk=1\r\n"},
    {"a closing blank line takes the file's ending and sets a new section apart", "[a]\r\nk=1",
     [](ProfileDocument &d) {
       // The first call ends k=1 with CRLF and adds an empty CRLF line. The second finds that
       // blank line and adds no other, so the new section is set apart by exactly one.
       EXPECT_TRUE(d.EndWithBlankLine());
       EXPECT_FALSE(d.EndWithBlankLine());
       d.SetValue("b", "k", "2");
     },
     "[a]\r\nk=1\r\n\r\n[b]\r\nk=2\r\n"},
    {"a line holding a carriage return alone is no blank line", "[a]\n\r",
     [](ProfileDocument &d) { EXPECT_TRUE(d.EndWithBlankLine()); }, "[a]\n\r\r\n\n"},
    {"mixed endings around a value changed to one of the same length stay as they were",
     "[a]\r\nk=1\n[b]\nj=2\r\nl=3\n;end",
     [](ProfileDocument &d) { d.SetValue("b", "j", "9"); }, "[a]\r\nk=1\n[b]\nj=9\r\nl=3\n;end"},
};

// Needs no state of its own; it only carries the table row to the test as its parameter.
class DocumentEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(DocumentEdits, GiveExactlyTheseBytes) {
  const EditCase &c = GetParam();
  ProfileDocument document = ProfileDocument::Parse(c.before);
  c.edit(document);
  EXPECT_EQ(document.Serialize(), c.after);
  // A copy and a fresh parse of the result read the same.
  EXPECT_EQ(document.Clone().Serialize(), c.after);
  EXPECT_EQ(ProfileDocument::Parse(document.Serialize()).SectionNames(), document.SectionNames());
}

// Tests are named by row number because the row names are sentences, and test names may not hold
// blanks or punctuation. A row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, DocumentEdits, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase> &param) { return std::to_string(param.index); });

// A line as the iteration gives it: number, kind ('+' when it counts, '!'
// when it opens no section with its '['), section, key of an entry, the line
// it repeats, text and ending.
std::string Shown(const ProfileDocument::LineView &line) {
  // Indexed by the numeric value of the line kind, so the letters must stay in the order of that
  // enum. The table of endings below depends on its enum in the same way.
  static const char kKinds[] = "BCSEO";
  std::string shown = std::to_string(line.number) + " " + kKinds[static_cast<int>(line.kind)];
  if (line.counts) shown += "+";
  if (line.unclosedHeader) shown += "!";
  shown += line.inSection ? " [" + std::string(line.section) + "]" : " -";
  if (line.kind == ProfileDocument::LineKind::kEntry) shown += " key=" + std::string(line.key);
  // Line numbers start at 1, which leaves 0 free to mean that the line repeats no earlier one.
  if (line.repeats != 0) shown += " repeats " + std::to_string(line.repeats);
  shown += " |" + std::string(line.text) + "|";
  static const char *const kEndings[] = {"", " lf", " crlf"};
  return shown + kEndings[static_cast<int>(line.ending)];
}

// Each line is turned into a string of its own during the iteration, so the result can be compared
// after the document has changed or gone.
std::vector<std::string> ShownLines(const ProfileDocument &document) {
  std::vector<std::string> lines;
  document.ForEachLine([&lines](const ProfileDocument::LineView &line) { lines.push_back(Shown(line)); });
  return lines;
}

TEST(ProfileDocumentTest, EveryLineIsGivenWithItsKindNumberTextAndSection) {
  struct Case {
    const char *name, *bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"nothing", "", {}},
      {"CRLF, a byte order mark and no final line ending", "\xEF\xBB\xBF; c\r\n[a]\r\n k = 1 \r\n\r\nx",
       {"1 C - |; c| crlf", "2 S+ [a] |[a]| crlf", "3 E+ [a] key=k | k = 1 | crlf", "4 B [a] || crlf", "5 O [a] |x|"}},
      {"a header with blanks inside and text after it", "text\n  [ Ports ] ; the ports\nk=1\n",
       {"1 O - |text| lf", "2 S+ [Ports] |  [ Ports ] ; the ports| lf", "3 E+ [Ports] key=k |k=1| lf"}},
      {"a carriage return is no blank, nor a line ending without a line feed", "[a]\n\r\r\n \t\nk=1\r",
       {"1 S+ [a] |[a]| lf", "2 O [a] |\r| crlf", "3 B [a] | \t| lf", "4 E+ [a] key=k |k=1\r|"}},
      {"repeated sections and keys count once; an unclosed header starts no section",
       "[a]\n;c\nk=1\nK =2\n[b]\n[A]\nk=3\n[b\n[c=1\n",
       {"1 S+ [a] |[a]| lf", "2 C [a] |;c| lf", "3 E+ [a] key=k |k=1| lf", "4 E [a] key=K repeats 3 |K =2| lf",
        "5 S+ [b] |[b]| lf", "6 S [A] repeats 1 |[A]| lf", "7 E [A] key=k |k=3| lf", "8 O! [A] |[b| lf",
        "9 E! [A] key=[c |[c=1| lf"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProfileDocument document = ProfileDocument::Parse(c.bytes);
    EXPECT_EQ(ShownLines(document), c.lines);
  }
}

TEST(ProfileDocumentTest, ManyEditsOfManySectionsReadBackAndStayCompact) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "[S" + std::to_string(i) + "]\nK=" + std::to_string(i) + "\n";
  ProfileDocument document = ProfileDocument::Parse(text);
  // Every section gains a key (each leaves the shared lines), every third loses one.
  for (int round = 0; round < 3; ++round) {
    // The sections are addressed in lower case while the file has them in upper case, so each edit
    // also depends on the lookup ignoring case.
    for (int i = 0; i < 3000; ++i) {
      std::string section = "s" + std::to_string(i);
      document.SetValue(section, "N" + std::to_string(round), "v");
      if (i % 3 == 0) document.RemoveKey(section, "N" + std::to_string(round));
      // Compaction is offered after every edit, so it can happen at any point of a round, with
      // some sections already moved and others still in the shared lines.
      document.CompactWhenWasteful();
    }
  }
  // A step of 7 shares no factor with 3, so the sample meets both sorts of section: 0 and 21 keep
  // only K, while 7 and 14 have K, N0, N1 and N2.
  for (int i = 0; i < 3000; i += 7) {
    std::string_view value;
    std::string section = "S" + std::to_string(i);
    ASSERT_TRUE(document.FindValue(section, "k", &value));
    EXPECT_EQ(value, std::to_string(i));
    EXPECT_EQ(document.FindValue(section, "n2", &value), i % 3 != 0);
    EXPECT_EQ(document.KeyNames(section).size(), i % 3 == 0 ? 1u : 4u);
  }
  EXPECT_EQ(document.SectionNames().size(), 3000u);
  EXPECT_EQ(document.SectionLine("S2999"), ProfileDocument::Parse(document.Serialize()).SectionLine("S2999"));
}

// Unchanged runs of the bytes read are written as runs: a document changed
// on every other line, in sections kept in the line array and in sections
// that took lines of their own, still gives every byte between the changes.
TEST(ProfileDocumentTest, ADocumentChangedAllOverGivesEveryByteBetweenTheChanges) {
  std::string before, after;
  for (int s = 0; s < 300; ++s) {
    std::string header = "[s" + std::to_string(s) + "]" + (s % 3 == 0 ? "\r\n" : "\n");
    before += header + "a=1\nb=2\n";
    // New lines take the first ending read, the header's of [s0].
    after += header + "a=" + std::to_string(s % 10) + "\nb=2\n" + (s % 2 ? "n=x\r\n" : "");
  }
  ProfileDocument document = ProfileDocument::Parse(before);
  for (int s = 0; s < 300; ++s) {
    std::string section = "s" + std::to_string(s);
    // In sections such as [s1] and [s11] the value written is the 1 already there, so sets that
    // change nothing are mixed in with those that do.
    document.SetValue(section, "a", std::to_string(s % 10));
    if (s % 2) document.SetValue(section, "n", "x");
  }
  EXPECT_EQ(document.Serialize(), after);
}

TEST(ProfileDocumentTest, BytesAreGivenOnlyWhileTheyAreTheContent) {
  const std::string text = "[a]\nk=1\n[b]\nk=2\n";
  // The last edit keeps the length of the text, so stale bytes could not be told by their size.
  const std::function<void(ProfileDocument &)> edits[] = {
      [](ProfileDocument &d) { d.RemoveSection("b"); },
      [](ProfileDocument &d) { d.RemoveKey("a", "k"); },
      [](ProfileDocument &d) { d.SetValue("a", "k", "2"); },
  };
  for (const auto &edit : edits) {
    ProfileDocument document = ProfileDocument::Parse(text);
    ASSERT_NE(document.Bytes(), nullptr);
    edit(document);
    // The copy is made after the edit, so it must not hand on the bytes of the first parse either.
    ProfileDocument copy = document.Clone();
    for (const ProfileDocument *d : {&document, &copy}) {
      std::shared_ptr<const std::string> bytes = d->Bytes();
      // An edited document may give no bytes at all. What it must not do is give bytes that differ
      // from what it would write.
      if (bytes != nullptr) {
        EXPECT_EQ(*bytes, d->Serialize());
      }
    }
  }
}

TEST(ProfileDocumentTest, CompactingKeepsTheLineEndingOfNewLines) {
  // New lines take the first line's ending as read: CRLF here, though every
  // line left after the first section is removed ends in LF alone.
  std::string text = "[first]\r\nk=1\r\n";
  for (int i = 0; i < 6000; ++i) text += "[S" + std::to_string(i) + "]\nk=1\n";
  ProfileDocument document = ProfileDocument::Parse(text);
  document.RemoveSection("first");
  // Each section leaves the shared lines: enough dead lines to compact.
  for (int i = 0; i < 6000; ++i) {
    // The key is new in each section, so each of the 6000 sections gains one line, and that line
    // ends in CRLF.
    document.SetValue("S" + std::to_string(i), "n", "v");
    document.CompactWhenWasteful();
  }
  document.SetValue("new", "k", "v");
  std::string bytes = document.Serialize();
  // The tail is 4 + 5 + 7 + 5 = 21 bytes: an old line with LF, then three new ones with CRLF.
  EXPECT_EQ(bytes.substr(bytes.size() - 21), "k=1\nn=v\r\n[new]\r\nk=v\r\n");
  // One carriage return for each of the 6000 added keys and two for the new section; those of
  // [first] went with it.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 6002);
}

TEST(ProfileDocumentTest, ACopyOfAnEditedDocumentKeepsTheLineEndingOfNewLines) {
  ProfileDocument document = ProfileDocument::Parse("[first]\r\nk=1\r\n[b]\nk=2\n");
  document.RemoveSection("first");
  document.SetValue("b", "n", "v");  // a text of its own: the copy is parsed again
  ProfileDocument copy = document.Clone();
  copy.SetValue("c", "k", "3");
  // The first line of the copied text ends in LF, so a copy that took its ending from that text
  // would write [c] with LF. The CRLF has to be carried over from the original.
  EXPECT_EQ(copy.Serialize(), "[b]\nk=2\nn=v\r\n[c]\r\nk=3\r\n");
}

TEST(ProfileDocumentTest, ADocumentOfNothingCanBeQueriedAndEdited) {
  // What a view holds once it let its parse go, and what no bytes parse to.
  auto fromNothing = [] { return ProfileDocument::Parse(std::shared_ptr<const std::string>()); };
  // Three ways to a document without content: built by default, parsed from a null pointer, and
  // parsed from an empty string. All three must behave alike.
  const std::function<ProfileDocument()> makers[] = {[] { return ProfileDocument(); }, fromNothing,
                                                     [] { return ProfileDocument::Parse(std::string()); }};
  for (const auto &make : makers) {
    ProfileDocument document = make();
    // The queries go through a const reference, so they are answered without any edit having
    // prepared the document.
    const ProfileDocument &d = document;
    std::string_view value;
    EXPECT_FALSE(d.FindValue("a", "k", &value));
    EXPECT_TRUE(d.Empty());
    EXPECT_TRUE(d.SectionNames().empty());
    EXPECT_TRUE(d.KeyNames("a").empty());
    EXPECT_EQ(d.SectionLine("a"), 0);
    EXPECT_EQ(d.EntryLine("a", "k"), 0);
    EXPECT_EQ(d.Serialize(), "");
    EXPECT_EQ(d.Clone().Serialize(), "");
    EXPECT_TRUE(d.Bytes() == nullptr || d.Bytes()->empty());
    // A document without content still has a serial other than 0.
    EXPECT_NE(d.Serial(), 0u);
    const ProfileEdit set{ProfileEdit::Kind::kSet, "a", "k", "v"}, removal{ProfileEdit::Kind::kRemoveSection, "a", {}, {}};
    // Setting a value would create both section and key, so it counts as a change; removing a
    // section that is not there does not.
    EXPECT_TRUE(set.Changes(d));
    EXPECT_FALSE(removal.Changes(d));
    d.Check();

    EXPECT_FALSE(document.RemoveKey("a", "k"));
    EXPECT_FALSE(document.RemoveSection("a"));
    document.CompactWhenWasteful();
    EXPECT_TRUE(document.SetValue("a", "k", "v"));
    // No line ending was ever read here, so new lines end in LF.
    EXPECT_EQ(document.Serialize(), "[a]\nk=v\n");
    ASSERT_TRUE(document.FindValue("A", "K", &value));
    EXPECT_EQ(value, "v");
    EXPECT_EQ(document.EntryLine("a", "k"), 2);
    document.Check();
    // Removing the only section brings the document back to nothing, with no blank line or header
    // left over.
    EXPECT_TRUE(document.RemoveSection("a"));
    EXPECT_EQ(document.Serialize(), "");
    EXPECT_TRUE(document.Empty());
  }
}

// A key is found by its trimmed name in any case, whether it starts its line
// and ends at its '=' or has blanks around it; a longer or shorter key with
// the same first letter is another key. Several keys of one section read
// together find what each alone finds.
TEST(ProfileDocumentTest, KeysAreFoundByTheirTrimmedNameAloneOrTogether) {
  const ProfileDocument document = ProfileDocument::Parse(std::string(
      "[s]\nPORT=short\nPORTNAME=plain\n  Title =  blanks \nCONN_TYPE=1\n=empty\nport=again\n"
      "[t]\nPORTNAME=other\n"));
  struct Case {
    const char *key;
    const char *value;  // null: not there
  };
  // Of two keys with one name the first in the file wins, so PORT gives short and not again. Only
  // keys are trimmed: the value of Title keeps its blanks. An empty key is a real key, found at
  // the line that starts with its equals sign.
  const Case cases[] = {{"PORTNAME", "plain"}, {"portname", "plain"}, {" PORT ", "short"}, {"PORTN", nullptr},
                        {"PORTNAMES", nullptr}, {"TITLE", "  blanks "}, {"title ", "  blanks "},
                        {"CONNTYPE", nullptr}, {"", "empty"}};
  std::vector<std::string_view> keys;
  for (const Case &c : cases) {
    std::string_view value;
    bool found = document.FindValue("S", c.key, &value);
    EXPECT_EQ(found, c.value != nullptr) << c.key;
    if (found && c.value != nullptr) {
      EXPECT_EQ(value, c.value) << c.key;
    }
    keys.emplace_back(c.key);
  }
  // One place for each key, null until the key is reported. This shows both a key given twice and,
  // after the call, a key that was left out.
  std::vector<const char *> together(keys.size(), nullptr);
  document.FindValues("s", keys.data(), keys.size(), [&](size_t i, std::string_view value) {
    EXPECT_EQ(together[i], nullptr) << "key " << i << " given twice";
    together[i] = value.data();
    EXPECT_EQ(value, cases[i].value) << cases[i].key;
  });
  // A missing key gets no callback, so its place must still be null.
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(together[i] != nullptr, cases[i].value != nullptr) << cases[i].key;
  // For a section that does not exist the callback must not run for any key.
  document.FindValues("none", keys.data(), keys.size(), [](size_t, std::string_view) { ADD_FAILURE(); });
}

TEST(EditLogTest, AnEmptyLogMakesNothingAndAnUndoneAddLeavesItEmpty) {
  EditLog log;
  ProfileDocument document = ProfileDocument::Parse("[a]\nk=1\n");
  EXPECT_EQ(log.size(), 0u);
  // A limit of 0 makes any size count as large, so this is the merge of a log that has nothing to
  // merge.
  log.MergeWhenLarge(0);
  EXPECT_FALSE(log.ApplyTo(document));
  ProfileDocument nothing;
  EXPECT_FALSE(log.ApplyTo(nothing));

  // Empty texts take no room, and an undone Add takes its texts back.
  const ProfileEdit edits[] = {{ProfileEdit::Kind::kSet, "a", "k", ""},
                               {ProfileEdit::Kind::kRemoveKey, "a", "k", {}},
                               {ProfileEdit::Kind::kRemoveSection, "a", {}, {}},
                               {ProfileEdit::Kind::kSet, "b", "", "x"}};
  // Each edit is undone before the next is added, so every Undo takes back the newest entry.
  for (const ProfileEdit &edit : edits) log.Undo(log.Add(edit));
  EXPECT_EQ(log.size(), 0u);
  EXPECT_FALSE(log.ApplyTo(document));
  EXPECT_EQ(document.Serialize(), "[a]\nk=1\n");

  // Two of the undone edits are added again, which shows that the log still works after taking
  // texts back. One has an empty value and the other an empty key; they are written as k= and =x.
  log.Add(edits[0]);
  log.Add(edits[3]);
  EXPECT_TRUE(log.ApplyTo(nothing));
  EXPECT_EQ(nothing.Serialize(), "[a]\nk=\n[b]\n=x\n");
}

// Edits of every kind in a seeded random order, on profiles that take every
// path: lines shared and owned, the hint and the index, long sections with a
// key index, duplicate names, CRLF, no final line ending. After each edit the
// document keeps every invariant (checked in debug builds) and reads as a
// fresh parse of its bytes reads.
TEST(ProfileDocumentTest, RandomEditsKeepTheDocumentWhole) {
  std::string longSection = ";lead\n[long]\n";
  for (int i = 0; i < 40; ++i) longSection += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  const std::string starts[] = {
      "",
      "[a]\nk=1",
      "; c\n\n[a]\r\nk=1\r\n\n;x\r\n[B]\r\nj = 2\r\n[ A ]\r\nk=3\r\n",
      longSection + "[a]\nk=1\n\n",
      "\xEF\xBB\xBF[c]\nx=1\n[a]\nk=1\n[c]\nx=2\nnot an entry\n[b]",
  };
  // Several of these are one section or key to the document: a and A, k and K. The random edits
  // thus often meet a name in another case or with blanks around it.
  const char *sections[] = {"a", "B", " c ", "A", "long", "new"};
  const char *keys[] = {"k", "K", "j", " x ", "k7", "k39", "fresh"};
  const char *values[] = {"", "1", "v=w", " spaced "};
  // The seed is fixed so that a failing step comes up again on the next run. The standard leaves
  // the distribution's algorithm open, so another standard library may give another order.
  std::mt19937 random(20261225);
  auto pick = [&random](const auto &options) {
    // Both bounds of the distribution are inclusive, hence the size less one.
    return options[std::uniform_int_distribution<size_t>(0, std::size(options) - 1)(random)];
  };
  for (const std::string &start : starts) {
    ProfileDocument document = ProfileDocument::Parse(start);
    for (int step = 0; step < 300; ++step) {
      ProfileEdit edit;
      // Of the 13 rolls, 0 to 5 set a value, 6 to 8 remove a key and 9 removes a section. Rolls
      // 10, 11 and 12 each stand for one of the edits made directly on the document, which ignore
      // the kind chosen here.
      unsigned roll = std::uniform_int_distribution<unsigned>(0, 12)(random);
      edit.kind = roll < 6 ? ProfileEdit::Kind::kSet : roll < 9 ? ProfileEdit::Kind::kRemoveKey
                                                                : ProfileEdit::Kind::kRemoveSection;
      edit.section = pick(sections);
      edit.key = pick(keys);
      edit.value = pick(values);
      if (roll >= 10) {  // the edits the tool makes
        // These edits cannot be asked beforehand whether they will change anything, so their
        // result is checked against the bytes before and after.
        const std::string old = document.Serialize();
        bool changed = roll == 10   ? document.RemoveSectionWithItsComments(edit.section)
                       : roll == 11 ? document.RenameSection(edit.section, pick(sections))
                                    : document.EndWithBlankLine();
        ASSERT_EQ(changed, document.Serialize() != old) << "step " << step;
      } else {
        // Asked before the edit is applied, since afterwards a set would find its value already in
        // place.
        bool changes = edit.Changes(document);
        ASSERT_EQ(edit.ApplyTo(document), changes) << "step " << step;
      }
      document.Check();
      if (roll < 10 && edit.kind == ProfileEdit::Kind::kSet) {
        std::string_view value;
        ASSERT_TRUE(document.FindValue(edit.section, edit.key, &value));
        // The value comes back exactly as given: blanks are kept, and v=w is not split at its own
        // equals sign.
        EXPECT_EQ(value, edit.value);
      }
      std::string bytes = document.Serialize();
      ProfileDocument again = ProfileDocument::Parse(bytes);
      ASSERT_EQ(again.SectionNames(), document.SectionNames()) << bytes;
      ASSERT_EQ(ShownLines(again), ShownLines(document)) << bytes;
      for (const char *section : sections) {
        ASSERT_EQ(again.KeyNames(section), document.KeyNames(section)) << bytes;
        ASSERT_EQ(again.SectionLine(section), document.SectionLine(section)) << bytes;
        for (const char *key : keys) {
          // Declared anew for each key, so a key that neither document has compares two empty
          // views and not what an earlier key left.
          std::string_view mine, theirs;
          ASSERT_EQ(again.FindValue(section, key, &theirs), document.FindValue(section, key, &mine)) << bytes;
          ASSERT_EQ(theirs, mine);
          ASSERT_EQ(again.EntryLine(section, key), document.EntryLine(section, key)) << bytes;
        }
      }
      // A copy is checked after steps 49, 99 and so on up to 299, six times for each starting
      // text.
      if (step % 50 == 49) {
        ProfileDocument copy = document.Clone();
        ASSERT_EQ(copy.Serialize(), bytes);
      }
    }
  }
}

}  // namespace
}  // namespace ruzivir::platform
