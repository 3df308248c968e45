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

#include "../cfg_string.h"

namespace ruzivir::platform {

// Names are matched trimmed and without regard to the case of A to Z.
std::string NameKey(std::string_view name);
inline std::string_view TrimBlanks(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}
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
  static ProfileDocument Parse(std::shared_ptr<const std::string> bytes);
  // The bytes an unedited document was parsed from, shared; null once edited.
  std::shared_ptr<const std::string> Bytes() const { return edited_ ? nullptr : text_; }
  // A copy to edit; one of a document that no edit has touched shares its text.
  ProfileDocument Clone() const;
  std::string Serialize() const;

  // Raw value (blanks kept) of the first entry of the first section so named.
  bool FindValue(std::string_view section, std::string_view key, std::string_view *value) const;
  bool Empty() const;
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
  // Every edit keeps the text of its new line: once the texts of lines that
  // later edits replaced or removed outweigh the ones still in use, it is
  // parsed again from what it now holds, so that a document edited many
  // times stays in proportion to its text.
  void CompactWhenWasteful();

 private:
  // A line is its text (without its line ending) and what it is. A line read
  // from the file points into the parsed bytes, a line written since into the
  // document's own blocks.
  struct Line {
    const char *data = nullptr;
    uint32_t length = 0;
    uint32_t kind : 3;
    uint32_t ending : 2;
    uint32_t equals : 27;  // of an entry: position of its first '=', or kFarEquals
    Line() : kind(0), ending(0), equals(0) {}
    std::string_view Text() const { return std::string_view(data, length); }
    LineKind Kind() const { return static_cast<LineKind>(kind); }
    Ending End() const { return static_cast<Ending>(ending); }
    size_t Equals() const;
    std::string_view Key() const;  // of an entry, trimmed
  };
  static constexpr uint32_t kFarEquals = (1u << 27) - 1;  // found again when asked for
  // Most of a long section's entries, by the NameKey of their key.
  using KeyIndex = std::unordered_map<std::string, size_t>;
  // What only an edited or a long section needs.
  struct SectionExtra {
    bool ownsLines = false;  // its lines left the document's line array for lines
    std::vector<Line> lines;
    std::unique_ptr<KeyIndex> keys;
  };
  // A section is a run of lines, the first its header; until an edit changes
  // how many lines it has, they stay in the document's one line array.
  struct Section {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t hash = 0;          // of its name, as NameKey would write it
    bool firstOfName = false;   // the one that reads and writes of its name find
    // Where the name stands in the header, when that is short enough to
    // keep here (nameLength kNameElsewhere: found in the header again).
    uint8_t nameBegin = 0;
    uint16_t nameLength = UINT16_MAX;
    mutable std::unique_ptr<SectionExtra> extra;

    Section() = default;
    Section(Section &&) noexcept = default;
    Section &operator=(Section &&) noexcept = default;
    // A copy owns its lines where this section does; a key index is built
    // again when needed.
    Section(const Section &other);
  };
  struct LineRun {
    Line *begin;
    size_t size;
    Line &operator[](size_t i) const { return begin[i]; }
  };

  bool Changed() {
    serial_ = NextDocumentSerial();
    edited_ = true;  // removals write no text of their own, yet the bytes no longer match
    return true;
  }
  static Line MakeLine(std::string_view text, Ending ending);
  // Parsed again from what it holds, keeping the line ending new lines take.
  ProfileDocument Reparsed() const;
  // A line whose text is the pieces one after the other.
  Line OwnedLine(std::initializer_list<std::string_view> pieces, Ending ending);
  char *Keep(size_t size);
  LineRun LinesOf(const Section &section) const;
  // The section's lines in a vector of its own, so that lines can come and go.
  std::vector<Line> &OwnLines(Section &section);
  static constexpr uint16_t kNameElsewhere = UINT16_MAX;
  static std::string_view NameOf(const Line &header);
  std::string_view NameOf(const Section &section) const;
  // Where the name stands in header, and its hash.
  static void KeepName(Section &section, const Line &header);
  long FindEntry(const Section &section, std::string_view key) const;
  void IndexSections();
  void AddToIndex(size_t sectionIndex);
  long Lookup(std::string_view name) const;
  bool IsNamed(size_t sectionIndex, std::string_view trimmedName, uint32_t hash) const;
  const Section *Find(std::string_view section) const;
  Section *Find(std::string_view section);
  Line *LastLine();
  int FirstLineOf(size_t sectionIndex) const;
  void AppendSection(std::string_view name, std::string_view key, std::string_view value);
  void InsertLine(Section &section, size_t at, const Line &line);
  // Counts the text of a line that leaves the document, when it was written
  // since the parse.
  void Bury(const Line &line);

  std::shared_ptr<const std::string> text_;  // the bytes parsed
  // Texts of lines written since, packed into blocks that never move; a
  // long text gets a block of its own, placed before the block being filled.
  std::vector<std::unique_ptr<char[]>> owned_;
  size_t ownedBytes_ = 0;  // of all blocks
  size_t deadBytes_ = 0;   // of texts in them that no line holds any more
  size_t blockUsed_ = 0, blockSize_ = 0;  // of owned_.back()
  size_t deadLines_ = 0;  // in lines_, of sections removed or moved out
  bool bom_ = false;
  bool edited_ = false;  // since parsed
  std::vector<Line> lines_;
  Section preamble_;  // the lines before the first section; it has no header
  std::vector<Section> sections_;
  // Open addressing on the name hash: 1 + index of the first section of each
  // name, 0 for a free slot. Size a power of two, at most half full.
  std::vector<uint32_t> slots_;
  // Reads come in runs on one section and walk a profile in file order: the
  // section found last is tried first, then the one after it.
  mutable long lastFound_ = -1;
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
