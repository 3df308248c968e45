// The lines of a profile file that the library reads past without a word.
#include <map>

#include "check.h"
#include "profile_document.h"

namespace ruzivir::tool {

namespace {

using platform::NameKey;
using platform::TrimBlanks;

struct Scan {
  const std::string &path;
  std::vector<Problem> *problems;
  std::string section;  // the section lines count to; empty before the first
  bool inRepeatedSection = false;
  bool preambleTold = false;
  std::map<std::string, int> sections, keys;  // NameKey -> first line

  void Add(const char *kind, int line, const std::string &message) {
    problems->push_back({kind, path, line, section, message});
  }

  void Header(std::string_view text, int line) {
    size_t open = text.find('[');
    size_t close = text.find(']', open);
    std::string name(TrimBlanks(text.substr(open + 1, close - open - 1)));
    section = name;
    keys.clear();
    auto [first, added] = sections.emplace(NameKey(name), line);
    inRepeatedSection = !added;
    if (inRepeatedSection)
      Add("duplicate-section", line,
          "section [" + name + "] repeats the section of line " + std::to_string(first->second) +
              ": only the first counts, this one and its keys are ignored");
  }

  void Entry(std::string_view text, int line) {
    if (inRepeatedSection) return;
    std::string key(TrimBlanks(text.substr(0, text.find('='))));
    auto [first, added] = keys.emplace(NameKey(key), line);
    if (!added)
      Add("duplicate-key", line,
          "key '" + key + "' of [" + section + "] repeats the key of line " + std::to_string(first->second) +
              ": only the first counts, this one is ignored");
  }

  void Line(std::string_view text, int line) {
    std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') return;
    bool header = trimmed[0] == '[' && trimmed.find(']') != std::string_view::npos;
    if (header) return Header(text, line);
    if (trimmed[0] == '[')
      return Add("header-without-bracket", line,
                 "section header '" + std::string(trimmed) + "' has no ']': it starts no section, and the lines after it " +
                     (section.empty() ? "are ignored" : "count to [" + section + "]"));
    if (section.empty()) {
      if (!preambleTold) Add("text-before-section", line, "text before the first section is ignored: '" + std::string(trimmed) + "'");
      preambleTold = true;
      return;
    }
    if (trimmed.find('=') == std::string_view::npos)
      return Add("line-without-equals", line, "line '" + std::string(trimmed) + "' of [" + section + "] has no '=': ignored");
    Entry(text, line);
  }
};

}  // namespace

void LintProfile(const std::string &path, std::vector<Problem> *problems) {
  std::string bytes = ReadBytes(path);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  Scan scan{path, problems};
  int line = 0;
  for (size_t pos = 0; pos < bytes.size();) {
    size_t lf = bytes.find('\n', pos);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    size_t shown = end > pos && bytes[end - 1] == '\r' ? end - 1 : end;
    scan.Line(std::string_view(bytes).substr(pos, shown - pos), ++line);
    pos = end + 1;
  }
}

}  // namespace ruzivir::tool
