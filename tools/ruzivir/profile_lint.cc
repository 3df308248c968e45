// The lines of a profile file that the library reads past without a word.
#include "check.h"
#include "profile_document.h"

namespace ruzivir::tool {

namespace {

using platform::ProfileDocument;
using platform::TrimBlanks;
using LineKind = ProfileDocument::LineKind;

// The state of one pass over one profile. path is held by reference, so the string must outlive
// the scan, and problems are added after those already in the caller's vector.
struct Scan {
  const std::string &path;
  std::vector<Problem> *problems;
  bool preambleTold = false;

  void Add(const char *kind, const ProfileDocument::LineView &line, const std::string &message) {
    problems->push_back({kind, path, line.number, std::string(line.section), message});
  }

  void Header(const ProfileDocument::LineView &line) {
    // repeats is 0 for a first occurrence, else the number of the line that came first, which the
    // message quotes.
    if (line.repeats != 0)
      Add("duplicate-section", line,
          "section [" + std::string(line.section) + "] repeats the section of line " +
              std::to_string(line.repeats) + ": only the first counts, this one and its keys are ignored");
  }

  void Entry(const ProfileDocument::LineView &line) {
    if (line.repeats == 0) return;
    Add("duplicate-key", line,
        "key '" + std::string(line.key) + "' of [" + std::string(line.section) + "] repeats the key of line " +
            std::to_string(line.repeats) + ": only the first counts, this one is ignored");
  }

  // The order of the tests matters. An unclosed header is told before the test for a section, so
  // that it gets its own message even above the first section, where it would otherwise pass for
  // stray text.
  void Line(const ProfileDocument::LineView &line) {
    if (line.kind == LineKind::kBlank || line.kind == LineKind::kComment) return;
    if (line.kind == LineKind::kSection) return Header(line);
    const std::string shown(TrimBlanks(line.text));
    const std::string section(line.section);
    if (line.unclosedHeader)
      return Add("header-without-bracket", line,
                 "section header '" + shown + "' has no ']': it starts no section, and the lines after it " +
                     (line.inSection ? "count to [" + section + "]" : "are ignored"));
    if (!line.inSection) {
      // Only the first stray line is told: three of them above the first section give one problem,
      // with the text and number of the first.
      if (!preambleTold) Add("text-before-section", line, "text before the first section is ignored: '" + shown + "'");
      preambleTold = true;
      return;
    }
    if (line.kind == LineKind::kOther)
      return Add("line-without-equals", line, "line '" + shown + "' of [" + section + "] has no '=': ignored");
    // What gets this far is an entry with a '=' inside a section, so only a repeated key is left
    // to look for.
    Entry(line);
  }
};

}  // namespace

// ReadBytes gives an empty string for a file it cannot open, so such a file adds no problem here.
void LintProfile(const std::string &path, std::vector<Problem> *problems) {
  const ProfileDocument document = ProfileDocument::Parse(ReadBytes(path));
  Scan scan{path, problems};
  document.ForEachLine([&scan](const ProfileDocument::LineView &line) { scan.Line(line); });
}

}  // namespace ruzivir::tool
