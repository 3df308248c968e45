#include "profile_document.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "../cfg_string.h"

namespace ruzivir::platform {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

const char *EndingText(ProfileDocument::Ending ending) {
  switch (ending) {
    case ProfileDocument::Ending::kLf: return "\n";
    case ProfileDocument::Ending::kCrLf: return "\r\n";
    default: return "";
  }
}

size_t FirstNonBlank(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  size_t begin = FirstNonBlank(text);
  size_t end = text.size();
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool CanStoreSectionName(const char *section) {
  return section != nullptr && !TrimBlanks(section).empty() && std::strpbrk(section, "[]\r\n") == nullptr;
}

bool CanStoreKeyName(const char *key) {
  if (key == nullptr) return false;
  std::string_view trimmed = TrimBlanks(key);
  if (trimmed.empty() || std::strpbrk(key, "=\r\n") != nullptr) return false;
  return trimmed[0] != '[' && trimmed[0] != ';' && trimmed[0] != '#';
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

std::string NameKey(std::string_view name) {
  std::string key(TrimBlanks(name));
  for (char &c : key) c = UpperAscii(c);
  return key;
}

ProfileDocument::Line ProfileDocument::MakeLine(std::string_view text, Ending ending) {
  Line line;
  line.text = text;
  line.ending = ending;
  std::string_view view = line.text;
  size_t first = FirstNonBlank(view);
  if (first == view.size()) {
    line.kind = LineKind::kBlank;
  } else if (view[first] == ';' || view[first] == '#') {
    line.kind = LineKind::kComment;
  } else if (view[first] == '[' && view.find(']', first) != std::string_view::npos) {
    line.kind = LineKind::kSection;
  } else if (size_t eq = view.find('='); eq != std::string_view::npos) {
    line.kind = LineKind::kEntry;
    line.equals = static_cast<uint32_t>(eq);
    std::string_view key = TrimBlanks(view.substr(0, eq));
    line.keyBegin = static_cast<uint32_t>(key.empty() ? 0 : key.data() - view.data());
    line.keyLength = static_cast<uint32_t>(key.size());
  } else {
    line.kind = LineKind::kOther;
  }
  return line;
}

char *ProfileDocument::Keep(size_t size) {
  // Blocks grow with the edits, so that a document edited once stays small.
  constexpr size_t kFirstBlock = 1024, kLargestBlock = 64 * 1024;
  if (size > kLargestBlock / 4) {
    ownedBytes_ += size;
    auto own = std::unique_ptr<char[]>(new char[size]);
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
    owned_.push_back(std::unique_ptr<char[]>(new char[blockSize_]));
  }
  char *text = owned_.back().get() + blockUsed_;
  blockUsed_ += size;
  return text;
}

ProfileDocument::Line ProfileDocument::OwnedLine(std::initializer_list<std::string_view> pieces, Ending ending) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  char *text = Keep(size);
  size_t at = 0;
  for (std::string_view piece : pieces) {
    if (!piece.empty()) std::memcpy(text + at, piece.data(), piece.size());
    at += piece.size();
  }
  return MakeLine(std::string_view(text, size), ending);
}

std::string_view ProfileDocument::KeyOf(const Line &line) { return line.text.substr(line.keyBegin, line.keyLength); }

namespace {
constexpr size_t kLinesSearchedOneByOne = 24;
}  // namespace

long ProfileDocument::FindEntry(const Section &section, std::string_view key) {
  if (section.lines.size() > kLinesSearchedOneByOne) {
    if (!section.keys) {
      section.keys = std::make_unique<std::unordered_map<std::string, size_t>>();
      for (size_t i = 1; i < section.lines.size(); ++i)
        if (section.lines[i].kind == LineKind::kEntry) section.keys->emplace(NameKey(KeyOf(section.lines[i])), i);
    }
    auto it = section.keys->find(NameKey(key));
    return it == section.keys->end() ? -1 : static_cast<long>(it->second);
  }
  std::string_view wanted = TrimBlanks(key);
  for (size_t i = 1; i < section.lines.size(); ++i) {
    const Line &line = section.lines[i];
    if (line.kind != LineKind::kEntry) continue;
    std::string_view candidate = KeyOf(line);
    if (candidate.size() != wanted.size()) continue;
    size_t k = 0;
    while (k < wanted.size() && UpperAscii(candidate[k]) == UpperAscii(wanted[k])) ++k;
    if (k == wanted.size()) return static_cast<long>(i);
  }
  return -1;
}

uint64_t NextDocumentSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

ProfileDocument ProfileDocument::Parse(std::string text) {
  ProfileDocument doc;
  doc.text_ = std::make_shared<const std::string>(std::move(text));
  std::string_view bytes = *doc.text_;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    doc.bom_.assign(bytes.substr(0, 3));
    bytes.remove_prefix(3);
  }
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
    if (line.kind == LineKind::kSection) {
      Section section;
      std::string_view header = line.text;
      size_t open = header.find('[');
      size_t close = header.find(']', open);
      section.name.assign(TrimBlanks(header.substr(open + 1, close - open - 1)));
      section.lines.push_back(std::move(line));
      doc.sections_.push_back(std::move(section));
    } else if (doc.sections_.empty()) {
      doc.preamble_.push_back(std::move(line));
    } else {
      doc.sections_.back().lines.push_back(std::move(line));
    }
    pos = next;
  }
  doc.IndexSections();
  return doc;
}

void ProfileDocument::CompactWhenWasteful() {
  constexpr size_t kSlack = 1 << 20;
  size_t parsed = text_ != nullptr ? text_->size() : 0;
  if (ownedBytes_ <= 2 * parsed + kSlack) return;
  ProfileDocument compact = Parse(Serialize());
  *this = std::move(compact);
}

ProfileDocument ProfileDocument::Clone() const {
  if (!owned_.empty()) return Parse(Serialize());
  ProfileDocument copy;
  copy.text_ = text_;  // never changed: lines of both point into it
  copy.bom_ = bom_;
  copy.preamble_ = preamble_;
  copy.sections_.reserve(sections_.size());
  for (const Section &section : sections_) {
    Section same;
    same.name = section.name;
    same.lines = section.lines;
    copy.sections_.push_back(std::move(same));
  }
  copy.sectionIndex_ = sectionIndex_;
  copy.defaultEnding_ = defaultEnding_;
  return copy;
}

std::string ProfileDocument::Serialize() const {
  std::string out = bom_;
  auto append = [&out](const Line &line) {
    out += line.text;
    out += EndingText(line.ending);
  };
  for (const Line &line : preamble_) append(line);
  for (const Section &section : sections_)
    for (const Line &line : section.lines) append(line);
  return out;
}

void ProfileDocument::IndexSections() {
  lastValid_ = false;
  sectionIndex_.clear();
  sectionIndex_.reserve(sections_.size());
  for (size_t i = 0; i < sections_.size(); ++i) sectionIndex_.emplace(NameKey(sections_[i].name), i);
}

namespace {
// The lookup key in storage of the thread, so that a lookup allocates nothing.
const std::string &ScratchKey(std::string_view name) {
  thread_local std::string key;
  std::string_view trimmed = TrimBlanks(name);
  key.assign(trimmed.data(), trimmed.size());
  for (char &c : key) c = UpperAscii(c);
  return key;
}
}  // namespace

const ProfileDocument::Section *ProfileDocument::Find(std::string_view section) const {
  if (!lastValid_ || section != lastAsked_) {
    auto it = sectionIndex_.find(ScratchKey(section));
    lastFound_ = it == sectionIndex_.end() ? -1 : static_cast<long>(it->second);
    lastAsked_.assign(section.data(), section.size());
    lastValid_ = true;
  }
  return lastFound_ < 0 ? nullptr : &sections_[static_cast<size_t>(lastFound_)];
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
  const Line &line = found->lines[static_cast<size_t>(entry)];
  *value = line.text.substr(line.equals + 1);
  return true;
}

std::vector<std::string_view> ProfileDocument::SectionNames() const {
  std::vector<std::string_view> names;
  for (size_t i = 0; i < sections_.size(); ++i) {
    auto it = sectionIndex_.find(NameKey(sections_[i].name));
    if (it != sectionIndex_.end() && it->second == i) names.push_back(sections_[i].name);
  }
  return names;
}

std::vector<std::string_view> ProfileDocument::KeyNames(std::string_view section) const {
  std::vector<std::string_view> names;
  const Section *found = Find(section);
  if (found == nullptr) return names;
  for (size_t i = 1; i < found->lines.size(); ++i) {
    const Line &line = found->lines[i];
    if (line.kind == LineKind::kEntry && FindEntry(*found, KeyOf(line)) == static_cast<long>(i))
      names.push_back(KeyOf(line));
  }
  return names;
}

int ProfileDocument::FirstLineOf(size_t sectionIndex) const {
  size_t line = preamble_.size() + 1;
  for (size_t i = 0; i < sectionIndex; ++i) line += sections_[i].lines.size();
  return static_cast<int>(line);
}

int ProfileDocument::SectionLine(std::string_view section) const {
  auto it = sectionIndex_.find(NameKey(section));
  return it == sectionIndex_.end() ? 0 : FirstLineOf(it->second);
}

int ProfileDocument::EntryLine(std::string_view section, std::string_view key) const {
  auto it = sectionIndex_.find(NameKey(section));
  if (it == sectionIndex_.end()) return 0;
  long entry = FindEntry(sections_[it->second], key);
  if (entry < 0) return 0;
  return FirstLineOf(it->second) + static_cast<int>(entry);
}

ProfileDocument::Line *ProfileDocument::LastLine() {
  for (auto it = sections_.rbegin(); it != sections_.rend(); ++it)
    if (!it->lines.empty()) return &it->lines.back();
  return preamble_.empty() ? nullptr : &preamble_.back();
}

bool ProfileDocument::SetValue(std::string_view section, std::string_view key,
                               std::string_view value) {
  Section *found = Find(section);
  if (found == nullptr) {
    // A new section at the end of the file; the file keeps its last-line style.
    Ending ending = defaultEnding_;
    Ending last = ending;
    if (Line *tail = LastLine(); tail != nullptr && tail->ending == Ending::kNone) {
      tail->ending = ending;
      last = Ending::kNone;
    }
    Section added;
    added.name.assign(TrimBlanks(section));
    added.lines.reserve(2);
    added.lines.push_back(OwnedLine({"[", added.name, "]"}, ending));
    added.lines.push_back(OwnedLine({TrimBlanks(key), "=", value}, last));
    sections_.push_back(std::move(added));
    sectionIndex_.emplace(NameKey(section), sections_.size() - 1);
    lastValid_ = false;
    return Changed();
  }
  if (long entry = FindEntry(*found, key); entry >= 0) {
    Line &line = found->lines[static_cast<size_t>(entry)];
    // The key and its spacing stay as written; the value is exactly the new
    // one, since reads give back every byte after '='.
    if (line.text.substr(line.equals + 1) == value) return false;
    line = OwnedLine({line.text.substr(0, line.equals + 1), value}, line.ending);
    return Changed();
  }
  // A new key goes after the section's last line that is neither blank nor a
  // comment, so that blank lines and comments leading into the next section
  // stay where they are.
  size_t after = 0;
  for (size_t i = found->lines.size(); i-- > 0;) {
    LineKind kind = found->lines[i].kind;
    if (kind != LineKind::kBlank && kind != LineKind::kComment) {
      after = i;
      break;
    }
  }
  Line &previous = found->lines[after];
  Ending ending = defaultEnding_;
  Ending own = ending;
  if (previous.ending == Ending::kNone) {
    previous.ending = ending;
    own = Ending::kNone;
  }
  found->lines.insert(found->lines.begin() + static_cast<long>(after) + 1,
                      OwnedLine({TrimBlanks(key), "=", value}, own));
  // Only blank lines and comments follow the new line: no entry moves.
  if (found->keys) found->keys->emplace(NameKey(key), after + 1);
  return Changed();
}

bool ProfileDocument::RemoveKey(std::string_view section, std::string_view key) {
  Section *found = Find(section);
  if (found == nullptr) return false;
  std::string wanted = NameKey(key);
  bool changed = false;
  for (size_t i = found->lines.size(); i-- > 1;) {
    Line &line = found->lines[i];
    if (line.kind == LineKind::kEntry && NameKey(KeyOf(line)) == wanted) {
      if (i + 1 == found->lines.size() && line.ending == Ending::kNone) {
        found->lines[i - 1].ending = Ending::kNone;
      }
      found->lines.erase(found->lines.begin() + static_cast<long>(i));
      found->keys.reset();
      changed = true;
    }
  }
  return changed && Changed();
}

bool ProfileDocument::RemoveSection(std::string_view section) {
  std::string wanted = NameKey(section);
  size_t before = sections_.size();
  bool lastHadNoEnding = false;
  for (size_t i = sections_.size(); i-- > 0;) {
    if (NameKey(sections_[i].name) != wanted) continue;
    if (i + 1 == sections_.size()) {
      lastHadNoEnding |= sections_[i].lines.back().ending == Ending::kNone;
    } else {
      // Blank lines and comments at the end of a section lead into the next
      // one: they stay, before the next section's header.
      std::vector<Line> &lines = sections_[i].lines;
      size_t lead = lines.size();
      while (lead > 1 && (lines[lead - 1].kind == LineKind::kBlank || lines[lead - 1].kind == LineKind::kComment))
        --lead;
      std::vector<Line> &into = i == 0 ? preamble_ : sections_[i - 1].lines;
      into.insert(into.end(), lines.begin() + static_cast<long>(lead), lines.end());
    }
    sections_.erase(sections_.begin() + static_cast<long>(i));
  }
  if (sections_.size() == before) return false;
  if (lastHadNoEnding) {
    if (Line *tail = LastLine(); tail != nullptr) tail->ending = Ending::kNone;
  }
  IndexSections();
  return Changed();
}

}  // namespace ruzivir::platform
