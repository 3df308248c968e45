#include "edit_log.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "text_rules.h"

namespace ruzivir::platform {

namespace {

// Names of one NameKey share the hash.
uint64_t HashName(uint64_t hash, std::string_view name) {
  // 0x100 ends the name: no character gives it, so "a" "bc" differs from "ab" "c".
  return FnvStep(CaseBlindFnv(TrimBlanks(name), hash), 0x100);
}

uint64_t EntryHash(const ProfileEdit &edit) {
  return HashName(HashName(Fnv<uint64_t>::kOffset, edit.section), edit.key);
}

}  // namespace

uint32_t EditLog::Texts::Place(std::string_view text) {
  if (text.empty()) return kEmpty;
  char prefix[5];
  size_t prefixLength = 0;
  for (size_t length = text.size(); prefixLength == 0 || length != 0; length >>= 7)
    prefix[prefixLength++] = static_cast<char>((length & 0x7F) | (length >> 7 != 0 ? 0x80 : 0));
  size_t size = prefixLength + text.size();
  size_t pages = (size + kPageSize - 1) / kPageSize;
  bool own = size > kLongText;
  bool fits = !own && filling_ && kPageSize - pageUsed_ >= size;
  if (!fits && pages_.size() + (own ? pages : 1) > kPageCount) throw std::bad_alloc();  // 4 GiB of edits
  char *to = nullptr;
  uint32_t at = 0;
  if (own) {
    size_t first = pages_.size();
    std::unique_ptr<char[]> block(new char[size]);
    pages_.push_back(std::move(block));
    pages_.resize(first + pages);  // the other numbers the text takes: null pages
    to = pages_[first].get();
    at = static_cast<uint32_t>(first << kPageBits);
  } else {
    if (!fits) {
      std::unique_ptr<char[]> page(new char[kPageSize]);
      pages_.push_back(std::move(page));
      page_ = pages_.size() - 1;
      pageUsed_ = 0;
      filling_ = true;
    }
    to = pages_[page_].get() + pageUsed_;
    at = static_cast<uint32_t>((page_ << kPageBits) | pageUsed_);
    pageUsed_ += size;
    assert(pageUsed_ <= kPageSize);
  }
  assert(at >> kPageBits < kPageCount);
  std::memcpy(to, prefix, prefixLength);
  std::memcpy(to + prefixLength, text.data(), text.size());
  return at;
}

size_t EditLog::Texts::Bytes() const { return pages_.size() * kPageSize; }

void EditLog::Texts::Save(EditLog::Mark *mark) const {
  mark->pages = pages_.size();
  mark->page = page_;
  mark->pageUsed = pageUsed_;
  mark->filling = filling_;
}

void EditLog::Texts::Restore(const EditLog::Mark &mark) {
  assert(mark.pages <= pages_.size() && (!mark.filling || mark.page < mark.pages));
  pages_.resize(mark.pages);
  page_ = mark.page;
  pageUsed_ = mark.pageUsed;
  filling_ = mark.filling;
}

ProfileEdit EditLog::EditOf(const Record &record) const {
  ProfileEdit edit;
  edit.section = texts_.At(record.section);
  if (record.key == kNone) {
    edit.kind = ProfileEdit::Kind::kRemoveSection;
    return edit;
  }
  edit.key = texts_.At(record.key);
  if (record.value == kNone) {
    edit.kind = ProfileEdit::Kind::kRemoveKey;
    return edit;
  }
  edit.kind = ProfileEdit::Kind::kSet;
  edit.value = texts_.At(record.value);
  return edit;
}

uint32_t EditLog::SharedOrPlaced(RecentName *recent, size_t count, std::string_view text) {
  size_t found = 0;
  while (found < count && !(recent[found].at != kNone && recent[found].text == text)) ++found;
  RecentName name = found < count ? recent[found] : RecentName{};
  if (found == count) {
    name.at = texts_.Place(text);
    name.text = texts_.At(name.at);
    found = count - 1;
  }
  for (size_t i = found; i > 0; --i) recent[i] = recent[i - 1];
  recent[0] = name;
  return name.at;
}

size_t EditLog::Bytes() const { return texts_.Bytes() + chunks_.size() * kChunk * sizeof(Record); }

EditLog::Mark EditLog::Add(const ProfileEdit &edit) {
  Mark mark;
  mark.records = count_;
  texts_.Save(&mark);
  mark.section = recentSection_;
  mark.keys[0] = recentKeys_[0];
  mark.keys[1] = recentKeys_[1];
  if (edit.section.size() >= kPageCount * kPageSize || edit.key.size() >= kPageCount * kPageSize ||
      edit.value.size() >= kPageCount * kPageSize)
    throw std::bad_alloc();
  assert(count_ < kNone);  // the merge pass keeps a record's number in 32 bits beside kRemoved
  try {
    if (count_ == chunks_.size() * kChunk) chunks_.emplace_back(new Record[kChunk]);
    Record record;
    record.section = SharedOrPlaced(&recentSection_, 1, edit.section);
    record.key = record.value = kNone;
    if (edit.kind != ProfileEdit::Kind::kRemoveSection) record.key = SharedOrPlaced(recentKeys_, 2, edit.key);
    // A port's section often holds its own name as a value.
    if (edit.kind == ProfileEdit::Kind::kSet)
      record.value = edit.value == recentSection_.text ? recentSection_.at : texts_.Place(edit.value);
    At(count_++) = record;
  } catch (...) {
    Undo(mark);
    throw;
  }
  assert(chunks_.size() == (count_ + kChunk - 1) / kChunk);
  return mark;
}

void EditLog::Undo(const Mark &mark) {
  assert(mark.records <= count_ && count_ <= mark.records + 1);  // the last Add only
  count_ = mark.records;
  texts_.Restore(mark);
  recentSection_ = mark.section;
  recentKeys_[0] = mark.keys[0];
  recentKeys_[1] = mark.keys[1];
  chunks_.resize((count_ + kChunk - 1) / kChunk);
}

void EditLog::MergeWhenLarge(size_t documentBytes) noexcept {
  if (Bytes() < std::max(mergeAt_, 2 * documentBytes)) return;
  try {
    MergeRepeatedSets();
    RepackTexts();
  } catch (...) {
    // Out of memory for the pass: the log stays as it was, and correct.
  }
  // The next pass once the log is four times as large: passes cost a constant per edit.
  mergeAt_ = std::max(kMergeFrom, 4 * Bytes());
}

void EditLog::MergeRepeatedSets() {
  // Open addressing: the low half of an entry's hash beside the record that
  // set it. Every record adds at most one slot, and the table has twice as
  // many: a probe always ends at an empty slot.
  size_t slots = 16;
  while (slots < 2 * count_) slots *= 2;
  constexpr uint64_t kEmpty = UINT64_MAX;
  constexpr uint32_t kRemoved = kNone;  // a slot whose key a later edit removed
  std::vector<uint64_t> table(slots, kEmpty);
  const size_t mask = slots - 1;
  size_t kept = 0;
  uint32_t validFrom = 0;  // a slot of an earlier record was set before a section was removed
  for (size_t i = 0; i < count_; ++i) {
    Record record = At(i);
    ProfileEdit edit = EditOf(record);
    if (edit.kind == ProfileEdit::Kind::kRemoveSection) {
      At(kept++) = record;
      validFrom = static_cast<uint32_t>(kept);
      continue;
    }
    uint64_t hash = EntryHash(edit);
    auto tag = static_cast<uint32_t>(hash >> 32);
    size_t slot = static_cast<size_t>(hash) & mask;
    for (; table[slot] != kEmpty; slot = (slot + 1) & mask) {
      auto earlier = static_cast<uint32_t>(table[slot]);
      if (static_cast<uint32_t>(table[slot] >> 32) != tag || earlier == kRemoved || earlier < validFrom) continue;
      ProfileEdit set = EditOf(At(earlier));
      if (SameNameKey(set.section, edit.section) && SameNameKey(set.key, edit.key)) break;
    }
    bool found = table[slot] != kEmpty;
    if (edit.kind == ProfileEdit::Kind::kRemoveKey) {
      if (found) table[slot] = (uint64_t{tag} << 32) | kRemoved;
      At(kept++) = record;
      continue;
    }
    if (found) {
      // Made again on another version of the file, the earlier set with this
      // value gives what both give: the key where the first put it, holding
      // the second's value.
      At(static_cast<uint32_t>(table[slot])).value = record.value;
      continue;
    }
    table[slot] = (uint64_t{tag} << 32) | kept;
    At(kept++) = record;
  }
  count_ = kept;
  chunks_.resize((count_ + kChunk - 1) / kChunk);
}

void EditLog::RepackTexts() {
  size_t live = 0;  // names kept once for a run counted for each record: a bound from above
  for (size_t i = 0; i < count_; ++i) {
    ProfileEdit edit = EditOf(At(i));
    live += edit.section.size() + edit.key.size() + edit.value.size();
  }
  if (texts_.Bytes() <= 2 * live + 4 * kPageSize) return;
  // Only the texts the records still use are copied, into fresh pages; the
  // records change once all of them are.
  Texts packed;
  std::vector<Record> moved(count_);
  for (size_t i = 0; i < count_; ++i) {
    const Record &record = At(i);
    ProfileEdit edit = EditOf(record);
    // A text the record shared with one just before it is shared again.
    auto place = [&](uint32_t Record::*field, size_t back, std::string_view text) {
      for (size_t j = 1; j <= back && j <= i; ++j)
        if (At(i - j).*field == record.*field) return moved[i - j].*field;
      return packed.Place(text);
    };
    Record &to = moved[i];
    to = record;
    to.section = place(&Record::section, 1, edit.section);
    if (record.key != kNone) to.key = place(&Record::key, 2, edit.key);
    if (record.key != kNone && record.value != kNone) to.value = packed.Place(edit.value);
  }
  for (size_t i = 0; i < count_; ++i) At(i) = moved[i];
  texts_ = std::move(packed);
  recentSection_ = recentKeys_[0] = recentKeys_[1] = RecentName{};  // their pages are gone
}

bool EditLog::ApplyTo(ProfileDocument &document) const {
  bool changed = false;
  for (size_t i = 0; i < count_; ++i) changed |= EditOf(At(i)).ApplyTo(document);
  return changed;
}

}  // namespace ruzivir::platform
