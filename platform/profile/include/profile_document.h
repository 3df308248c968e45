// One profile file in memory, kept line by line so that an edit changes only
// the lines it must and everything else is written back byte for byte.
//
// Line record (16 bytes where pointers take 8):
//   data      pointer   the line's first byte, in the bytes parsed (text_) or
//                       in one of the document's own blocks (owned_)
//   length    uint32    bytes of text, its line ending left out; a longer
//                       line throws length_error at the parse or the edit
//   kind      3 bits    LineKind, always what MakeLine finds in the text:
//                       kBlank    nothing but blanks (space, tab)
//                       kComment  first non-blank is ';' or '#'
//                       kSection  first non-blank is '[', a ']' after it
//                       kEntry    otherwise, an '=' anywhere in it
//                       kOther    anything else
//   ending    2 bits    Ending: kNone, kLf or kCrLf ("\r" then "\n")
//   equals    27 bits   of an entry, the offset of its first '=' in the text,
//                       or kFarEquals when that is kFarEquals or more (then
//                       searched for again); 0 for every other kind
// A line never holds a line feed (what is stored is what CanStore* allows,
// checked by the callers). Only the document's last line may
// have ending kNone: an edit that puts a line after it gives it the ending
// new lines take (defaultEnding_: the first ending read, else LF), and one
// that takes the last line away leaves kNone to the line before.
//
// Line array (lines_): the parsed lines in file order. A section is a run
// of it, or lines of its own (below); lines of a removed section, or of one
// that took its lines out, stay in the array with nothing pointing at them,
// counted in deadLines_, until the document is parsed again.
//
// Section record (24 bytes where pointers take 8):
//   first, count     uint32 each  the run [first, first + count) of lines_;
//                                 unused (count 0) once extra->ownsLines
//   hash             uint32       FNV-1a of the trimmed name, A to Z upper-cased
//   firstOfName      bool         no earlier section has the name: only such
//                                 a section is read, written or listed (a
//                                 removal takes every section of the name)
//   nameBegin        uint8        the name's offset in the header line ...
//   nameLength       uint16       ... and its length, or kNameElsewhere when
//                                 it begins past 255 or is 65535 bytes or
//                                 longer (found in the header again)
//   extra            pointer      null but for a section that owns its lines
//                                 (a vector, for lines that come and go) or
//                                 was searched while it had more than 24
//                                 lines (its key index: NameKey of a key ->
//                                 position of its first entry among the
//                                 section's lines)
// A section's first line is its header (kSection) and no other line of it is
// one. The preamble is a section without a header: the lines before the first
// header, its run starting at line 0, never named, never indexed. The runs
// that stay in the array, preamble first and then the sections in file order,
// lie in ascending order and never overlap; a line can be added to a run only
// while it ends the array, so that no other run moves.
//
// Name index (slots_): one uint32 a slot, 0 free, else 1 + the index in
// sections_ of a section that is the first of its name. Linear probing from
// hash & (size - 1); the size is a power of two, at least 4 and at least
// twice the sections, so that every probe ends at a free slot; each name has
// one slot. Rebuilt whole at the parse, at a removal of sections and when it
// has to grow. A default-constructed document has no slots and finds nothing.
//
// Own blocks (owned_): the texts of lines written since the parse, packed end
// to end, each followed by the bytes of the ending it was made with (two zero
// bytes when none); blocks are zeroed, with a zero byte past their size, and
// grow from 1 KiB to 64 KiB, the last one is the one being filled (blockUsed_
// of blockSize_), a text over 16 KiB gets a block of its own placed before
// it. Blocks never move or shrink: line records point into them. ownedBytes_
// counts every block, deadBytes_ the texts no line holds any more (each with
// the one byte of room beside it that every own text has at least). CompactWhenWasteful parses the document again
// from what it holds once over 1 MiB of texts is dead and that is over half
// of the blocks, or once the dead lines pass half the array by 4096.
#ifndef RUZIVIR_PLATFORM_PROFILE_DOCUMENT_H
#define RUZIVIR_PLATFORM_PROFILE_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text_rules.h"

namespace ruzivir::platform {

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
  // FindValue for several keys of one section, the section found once:
  // found(i, value) for each key i the section holds. The views stay valid
  // until the document is edited or goes.
  template <class Found>
  void FindValues(std::string_view section, const std::string_view *keys, size_t count, Found found) const {
    const Section *in = Find(section);
    if (in == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
      long entry = FindEntry(*in, keys[i]);
      if (entry >= 0) found(i, ValueOf(LinesOf(*in)[static_cast<size_t>(entry)]));
    }
  }
  bool Empty() const;
  // Names as written, in file order, later duplicates left out.
  std::vector<std::string_view> SectionNames() const;
  // The first of SectionNames() without making the list; false for none.
  bool FirstSectionName(std::string_view *name) const;
  std::vector<std::string_view> KeyNames(std::string_view section) const;
  // 1-based line numbers for diagnostics; 0 when there is no such line.
  int SectionLine(std::string_view section) const;
  int EntryLine(std::string_view section, std::string_view key) const;

  // One line as the document reads it. Its views stay valid until the
  // document is edited or goes.
  struct LineView {
    int number = 0;  // 1-based, in the bytes Serialize gives now
    LineKind kind = LineKind::kOther;
    Ending ending = Ending::kNone;
    std::string_view text;     // without its ending, nor (on line 1) the byte order mark
    bool inSection = false;    // false for the lines before the first header
    std::string_view section;  // the name of the section it is in, trimmed (a header's own)
    std::string_view key;      // of an entry, trimmed; empty for every other kind
    // A header of the first section of its name, or an entry of such a
    // section that is the first of its key: what reads find. False for
    // every other line.
    bool counts = false;
    // Of a header of a later section of a name, the line of the first one's
    // header; of an entry of a section that counts but not the first of its
    // key, the line of the first. 0 for every other line.
    int repeats = 0;
    // A line that is no header although its first non-blank is '[': no ']'
    // follows, so it starts no section (with an '=' it is an entry).
    bool unclosedHeader = false;
  };
  // Every line, in file order.
  void ForEachLine(const std::function<void(const LineView &)> &visit) const;

  // Tells one content from another: a new document and every change get a
  // number no document of this process had before.
  uint64_t Serial() const { return serial_; }

  // Each returns true when the document changed. A value is stored exactly:
  // the next FindValue gives these bytes back.
  bool SetValue(std::string_view section, std::string_view key, std::string_view value);
  bool RemoveKey(std::string_view section, std::string_view key);
  // Takes every section of the name away, its header and its lines, but for
  // the blank lines and comments at its end that lead into the next section:
  // they stay, before the next header. After the last section they go too.
  bool RemoveSection(std::string_view section);
  // RemoveSection as a person editing the file would do it: the comment
  // lines directly above each header (no blank line between) speak of that
  // section and go with it, and of the blank lines that stood on either side
  // of it one goes, so that no doubled blank line (nor one at the start or
  // end of the file) is left where it was. Every other line stays. The
  // profile library's writes keep every comment, so they never use it.
  bool RemoveSectionWithItsComments(std::string_view section);
  // Gives every section named from the name to, in place: only the name in
  // each header line changes; the blanks and text around it, the line's
  // ending and every other line stay byte for byte. False, and nothing
  // changed, when no section is named from, when to cannot be stored as a
  // section name, or when a section of another name is named to already.
  bool RenameSection(std::string_view from, std::string_view to);
  // Ends a document that has lines with a blank line, unless its last line
  // is blank already, so that a section appended next stands apart.
  bool EndWithBlankLine();
  // Every edit keeps the text of its new line, and lines that leave the line
  // array stay in it: once what edits left behind is wasteful (the own blocks,
  // at the top of this file), the document is parsed again from what it now
  // holds, so that one edited many times stays in proportion to its text.
  void CompactWhenWasteful();
  // The bytes of text its lines hold: the bytes parsed and the own texts no
  // edit has replaced.
  size_t HeldBytes() const { return (text_ ? text_->size() : 0) + ownedBytes_ - deadBytes_; }

  // Walks the whole document and asserts what the top of this file says
  // always holds: in debug builds, at the end of a parse (compaction's too)
  // and of a copy; nothing in others.
#ifdef NDEBUG
  void Check() const {}
#else
  void Check() const;
#endif

 private:
  // A line record: its text, what it is, its ending (see the top of this file).
  struct Line {
    const char *data = nullptr;
    uint32_t length = 0;
    uint32_t kind : 3;
    uint32_t ending : 2;
    uint32_t equals : 27;
    Line() : kind(0), ending(0), equals(0) {}
    std::string_view Text() const { return std::string_view(data, length); }
    LineKind Kind() const { return static_cast<LineKind>(kind); }
    Ending End() const { return static_cast<Ending>(ending); }
    size_t Equals() const;
    std::string_view Key() const;  // of an entry, trimmed
    // Gives the last line, which has no ending, one like wanted that keeps
    // its text as it reads back.
    void EndLike(Ending wanted);
  };
  static constexpr uint32_t kFarEquals = (1u << 27) - 1;
  // The smallest name index: a site opens thousands of profiles of a section
  // or two (the NIF files).
  static constexpr size_t kFewestSlots = 4;
  static_assert(sizeof(Line) == sizeof(const char *) + 2 * sizeof(uint32_t), "a line record is a pointer and 8 bytes");
  static_assert(static_cast<unsigned>(LineKind::kOther) < (1u << 3), "every kind fits its 3 bits");
  static_assert(static_cast<unsigned>(Ending::kCrLf) < (1u << 2), "every ending fits its 2 bits");
  // A long section's key index: NameKey of a key -> its first entry.
  using KeyIndex = std::unordered_map<std::string, size_t>;
  // What only an edited or a long section needs.
  struct SectionExtra {
    bool ownsLines = false;  // its lines left the document's line array for lines
    std::vector<Line> lines;
    std::unique_ptr<KeyIndex> keys;
  };
  // A section record: a run of lines, the first its header; until an edit
  // changes how many lines it has, they stay in the document's line array.
  struct Section {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t hash = 0;
    bool firstOfName = false;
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
  static_assert(sizeof(Section) == 4 * sizeof(uint32_t) + sizeof(std::unique_ptr<SectionExtra>),
                "a section record is 16 bytes and a pointer");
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
  // Of an entry, the raw value: everything after its first '='.
  static std::string_view ValueOf(const Line &entry) { return entry.Text().substr(entry.Equals() + 1); }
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
  // Both removals; withItsComments as RemoveSectionWithItsComments says.
  bool RemoveSections(std::string_view section, bool withItsComments);
  // Of run, the lines before a section removed by hand: takes the comment
  // lines at its end (directly above the header), then one blank line of
  // those around the section, whose remaining lines (they lead into the next
  // section) are below; atEnd: no section follows.
  void TakeCommentsAbove(Section &run);
  void TakeOneBlankAround(Section &run, std::vector<Line> &below, bool atEnd);
  // Counts the text of a line that leaves the document, when it was written
  // since the parse.
  void Bury(const Line &line);
  // The bytes Serialize writes, in order, as pieces: a run of lines that
  // stand, with their endings, as they stand in the bytes parsed is one
  // piece, however many lines it holds. piece returns false to stop the
  // walk; true when it was never stopped.
  template <class Piece>
  bool ForEachPiece(Piece piece) const;

  std::shared_ptr<const std::string> text_;  // the bytes parsed
  std::vector<std::unique_ptr<char[]>> owned_;
  size_t ownedBytes_ = 0;
  size_t deadBytes_ = 0;
  size_t blockUsed_ = 0, blockSize_ = 0;  // of owned_.back()
  size_t deadLines_ = 0;
  bool bom_ = false;
  bool edited_ = false;  // since parsed
  std::vector<Line> lines_;
  Section preamble_;  // the lines before the first section; it has no header
  std::vector<Section> sections_;
  std::vector<uint32_t> slots_;  // the name index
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
