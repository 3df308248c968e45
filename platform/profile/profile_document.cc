#include "profile_document.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstring>
#include <stdexcept>

namespace ruzivir::platform {

namespace {

std::string_view EndingText(ProfileDocument::Ending ending) {
  switch (ending) {
    case ProfileDocument::Ending::kLf: return {"\n", 1};
    case ProfileDocument::Ending::kCrLf: return {"\r\n", 2};
    default: return {};
  }
}

size_t FirstNonBlank(std::string_view text) { return text.size() - TrimLeadingBlanks(text).size(); }

// Every write checks its section name: one pass through a table, where a
// search for a set of characters makes a search per character.
constexpr std::array<bool, 256> kNotInSectionName = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'[', ']', '\r', '\n', '\0'}) table[c] = true;
  return table;
}();

bool StorableSectionName(std::string_view section) {
  for (char c : section)
    if (kNotInSectionName[static_cast<unsigned char>(c)]) return false;
  return !TrimBlanks(section).empty();
}

}  // namespace

bool CanStoreSectionName(const char *section) { return section != nullptr && StorableSectionName(section); }

bool CanStoreKeyName(const char *key) {
  if (key == nullptr) return false;
  if (key[std::strcspn(key, "=\r\n")] != '\0') return false;
  std::string_view trimmed = TrimBlanks(key);
  return !trimmed.empty() && trimmed[0] != '[' && trimmed[0] != ';' && trimmed[0] != '#';
}

bool CanStoreValue(const char *value) { return value != nullptr && std::strpbrk(value, "\r\n") == nullptr; }

bool ProfileEdit::ApplyTo(ProfileDocument &document) const {
  switch (kind) {
    case Kind::kSet: return document.SetValue(section, key, value);
    case Kind::kRemoveKey: return document.RemoveKey(section, key);
    case Kind::kRemoveSection: return document.RemoveSection(section);
  }
  return false;
}

bool ProfileEdit::Changes(const ProfileDocument &document) const {
  std::string_view old;
  switch (kind) {
    case Kind::kSet: return !document.FindValue(section, key, &old) || old != value;
    case Kind::kRemoveKey: return document.FindValue(section, key, &old);
    case Kind::kRemoveSection: return document.SectionLine(section) != 0;
  }
  return true;
}

namespace {

constexpr size_t kLinesSearchedOneByOne = 24;

uint32_t HashName(std::string_view trimmedName) { return CaseBlindFnv<uint32_t>(trimmedName); }

// Whether ending stands at at: a line ending is two bytes at most, compared
// without a call.
bool StandsAt(const char *at, std::string_view ending) {
  for (size_t i = 0; i < ending.size(); ++i)
    if (at[i] != ending[i]) return false;
  return true;
}

// The lookup key in storage of the thread, so that a lookup allocates nothing.
const std::string &ScratchKey(std::string_view name) {
  thread_local std::string key;
  std::string_view trimmed = TrimBlanks(name);
  key.assign(trimmed.data(), trimmed.size());
  for (char &c : key) c = UpperAscii(c);
  return key;
}

// Line feeds and '[' in the bytes, eight bytes at a time: the line array is
// sized once, exactly, and the section array once, to at most every '['
// (a header has one), never more than the lines.
struct ByteCounts {
  size_t lineFeeds = 0, brackets = 0;
};
ByteCounts CountLineFeedsAndBrackets(std::string_view bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull, kLow = 0x7F7F7F7F7F7F7F7Full;
  auto matches = [&](uint64_t word, char wanted) {
    uint64_t x = word ^ (kOnes * static_cast<unsigned char>(wanted));  // a zero byte where wanted was
    uint64_t nonZero = ((x & kLow) + kLow) | x;
    return static_cast<size_t>((((~nonZero & kHigh) >> 7) * kOnes) >> 56);
  };
  ByteCounts counts;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    counts.lineFeeds += matches(word, '\n');
    counts.brackets += matches(word, '[');
  }
  for (; i < bytes.size(); ++i) {
    counts.lineFeeds += bytes[i] == '\n';
    counts.brackets += bytes[i] == '[';
  }
  return counts;
}

bool LeadsIntoNext(ProfileDocument::LineKind kind) {
  return kind == ProfileDocument::LineKind::kBlank || kind == ProfileDocument::LineKind::kComment;
}

}  // namespace

size_t ProfileDocument::Line::Equals() const {
  assert(Kind() == LineKind::kEntry);
  assert(equals == kFarEquals || (equals < length && data[equals] == '='));
  return equals != kFarEquals ? equals : Text().find('=');
}

std::string_view ProfileDocument::Line::Key() const { return TrimBlanks(Text().substr(0, Equals())); }

ProfileDocument::Line ProfileDocument::MakeLine(std::string_view text, Ending ending) {
  if (text.size() > UINT32_MAX) throw std::length_error("profile line too long");
  Line line;
  line.data = text.data();
  line.length = static_cast<uint32_t>(text.size());
  line.ending = static_cast<uint32_t>(ending);
  // Lines are short: a plain scan beats a library search per character class.
  size_t first = FirstNonBlank(text);
  LineKind kind = LineKind::kOther;
  auto position = [&text](size_t from, char wanted) {
    while (from < text.size() && text[from] != wanted) ++from;
    return from;
  };
  if (first == text.size()) {
    kind = LineKind::kBlank;
  } else if (text[first] == ';' || text[first] == '#') {
    kind = LineKind::kComment;
  } else if (text[first] == '[' && position(first, ']') < text.size()) {
    kind = LineKind::kSection;
  } else if (size_t eq = position(first, '='); eq < text.size()) {
    kind = LineKind::kEntry;
    line.equals = eq < kFarEquals ? static_cast<uint32_t>(eq) : kFarEquals;
  }
  line.kind = static_cast<uint32_t>(kind);
  return line;
}

char *ProfileDocument::Keep(size_t size) {
  // Blocks grow with the edits, so that a document edited once stays small.
  // Each is zeroed, with a zero byte past its size (see OwnedLine).
  constexpr size_t kFirstBlock = 1024, kLargestBlock = 64 * 1024;
  if (size > kLargestBlock / 4) {
    ownedBytes_ += size;
    auto own = std::unique_ptr<char[]>(new char[size + 1]());
    char *text = own.get();
    owned_.insert(owned_.empty() ? owned_.end() : owned_.end() - 1, std::move(own));
    if (owned_.size() == 1) blockUsed_ = blockSize_ = size;  // full: the next text starts a block
    return text;
  }
  if (owned_.empty() || blockSize_ - blockUsed_ < size) {
    blockSize_ = owned_.empty() ? kFirstBlock : std::min(2 * blockSize_, kLargestBlock);
    if (blockSize_ < size) blockSize_ = size;
    blockUsed_ = 0;
    ownedBytes_ += blockSize_;
    owned_.push_back(std::unique_ptr<char[]>(new char[blockSize_ + 1]()));
  }
  char *text = owned_.back().get() + blockUsed_;
  blockUsed_ += size;
  assert(blockUsed_ <= blockSize_);
  return text;
}

ProfileDocument::Line ProfileDocument::OwnedLine(std::initializer_list<std::string_view> pieces, Ending ending) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  if (size > UINT32_MAX) throw std::length_error("profile line too long");
  // The line's ending follows its text, so that lines written one after the
  // other are one run of bytes for Serialize, as lines parsed are. A line
  // made without one (the last) keeps two zero bytes, room for either ending
  // it may take later. An ending only ever changes to none or from none, so
  // a look at the ending a text has now reads at most one byte past its
  // room: the next text's, or the zero byte a block has past its size.
  std::string_view endingText = EndingText(ending);
  char *text = Keep(size + (ending == Ending::kNone ? 2 : endingText.size()));
  size_t at = 0;
  for (std::string_view piece : pieces) {
    if (!piece.empty()) std::memcpy(text + at, piece.data(), piece.size());
    at += piece.size();
  }
  assert(std::memchr(text, '\n', size) == nullptr);
  for (size_t i = 0; i < endingText.size(); ++i) text[size + i] = endingText[i];
  return MakeLine(std::string_view(text, size), ending);
}

ProfileDocument::LineRun ProfileDocument::LinesOf(const Section &section) const {
  if (section.extra && section.extra->ownsLines) return {section.extra->lines.data(), section.extra->lines.size()};
  assert(section.first + size_t{section.count} <= lines_.size());
  return {const_cast<Line *>(lines_.data()) + section.first, section.count};
}

std::vector<ProfileDocument::Line> &ProfileDocument::OwnLines(Section &section) {
  if (!section.extra) section.extra = std::make_unique<SectionExtra>();
  SectionExtra &extra = *section.extra;
  if (!extra.ownsLines) {
    extra.lines.assign(lines_.begin() + section.first, lines_.begin() + section.first + section.count);
    extra.ownsLines = true;
    deadLines_ += section.count;
    section.count = 0;
  }
  return extra.lines;
}

void ProfileDocument::Bury(const Line &line) {
  bool parsed = text_ != nullptr && line.data >= text_->data() && line.data <= text_->data() + text_->size();
  if (!parsed) deadBytes_ += line.length + 1;  // the least room an own text takes beside it
  assert(deadBytes_ <= ownedBytes_);
}

void ProfileDocument::InsertLine(Section &section, size_t at, const Line &line) {
  assert(at >= 1 && at <= LinesOf(section).size);  // never before the header
  bool ownsLines = section.extra && section.extra->ownsLines;
  if (!ownsLines && section.first + section.count == lines_.size()) {
    // The section ends the line array: lines after it move, nothing else does.
    lines_.insert(lines_.begin() + section.first + at, line);
    ++section.count;
    return;
  }
  std::vector<Line> &lines = OwnLines(section);
  lines.insert(lines.begin() + static_cast<long>(at), line);
}

std::string_view ProfileDocument::NameOf(const Line &header) {
  std::string_view text = header.Text();
  size_t open = text.find('[');
  size_t close = text.find(']', open);
  return TrimBlanks(text.substr(open + 1, close - open - 1));
}

std::string_view ProfileDocument::NameOf(const Section &section) const {
  const Line &header = LinesOf(section)[0];
  assert(header.Kind() == LineKind::kSection);
  if (section.nameLength == kNameElsewhere) return NameOf(header);
  assert(section.nameBegin + size_t{section.nameLength} <= header.length);
  return std::string_view(header.data + section.nameBegin, section.nameLength);
}

void ProfileDocument::KeepName(Section &section, const Line &header) {
  std::string_view name = NameOf(header);
  size_t begin = static_cast<size_t>(name.data() - header.data);
  bool fits = begin <= UINT8_MAX && name.size() < kNameElsewhere;
  section.nameBegin = fits ? static_cast<uint8_t>(begin) : 0;
  section.nameLength = fits ? static_cast<uint16_t>(name.size()) : kNameElsewhere;
  section.hash = HashName(name);
}

long ProfileDocument::FindEntry(const Section &section, std::string_view key) const {
  LineRun lines = LinesOf(section);
  if (lines.size > kLinesSearchedOneByOne) {
    if (!section.extra) section.extra = std::make_unique<SectionExtra>();
    std::unique_ptr<KeyIndex> &keys = section.extra->keys;
    if (!keys) {
      keys = std::make_unique<KeyIndex>();
      for (size_t i = 1; i < lines.size; ++i)
        if (lines[i].Kind() == LineKind::kEntry) keys->emplace(NameKey(lines[i].Key()), i);
    }
    auto it = keys->find(ScratchKey(key));
    if (it == keys->end()) return -1;
    assert(it->second < lines.size && lines[it->second].Kind() == LineKind::kEntry);
    return static_cast<long>(it->second);
  }
  std::string_view wanted = TrimBlanks(key);
  char first = wanted.empty() ? '=' : UpperAscii(wanted[0]);
  for (size_t i = 1; i < lines.size; ++i) {
    const Line &line = lines[i];
    if (line.Kind() != LineKind::kEntry) continue;
    // Most keys start the line and end right at its '=': one character and
    // the length tell most of them apart, and the key needs no trimming.
    char lead = line.data[0];
    if (!IsBlank(lead)) {
      if (UpperAscii(lead) != first) continue;
      size_t equals = line.equals;
      if (equals != kFarEquals && equals > 0 && !IsBlank(line.data[equals - 1])) {
        if (equals == wanted.size() && EqualsIgnoringCase(std::string_view(line.data, equals), wanted))
          return static_cast<long>(i);
        continue;
      }
    }
    if (EqualsIgnoringCase(line.Key(), wanted)) return static_cast<long>(i);
  }
  return -1;
}

uint64_t NextDocumentSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

ProfileDocument ProfileDocument::Parse(std::string text) {
  return Parse(std::make_shared<const std::string>(std::move(text)));
}

ProfileDocument ProfileDocument::Parse(std::shared_ptr<const std::string> text) {
  ProfileDocument doc;
  if (text == nullptr) return doc;
  doc.text_ = std::move(text);
  std::string_view bytes = *doc.text_;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    doc.bom_ = true;
    bytes.remove_prefix(3);
  }
  ByteCounts counts = CountLineFeedsAndBrackets(bytes);
  doc.lines_.reserve(1 + counts.lineFeeds);
  doc.sections_.reserve(std::min(counts.brackets, 1 + counts.lineFeeds));
  bool endingSeen = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t lf = bytes.find('\n', pos);
    Ending ending = Ending::kNone;
    size_t end = bytes.size();
    size_t next = bytes.size();
    if (lf != std::string_view::npos) {
      next = lf + 1;
      end = lf;
      ending = Ending::kLf;
      if (end > pos && bytes[end - 1] == '\r') {
        --end;
        ending = Ending::kCrLf;
      }
      if (!endingSeen) {
        doc.defaultEnding_ = ending;
        endingSeen = true;
      }
    }
    Line line = MakeLine(bytes.substr(pos, end - pos), ending);
    if (line.Kind() == LineKind::kSection) {
      Section section;
      section.first = static_cast<uint32_t>(doc.lines_.size());
      section.count = 1;
      KeepName(section, line);
      doc.sections_.push_back(std::move(section));
    } else {
      ++(doc.sections_.empty() ? doc.preamble_ : doc.sections_.back()).count;
    }
    doc.lines_.push_back(line);
    pos = next;
  }
  doc.IndexSections();
  doc.Check();
  return doc;
}

void ProfileDocument::CompactWhenWasteful() {
  constexpr size_t kSlack = 1 << 20;
  constexpr size_t kDeadLinesSlack = 4096;
  bool textWasteful = deadBytes_ > kSlack && 2 * deadBytes_ > ownedBytes_;
  bool linesWasteful = deadLines_ > lines_.size() / 2 + kDeadLinesSlack;
  if (!textWasteful && !linesWasteful) return;
  ProfileDocument compact = Reparsed();
  *this = std::move(compact);
}

ProfileDocument ProfileDocument::Reparsed() const {
  ProfileDocument again = Parse(Serialize());
  // The style new lines take came from the file as read; the first ending of
  // what it holds now may be another (a removed first section's).
  again.defaultEnding_ = defaultEnding_;
  return again;
}

ProfileDocument::Section::Section(const Section &other)
    : first(other.first),
      count(other.count),
      hash(other.hash),
      firstOfName(other.firstOfName),
      nameBegin(other.nameBegin),
      nameLength(other.nameLength) {
  if (other.extra && other.extra->ownsLines) {
    extra = std::make_unique<SectionExtra>();
    extra->ownsLines = true;
    extra->lines = other.extra->lines;
  }
}

ProfileDocument ProfileDocument::Clone() const {
  if (!owned_.empty()) return Reparsed();
  ProfileDocument copy;
  copy.text_ = text_;  // never changed: lines of both point into it
  copy.bom_ = bom_;
  copy.lines_ = lines_;
  copy.deadLines_ = deadLines_;
  copy.edited_ = edited_;
  copy.preamble_ = Section(preamble_);
  copy.sections_ = std::vector<Section>(sections_);
  copy.slots_ = slots_;
  copy.defaultEnding_ = defaultEnding_;
  copy.Check();
  return copy;
}

template <class Piece>
bool ProfileDocument::ForEachPiece(Piece piece) const {
  const auto textBegin = text_ ? reinterpret_cast<uintptr_t>(text_->data()) : 0;
  const auto textEnd = text_ ? textBegin + text_->size() : 0;
  const char *run = nullptr;  // the run of the bytes parsed not yet given, [run, runEnd)
  const char *runEnd = nullptr;
  auto flush = [&] {
    bool more = run == runEnd || piece(std::string_view(run, static_cast<size_t>(runEnd - run)));
    run = runEnd = nullptr;
    return more;
  };
  auto lines = [&](const Section &section) {
    LineRun of = LinesOf(section);
    for (size_t i = 0; i < of.size; ++i) {
      const Line &line = of[i];
      std::string_view ending = EndingText(line.End());
      const auto at = reinterpret_cast<uintptr_t>(line.data);
      // A line stands as read when its text and the ending it takes follow
      // one another in the bytes parsed (a last line that took an ending did
      // not), or in an own block, where every text has room for its ending.
      bool parsed = text_ != nullptr && at >= textBegin && at <= textEnd;
      bool asRead = (!parsed || at + line.length + ending.size() <= textEnd) && StandsAt(line.data + line.length, ending);
      if (asRead && line.data == runEnd && run != nullptr) {
        runEnd += line.length + ending.size();
        continue;
      }
      if (!flush()) return false;
      if (asRead) {
        run = line.data;
        runEnd = line.data + line.length + ending.size();
        continue;
      }
      if (!piece(line.Text()) || (!ending.empty() && !piece(ending))) return false;
    }
    return true;
  };
  if (!lines(preamble_)) return false;
  for (const Section &section : sections_)
    if (!lines(section)) return false;
  return flush();
}

std::string ProfileDocument::Serialize() const {
  // One walk of the line records: the bytes parsed and the own texts hold
  // every line and nearly every ending, so their size is room enough (what
  // is not used of it is never touched), and a line ending taken since the
  // parse at most grows it.
  std::string out;
  out.reserve((bom_ ? 3 : 0) + (text_ ? text_->size() : 0) + ownedBytes_ - deadBytes_ + 2);
  if (bom_) out.append("\xEF\xBB\xBF", 3);
  ForEachPiece([&out](std::string_view piece) {
    out.append(piece.data(), piece.size());
    return true;
  });
  return out;
}

bool ProfileDocument::IsNamed(size_t sectionIndex, std::string_view trimmedName, uint32_t hash) const {
  assert(sectionIndex < sections_.size());
  const Section &section = sections_[sectionIndex];
  return section.hash == hash && EqualsIgnoringCase(NameOf(section), trimmedName);
}

void ProfileDocument::IndexSections() {
  lastFound_ = -1;
  size_t size = kFewestSlots;
  while (size < 2 * sections_.size()) size *= 2;
  slots_.assign(size, 0);
  for (size_t i = 0; i < sections_.size(); ++i) AddToIndex(i);
}

void ProfileDocument::AddToIndex(size_t sectionIndex) {
  if (2 * sections_.size() > slots_.size()) {
    IndexSections();  // every section, this one too, at twice the room
    return;
  }
  assert(sectionIndex < sections_.size() && (slots_.size() & (slots_.size() - 1)) == 0);
  Section &section = sections_[sectionIndex];
  std::string_view name = NameOf(section);
  size_t mask = slots_.size() - 1;
  for (size_t slot = section.hash & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) {
      slots_[slot] = static_cast<uint32_t>(sectionIndex + 1);
      section.firstOfName = true;
      return;
    }
    if (IsNamed(slots_[slot] - 1, name, section.hash)) {
      section.firstOfName = false;  // an earlier section of the name is the one found
      return;
    }
  }
}

long ProfileDocument::Lookup(std::string_view name) const {
  if (slots_.empty()) return -1;  // a default-constructed document: nothing indexed
  std::string_view wanted = TrimBlanks(name);
  uint32_t hash = HashName(wanted);
  size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask)
    if (IsNamed(slots_[slot] - 1, wanted, hash)) return static_cast<long>(slots_[slot] - 1);
  return -1;
}

const ProfileDocument::Section *ProfileDocument::Find(std::string_view section) const {
  std::string_view wanted = TrimBlanks(section);
  assert(lastFound_ < static_cast<long>(sections_.size()));
  if (lastFound_ >= 0) {
    for (size_t i : {static_cast<size_t>(lastFound_), static_cast<size_t>(lastFound_) + 1}) {
      if (i < sections_.size() && sections_[i].firstOfName && EqualsIgnoringCase(NameOf(sections_[i]), wanted)) {
        lastFound_ = static_cast<long>(i);
        return &sections_[i];
      }
    }
  }
  long found = Lookup(wanted);
  if (found < 0) return nullptr;
  lastFound_ = found;
  return &sections_[static_cast<size_t>(found)];
}

ProfileDocument::Section *ProfileDocument::Find(std::string_view section) {
  return const_cast<Section *>(static_cast<const ProfileDocument *>(this)->Find(section));
}

bool ProfileDocument::FindValue(std::string_view section, std::string_view key,
                                std::string_view *value) const {
  const Section *found = Find(section);
  if (found == nullptr) return false;
  long entry = FindEntry(*found, key);
  if (entry < 0) return false;
  *value = ValueOf(LinesOf(*found)[static_cast<size_t>(entry)]);
  return true;
}

bool ProfileDocument::Empty() const { return sections_.empty() && LinesOf(preamble_).size == 0; }

std::vector<std::string_view> ProfileDocument::SectionNames() const {
  std::vector<std::string_view> names;
  for (const Section &section : sections_)
    if (section.firstOfName) names.push_back(NameOf(section));
  return names;
}

bool ProfileDocument::FirstSectionName(std::string_view *name) const {
  for (const Section &section : sections_) {
    if (!section.firstOfName) continue;
    *name = NameOf(section);
    return true;
  }
  return false;
}

std::vector<std::string_view> ProfileDocument::KeyNames(std::string_view section) const {
  std::vector<std::string_view> names;
  const Section *found = Find(section);
  if (found == nullptr) return names;
  LineRun lines = LinesOf(*found);
  for (size_t i = 1; i < lines.size; ++i) {
    const Line &line = lines[i];
    if (line.Kind() == LineKind::kEntry && FindEntry(*found, line.Key()) == static_cast<long>(i))
      names.push_back(line.Key());
  }
  return names;
}

int ProfileDocument::FirstLineOf(size_t sectionIndex) const {
  size_t line = LinesOf(preamble_).size + 1;
  for (size_t i = 0; i < sectionIndex; ++i) line += LinesOf(sections_[i]).size;
  return static_cast<int>(line);
}

int ProfileDocument::SectionLine(std::string_view section) const {
  long found = Lookup(section);
  return found < 0 ? 0 : FirstLineOf(static_cast<size_t>(found));
}

int ProfileDocument::EntryLine(std::string_view section, std::string_view key) const {
  long found = Lookup(section);
  if (found < 0) return 0;
  long entry = FindEntry(sections_[static_cast<size_t>(found)], key);
  if (entry < 0) return 0;
  return FirstLineOf(static_cast<size_t>(found)) + static_cast<int>(entry);
}

// A last line that ends in a carriage return of its own keeps it only before
// a CR LF: before a bare LF the two would read back as one CR LF ending.
void ProfileDocument::Line::EndLike(Ending wanted) {
  assert(End() == Ending::kNone);
  bool ownCarriageReturn = length > 0 && data[length - 1] == '\r';
  ending = static_cast<uint32_t>(wanted == Ending::kLf && ownCarriageReturn ? Ending::kCrLf : wanted);
}

ProfileDocument::Line *ProfileDocument::LastLine() {
  for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
    LineRun lines = LinesOf(*it);
    if (lines.size > 0) return &lines[lines.size - 1];
  }
  LineRun lines = LinesOf(preamble_);
  return lines.size == 0 ? nullptr : &lines[lines.size - 1];
}

void ProfileDocument::AppendSection(std::string_view name, std::string_view key, std::string_view value) {
  // A new section at the end of the file; the file keeps its last-line style.
  Ending ending = defaultEnding_;
  Ending last = ending;
  if (Line *tail = LastLine(); tail != nullptr && tail->End() == Ending::kNone) {
    tail->EndLike(ending);
    last = Ending::kNone;
  }
  Line header = OwnedLine({"[", name, "]"}, ending);
  Line entry = OwnedLine({key, "=", value}, last);
  Section added;
  added.first = static_cast<uint32_t>(lines_.size());
  added.count = 2;
  KeepName(added, header);
  lines_.push_back(header);
  lines_.push_back(entry);
  assert(added.first + size_t{added.count} == lines_.size());
  sections_.push_back(std::move(added));
  AddToIndex(sections_.size() - 1);
  lastFound_ = static_cast<long>(sections_.size() - 1);
}

bool ProfileDocument::SetValue(std::string_view section, std::string_view key,
                               std::string_view value) {
  Section *found = Find(section);
  if (found == nullptr) {
    AppendSection(TrimBlanks(section), TrimBlanks(key), value);
    return Changed();
  }
  if (long entry = FindEntry(*found, key); entry >= 0) {
    Line &line = LinesOf(*found)[static_cast<size_t>(entry)];
    // The key and its spacing stay as written; the value is exactly the new
    // one, since reads give back every byte after '='.
    size_t equals = line.Equals();
    if (line.Text().substr(equals + 1) == value) return false;
    Line replaced = OwnedLine({line.Text().substr(0, equals + 1), value}, line.End());
    Bury(line);
    line = replaced;
    return Changed();
  }
  // A new key goes after the section's last line that is neither blank nor a
  // comment, so that blank lines and comments leading into the next section
  // stay where they are.
  LineRun lines = LinesOf(*found);
  size_t after = 0;
  for (size_t i = lines.size; i-- > 0;) {
    if (!LeadsIntoNext(lines[i].Kind())) {
      after = i;
      break;
    }
  }
  Ending ending = defaultEnding_;
  Ending own = ending;
  if (lines[after].End() == Ending::kNone) {
    lines[after].EndLike(ending);
    own = Ending::kNone;
  }
  InsertLine(*found, after + 1, OwnedLine({TrimBlanks(key), "=", value}, own));
  // Only blank lines and comments follow the new line: no entry moves.
  if (found->extra && found->extra->keys) found->extra->keys->emplace(NameKey(key), after + 1);
  return Changed();
}

bool ProfileDocument::RemoveKey(std::string_view section, std::string_view key) {
  Section *found = Find(section);
  if (found == nullptr || FindEntry(*found, key) < 0) return false;
  std::string_view wanted = TrimBlanks(key);
  std::vector<Line> &lines = OwnLines(*found);
  for (size_t i = lines.size(); i-- > 1;) {
    Line &line = lines[i];
    if (line.Kind() == LineKind::kEntry && EqualsIgnoringCase(line.Key(), wanted)) {
      if (i + 1 == lines.size() && line.End() == Ending::kNone) lines[i - 1].ending = line.ending;
      Bury(line);
      lines.erase(lines.begin() + static_cast<long>(i));
    }
  }
  found->extra->keys.reset();
  return Changed();
}

bool ProfileDocument::RemoveSection(std::string_view section) { return RemoveSections(section, false); }

bool ProfileDocument::RemoveSectionWithItsComments(std::string_view section) { return RemoveSections(section, true); }

bool ProfileDocument::RemoveSections(std::string_view section, bool withItsComments) {
  std::string_view wanted = TrimBlanks(section);
  uint32_t hash = HashName(wanted);
  size_t before = sections_.size();
  bool lastHadNoEnding = false;
  for (size_t i = sections_.size(); i-- > 0;) {
    if (!IsNamed(i, wanted, hash)) continue;
    LineRun lines = LinesOf(sections_[i]);
    const bool last = i + 1 == sections_.size();
    size_t going = lines.size;  // the lines that leave with the section
    if (last) {
      lastHadNoEnding |= lines[lines.size - 1].End() == Ending::kNone;
    } else {
      // Blank lines and comments at the end of a section lead into the next
      // one: they stay, before the next section's header.
      while (going > 1 && LeadsIntoNext(lines[going - 1].Kind())) --going;
    }
    std::vector<Line> leading(lines.begin + going, lines.begin + lines.size);
    for (size_t j = 0; j < going; ++j) Bury(lines[j]);
    Section &above = i == 0 ? preamble_ : sections_[i - 1];
    if (withItsComments) {
      TakeCommentsAbove(above);
      TakeOneBlankAround(above, leading, last);
    }
    if (!leading.empty()) {
      std::vector<Line> &into = OwnLines(above);
      into.insert(into.end(), leading.begin(), leading.end());
    }
    deadLines_ += sections_[i].count;
    sections_.erase(sections_.begin() + static_cast<long>(i));
  }
  if (sections_.size() == before) return false;
  if (lastHadNoEnding) {
    if (Line *tail = LastLine(); tail != nullptr) tail->ending = static_cast<uint32_t>(Ending::kNone);
  }
  IndexSections();
  return Changed();
}

void ProfileDocument::TakeCommentsAbove(Section &run) {
  LineRun lines = LinesOf(run);
  size_t keep = lines.size;
  while (keep > 0 && lines[keep - 1].Kind() == LineKind::kComment) --keep;
  if (keep == lines.size) return;
  std::vector<Line> &own = OwnLines(run);
  for (size_t j = keep; j < own.size(); ++j) Bury(own[j]);
  own.resize(keep);
}

void ProfileDocument::TakeOneBlankAround(Section &run, std::vector<Line> &below, bool atEnd) {
  // Next to the file's start or end a blank line separates nothing.
  LineRun lines = LinesOf(run);
  const Line *above = lines.size == 0 ? nullptr : &lines[lines.size - 1];
  bool blankAbove = above != nullptr && above->Kind() == LineKind::kBlank;
  bool blankBelow = !below.empty() && below[0].Kind() == LineKind::kBlank;
  if (blankBelow && (above == nullptr || blankAbove)) {
    Bury(below[0]);
    below.erase(below.begin());
  } else if (blankAbove && atEnd) {
    std::vector<Line> &own = OwnLines(run);
    Bury(own.back());
    own.pop_back();
  }
}

bool ProfileDocument::RenameSection(std::string_view from, std::string_view to) {
  std::string_view wanted = TrimBlanks(from), name = TrimBlanks(to);
  if (!StorableSectionName(name) || Lookup(wanted) < 0) return false;
  if (!EqualsIgnoringCase(wanted, name) && Lookup(name) >= 0) return false;
  uint32_t hash = HashName(wanted);
  bool renamed = false;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (!IsNamed(i, wanted, hash)) continue;
    Line &header = LinesOf(sections_[i])[0];
    std::string_view text = header.Text(), old = NameOf(sections_[i]);
    if (old == name) continue;
    size_t begin = static_cast<size_t>(old.data() - text.data());
    Line again = OwnedLine({text.substr(0, begin), name, text.substr(begin + old.size())}, header.End());
    Bury(header);
    header = again;
    KeepName(sections_[i], header);
    renamed = true;
  }
  if (!renamed) return false;
  IndexSections();
  return Changed();
}

bool ProfileDocument::EndWithBlankLine() {
  Line *tail = LastLine();
  if (tail == nullptr || tail->Kind() == LineKind::kBlank) return false;
  if (tail->End() == Ending::kNone) tail->EndLike(defaultEnding_);
  Section &run = sections_.empty() ? preamble_ : sections_.back();
  InsertLine(run, LinesOf(run).size, OwnedLine({}, defaultEnding_));
  return Changed();
}

void ProfileDocument::ForEachLine(const std::function<void(const LineView &)> &visit) const {
  LineView view;
  std::vector<int> headerLines;  // of the sections walked, in order
  headerLines.reserve(sections_.size());
  auto walk = [&](const Section &run, bool isSection) {
    view.inSection = isSection;
    view.section = isSection ? NameOf(run) : std::string_view();
    int header = view.number + 1;
    if (isSection) headerLines.push_back(header);
    LineRun lines = LinesOf(run);
    for (size_t i = 0; i < lines.size; ++i) {
      const Line &line = lines[i];
      ++view.number;
      view.kind = line.Kind();
      view.ending = line.End();
      view.text = line.Text();
      bool entry = view.kind == LineKind::kEntry;
      view.key = entry ? line.Key() : std::string_view();
      view.repeats = 0;
      if (i == 0 && isSection && !run.firstOfName) {
        // The first of the name comes earlier, so its line is known.
        long first = Lookup(view.section);
        assert(first >= 0 && static_cast<size_t>(first) + 1 < headerLines.size());
        view.repeats = headerLines[static_cast<size_t>(first)];
      } else if (entry && isSection && run.firstOfName) {
        long first = FindEntry(run, view.key);
        if (first != static_cast<long>(i)) view.repeats = header + static_cast<int>(first);
      }
      view.counts = isSection && run.firstOfName && view.repeats == 0 && (i == 0 || entry);
      std::string_view lead = TrimLeadingBlanks(view.text);
      view.unclosedHeader = view.kind != LineKind::kSection && !lead.empty() && lead[0] == '[';
      visit(view);
    }
  };
  walk(preamble_, false);
  for (const Section &section : sections_) walk(section, true);
}

#ifndef NDEBUG
void ProfileDocument::Check() const {
  assert(blockUsed_ <= blockSize_ && deadBytes_ <= ownedBytes_ && (owned_.empty() == (ownedBytes_ == 0)));
  assert(deadLines_ <= lines_.size());
  auto inParsed = [this](const Line &line) {
    return text_ != nullptr && line.data >= text_->data() && line.data + line.length <= text_->data() + text_->size();
  };
  size_t arrayEnd = 0;  // where the last run in the array ended
  const Line *last = nullptr;
  auto checkRun = [&](const Section &section, bool header) {
    if (!(section.extra && section.extra->ownsLines)) {
      assert(section.first >= arrayEnd && section.first + size_t{section.count} <= lines_.size());
      arrayEnd = section.first + size_t{section.count};
    }
    LineRun lines = LinesOf(section);
    assert(!header || lines.size > 0);
    for (size_t i = 0; i < lines.size; ++i) {
      const Line &line = lines[i];
      std::string_view text = line.Text();
      assert(inParsed(line) || (line.data != nullptr && !owned_.empty()));  // an own text has room for its ending
      assert(text.find('\n') == std::string_view::npos);
      Line again = MakeLine(text, line.End());
      assert(line.kind == again.kind && line.equals == again.equals);
      assert((line.Kind() == LineKind::kSection) == (header && i == 0));
      assert(last == nullptr || last->End() != Ending::kNone);  // only the last line lacks an ending
      last = &line;
    }
    if (section.extra && section.extra->keys) {
      for (const auto &[key, at] : *section.extra->keys) {
        assert(at < lines.size && lines[at].Kind() == LineKind::kEntry && NameKey(lines[at].Key()) == key);
      }
    }
  };
  assert((preamble_.extra && preamble_.extra->ownsLines) || preamble_.first == 0);
  checkRun(preamble_, false);
  size_t firsts = 0;
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section &section = sections_[i];
    checkRun(section, true);
    std::string_view name = NameOf(section);
    assert(name == NameOf(LinesOf(section)[0]) && section.hash == HashName(name));
    long found = Lookup(name);
    assert(found >= 0 && section.firstOfName == (found == static_cast<long>(i)));
    firsts += section.firstOfName;
  }
  size_t used = 0;
  for (uint32_t slot : slots_) {
    assert(slot == 0 || (slot - 1 < sections_.size() && sections_[slot - 1].firstOfName));
    used += slot != 0;
  }
  assert(used == firsts);
  assert(slots_.empty() ? sections_.empty()
                        : (slots_.size() >= kFewestSlots && (slots_.size() & (slots_.size() - 1)) == 0 &&
                           slots_.size() >= 2 * sections_.size()));
  assert(lastFound_ < static_cast<long>(sections_.size()));
}
#endif

}  // namespace ruzivir::platform
