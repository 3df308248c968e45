// One profile file in memory, kept line by line so that an edit changes only
// the lines it must and everything else is written back byte for byte.
#ifndef RUZIVIR_PLATFORM_PROFILE_DOCUMENT_H
#define RUZIVIR_PLATFORM_PROFILE_DOCUMENT_H

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ruzivir::platform {

// Names are matched trimmed and without regard to the case of A to Z.
std::string NameKey(std::string_view name);
std::string_view TrimBlanks(std::string_view text);
// A number no profile content of this process had before.
uint64_t NextDocumentSerial();

// What a profile can hold so that it reads back exactly as written: a name or
// value holding a line break would become lines of its own, a section name
// holding '[' or ']' or a key holding '=' (or starting like a header or a
// comment) would read back as something else, an empty name as nothing.
bool CanStoreSectionName(const char *section);
bool CanStoreKeyName(const char *key);
bool CanStoreValue(const char *value);

class ProfileDocument {
 public:
  enum class LineKind : uint8_t { kBlank, kComment, kSection, kEntry, kOther };
  enum class Ending : uint8_t { kNone, kLf, kCrLf };

  ProfileDocument() = default;
  // Lines point into the document's own text: it moves, but is never copied.
  ProfileDocument(ProfileDocument &&) = default;
  ProfileDocument &operator=(ProfileDocument &&) = default;
  ProfileDocument(const ProfileDocument &) = delete;
  ProfileDocument &operator=(const ProfileDocument &) = delete;

  static ProfileDocument Parse(std::string bytes);
  // A copy to edit; one of a document that no edit has touched shares its text.
  ProfileDocument Clone() const;
  std::string Serialize() const;

  // Raw value (blanks kept) of the first entry of the first section so named.
  bool FindValue(std::string_view section, std::string_view key, std::string_view *value) const;
  bool Empty() const { return sections_.empty() && preamble_.empty(); }
  // Names as written, in file order, later duplicates left out.
  std::vector<std::string_view> SectionNames() const;
  std::vector<std::string_view> KeyNames(std::string_view section) const;
  // 1-based line numbers for diagnostics; 0 when there is no such line.
  int SectionLine(std::string_view section) const;
  int EntryLine(std::string_view section, std::string_view key) const;

  // Tells one content from another: a new document and every change get a
  // number no document of this process had before.
  uint64_t Serial() const { return serial_; }

  // Each returns true when the document changed. A value is stored exactly:
  // the next FindValue gives these bytes back.
  bool SetValue(std::string_view section, std::string_view key, std::string_view value);
  bool RemoveKey(std::string_view section, std::string_view key);
  bool RemoveSection(std::string_view section);
  // Every edit keeps the text of its new line: once those texts outgrow the
  // document's own, it is parsed again from what it now holds, so that a
  // document edited many times stays in proportion to its text.
  void CompactWhenWasteful();

 private:
  struct Line {
    std::string_view text;  // without its line ending
    Ending ending = Ending::kLf;
    LineKind kind = LineKind::kOther;
    uint32_t equals = 0;     // position of the first '=' of an entry
    uint32_t keyBegin = 0;   // the entry's key, trimmed: text.substr(keyBegin, keyLength)
    uint32_t keyLength = 0;
  };
  struct Section {
    std::string name;         // as written, trimmed
    std::vector<Line> lines;  // lines[0] is the header
    // NameKey of a key -> its first entry line; built at the first lookup in
    // a section too long to search line by line.
    mutable std::unique_ptr<std::unordered_map<std::string, size_t>> keys;
  };

  bool Changed() {
    serial_ = NextDocumentSerial();
    return true;
  }
  static Line MakeLine(std::string_view text, Ending ending);
  // A line whose text is the pieces one after the other.
  Line OwnedLine(std::initializer_list<std::string_view> pieces, Ending ending);
  char *Keep(size_t size);
  static std::string_view KeyOf(const Line &line);
  static long FindEntry(const Section &section, std::string_view key);
  void IndexSections();
  const Section *Find(std::string_view section) const;
  Section *Find(std::string_view section);
  Line *LastLine();
  int FirstLineOf(size_t sectionIndex) const;

  std::shared_ptr<const std::string> text_;  // the bytes parsed
  // Texts of lines written since, packed into blocks that never move; a
  // long text gets a block of its own, placed before the block being filled.
  std::vector<std::unique_ptr<char[]>> owned_;
  size_t ownedBytes_ = 0;  // of all blocks
  size_t blockUsed_ = 0, blockSize_ = 0;  // of owned_.back()
  std::string bom_;
  std::vector<Line> preamble_;  // lines before the first section
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> sectionIndex_;  // NameKey -> first section
  // Reads come in runs on one section: the last name asked for and what it
  // found (an index into sections_, or -1).
  mutable std::string lastAsked_;
  mutable long lastFound_ = -1;
  mutable bool lastValid_ = false;
  Ending defaultEnding_ = Ending::kLf;
  uint64_t serial_ = NextDocumentSerial();
};

// One change of a profile; its texts belong to the caller.
struct ProfileEdit {
  enum class Kind : uint8_t { kSet, kRemoveKey, kRemoveSection };
  Kind kind = Kind::kSet;
  std::string_view section, key, value;
  // True when the document changed.
  bool ApplyTo(ProfileDocument &document) const;
  // True when ApplyTo would change the document.
  bool Changes(const ProfileDocument &document) const;
};

}  // namespace ruzivir::platform

#endif
