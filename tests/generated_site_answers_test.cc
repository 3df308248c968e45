// Everything callers can learn of a generated site of the benchmark's kind
// (lists, node copies, key values through the whole chain, section names and
// the bytes opening writes), after a first and a second open. The first
// open's answers are compared with the answers as they were before opening
// was made faster, kept one a line in tests/data/baseline_generated_site.txt;
// the second open must give the very same answers.
//
// On a difference the test prints the first differing lines as a unified
// diff and leaves the whole new answers of both opens in a file whose path
// it names. When a change of the answers is meant, write the baseline anew
// and review it as part of the change:
//   RUZIVIR_UPDATE_BASELINE=1 build/tests/ruzivir_tests --gtest_filter='GeneratedSiteAnswers.*'
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "port_inspection.h"
#include "site_generator.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

// One answer a line: "[site] question: answer"; ESC in a list
// shows as '|', a file's lines are "file:line: text".
class Answers {
 public:
  explicit Answers(std::string where) : where_(std::move(where)) {}
  void Add(const std::string &question, const std::string &answer) {
    lines_.push_back("[" + where_ + "] " + question + ": " + answer);
  }
  // A file as opening left it, a line of it an answer.
  void AddFile(const std::string &name, const std::string &bytes) {
    std::istringstream in(bytes);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) Add(name + ":" + std::to_string(number), line);
    if (!bytes.empty() && bytes.back() != '\n') Add(name + " ends without a newline", "");
  }
  const std::vector<std::string> &lines() const { return lines_; }

 private:
  std::string where_;
  std::vector<std::string> lines_;
};

std::string NodeText(CFPortObject *object, uint32_t definitions, const std::string &name) {
  CFPortNode *node = nullptr;
  if (CFPortGetPortNode(object, name.c_str(), inspect::kAllPortTypes, &node) == 0) return "none";
  auto text = [](const char *s) { return s == nullptr ? std::string("(null)") : std::string(s); };
  auto number = [](int32_t n) { return std::to_string(n); };
  const std::pair<const char *, std::string> fields[] = {
      {"assigned", number(node->assigned)},       {"defined", number(node->defined)},
      {"nif", number(node->nifProfile != 0)},     {"portName", text(node->portName)},
      {"sectionName", text(node->sectionName)},   {"present", number(node->present)},
      {"lineProtocolFlag", number(node->lineProtocolFlag)}, {"nonSwitched", number(node->nonSwitched)},
      {"pcmName", text(node->pcmName)},           {"portType", number(node->portType)},
      {"configurable", number(node->configurable)}};
  std::string line;
  for (const auto &[label, value] : fields) line += (line.empty() ? "" : " ") + std::string(label) + "=" + value;
  for (const char *key : {"PORTNAME", "LINEPROTOCOL", "CONNTYPE", "TITLE", "WINDOW", "MTU", "TIMEOUT", "NOWHERE"}) {
    char *value = nullptr;
    CFPortGetPortKeyValue(object, node, key, &value);
    line += std::string(" ") + key + "=" + Take(value);
  }
  char *section = nullptr;
  int found = CFPortGetPortSecName(definitions, name.c_str(), &section);
  line += " section " + std::to_string(found) + ":" + Take(section);
  FreeNode(node);
  return line;
}

// Every list, then every listed port's node and values.
void AddAnswers(CFPortObject *object, uint32_t definitions, Answers &answers) {
  struct Query {
    const char *name;
    char *(*call)(CFPortObject *, int32_t, char **);
  };
  const Query queries[] = {{"AvailPorts", CFPortGetAvailPorts},
                           {"XPorts", CFPortGetXPorts},
                           {"AssignedPorts", CFPortGetAssignedPorts},
                           {"UnAssignedPorts", CFPortGetUnAssignedPorts}};
  for (int32_t type = 1; type <= 4; ++type) {
    for (const Query &query : queries) {
      char *list = nullptr;
      query.call(object, type, &list);
      answers.Add(std::string(query.name) + " type " + std::to_string(type), Bars(Take(list)));
    }
  }
  for (int32_t card = 0; card < inspect::kCards; ++card) {
    char *list = nullptr;
    CFPortGetAvailZantoPorts(object, card, &list);
    answers.Add("AvailZantoPorts card " + std::to_string(card), Bars(Take(list)));
  }
  char *cards = nullptr;
  CFPortGetConfigZantoCards(object, &cards);
  answers.Add("ConfigZantoCards", Bars(Take(cards)));
  std::vector<std::string> names;
  for (int32_t type = 1; type <= 3; ++type) {
    char *list = nullptr;
    CFPortGetXPorts(object, type, &list);
    std::string items = Take(list);
    // Past the head: "PORTTYPE", ESC, the type.
    for (size_t at = items.find('\x1b', items.find('\x1b') + 1); at != std::string::npos;) {
      size_t next = items.find('\x1b', at + 1);
      names.push_back(items.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
      at = next;
    }
  }
  for (const std::string &name : names) answers.Add("port " + name, NodeText(object, definitions, name));
}

// What callers learn after each of two opens of the generated site.
std::vector<std::vector<std::string>> SiteAnswers(const char *siteName, int scale) {
  Site site;
  bench::GenerateSite(site.dir.path(), scale);
  std::vector<std::vector<std::string>> opens;
  for (int open = 1; open <= 2; ++open) {
    Answers answers(siteName);
    CFPortObject *object = site.Open();
    AddAnswers(object, inspect::Inspect(object).definitionsProfile, answers);
    CFPortCloseObject(object, 0);
    answers.AddFile("definitions.ini", ReadFile(site.definitions));
    answers.AddFile("ports.ini", ReadFile(site.ports));
    opens.push_back(answers.lines());
  }
  return opens;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// The first stretch where two texts differ: from the first differing line
// to where a few lines agree again (looked for among the next lines of
// both, then along a run of lines changed in place), or to the ends.
struct Hunk {
  size_t start, endExpected, endActual;
  bool moreFollow;  // the texts differ after the hunk too
};

Hunk FirstHunk(const std::vector<std::string> &expected, const std::vector<std::string> &actual) {
  constexpr size_t kAgreeing = 3, kLookAhead = 200;
  size_t start = 0;
  while (start < expected.size() && start < actual.size() && expected[start] == actual[start]) ++start;
  auto agree = [&](size_t e, size_t a) {
    for (size_t k = 0; k < kAgreeing; ++k, ++e, ++a) {
      if (e >= expected.size() || a >= actual.size()) return e >= expected.size() && a >= actual.size();
      if (expected[e] != actual[a]) return false;
    }
    return true;
  };
  auto hunkTo = [&](size_t endExpected, size_t endActual) {
    auto rest = [](const std::vector<std::string> &lines, size_t from) {
      return lines.begin() + static_cast<std::ptrdiff_t>(from);
    };
    bool moreFollow = !std::equal(rest(expected, endExpected), expected.end(), rest(actual, endActual), actual.end());
    return Hunk{start, endExpected, endActual, moreFollow};
  };
  // Lines put in or taken out near the start, then a long run of lines
  // changed in place.
  for (size_t skipped = 1; skipped <= kLookAhead; ++skipped)
    for (size_t e = 0; e <= skipped; ++e)
      if (agree(start + e, start + skipped - e)) return hunkTo(start + e, start + skipped - e);
  for (size_t k = kLookAhead; start + k < std::min(expected.size(), actual.size()); ++k)
    if (agree(start + k, start + k)) return hunkTo(start + k, start + k);
  return Hunk{start, expected.size(), actual.size(), false};
}

// The first hunk as a unified diff with a little context; each side is cut
// short after a few lines, so that what a line became shows beside it.
std::string FirstDifference(const char *was, const std::vector<std::string> &expected, const char *is,
                            const std::vector<std::string> &actual) {
  constexpr size_t kContext = 2, kShownEachSide = 10;
  const Hunk hunk = FirstHunk(expected, actual);
  const size_t from = hunk.start > kContext ? hunk.start - kContext : 0;
  const size_t after = std::min(kContext, expected.size() - hunk.endExpected);
  auto range = [](size_t first, size_t count) {
    return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
  };
  std::ostringstream diff;
  diff << "--- " << was << "\n+++ " << is << "\n@@ -" << range(from, hunk.endExpected + after - from) << " +"
       << range(from, hunk.endActual + after - from) << " @@\n";
  for (size_t i = from; i < hunk.start; ++i) diff << " " << expected[i] << "\n";
  auto side = [&](char mark, const std::vector<std::string> &lines, size_t end) {
    for (size_t i = hunk.start; i < end && i < hunk.start + kShownEachSide; ++i) diff << mark << lines[i] << "\n";
    if (end - hunk.start > kShownEachSide) diff << mark << "... (" << end - hunk.start - kShownEachSide << " more)\n";
  };
  side('-', expected, hunk.endExpected);
  side('+', actual, hunk.endActual);
  for (size_t i = hunk.endExpected; i < hunk.endExpected + after; ++i) diff << " " << expected[i] << "\n";
  if (hunk.moreFollow) diff << "... (more lines differ further on)\n";
  return diff.str();
}

// The second open writes nothing, so the files read the same after it too.
TEST(GeneratedSiteAnswers, StayTheSameAfterFirstAndSecondOpen) {
  const std::string baseline = std::string(RUZIVIR_TEST_DATA) + "/baseline_generated_site.txt";
  std::vector<std::vector<std::string>> opens = SiteAnswers("large", bench::ScaleOf("large"));
  const std::vector<std::string> &first = opens[0], &second = opens[1];
  const char *update = std::getenv("RUZIVIR_UPDATE_BASELINE");
  if (update != nullptr && std::string(update) == "1") {
    WriteFile(baseline, Joined(first));
    EXPECT_EQ(second, first) << FirstDifference("first open", first, "second open", second);
    GTEST_SKIP() << "wrote the baseline " << baseline << "; review the change and commit it";
  }
  ASSERT_TRUE(FileExists(baseline)) << baseline;
  std::vector<std::string> expected = Lines(ReadFile(baseline));
  if (first != expected || second != first) {
    std::string kept = std::string(::testing::TempDir()) + "generated_site_answers.txt";
    WriteFile(kept, "# first open\n" + Joined(first) + "# second open\n" + Joined(second));
    ADD_FAILURE() << "answers changed; all of them, of both opens, are in " << kept
                  << " (RUZIVIR_UPDATE_BASELINE=1 writes the first open's as the baseline)\n"
                  << (first != expected ? FirstDifference(baseline.c_str(), expected, "first open", first)
                                        : FirstDifference("first open", first, "second open", second));
  }
}

}  // namespace
}  // namespace ruzivir::test
