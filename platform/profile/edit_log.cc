#include "edit_log.h"

namespace ruzivir::platform {

namespace {

bool SameEntry(const ProfileEdit &a, const ProfileEdit &b) {
  return NameKey(a.section) == NameKey(b.section) && NameKey(a.key) == NameKey(b.key);
}

uint64_t EntryHash(const ProfileEdit &edit) {
  return std::hash<std::string>{}(NameKey(edit.section) + '\0' + NameKey(edit.key));
}

}  // namespace

ProfileEdit EditLog::EditOf(const Record &record) const {
  std::string_view text = text_;
  ProfileEdit edit;
  edit.kind = record.kind;
  edit.section = text.substr(record.names, record.sectionLength);
  edit.key = text.substr(record.names + record.sectionLength, record.keyLength);
  edit.value = text.substr(record.value, record.valueLength);
  return edit;
}

size_t EditLog::Append(std::string_view text) {
  size_t at = text_.size();
  text_.append(text);
  return at;
}

void EditLog::Index(size_t at) {
  ProfileEdit edit = EditOf(records_[at]);
  if (edit.kind == ProfileEdit::Kind::kRemoveSection) lastSet_.clear();
  else if (edit.kind == ProfileEdit::Kind::kRemoveKey) lastSet_.erase(EntryHash(edit));
  else lastSet_[EntryHash(edit)] = at;
}

bool EditLog::TakesThePlaceOfAnEarlierSet(const ProfileEdit &edit) {
  if (edit.kind != ProfileEdit::Kind::kSet) return false;
  auto it = lastSet_.find(EntryHash(edit));
  if (it == lastSet_.end() || !SameEntry(EditOf(records_[it->second]), edit)) return false;
  // Made again on another version of the file, the earlier set with this
  // value gives what both give: the key where the first put it, holding the
  // second's value.
  Record &earlier = records_[it->second];
  replacedBytes_ += earlier.valueLength;
  earlier.value = Append(edit.value);
  earlier.valueLength = edit.value.size();
  DropOldValuesWhenWasteful();
  return true;
}

void EditLog::DropOldValuesWhenWasteful() {
  constexpr size_t kSlack = 256 * 1024;
  if (replacedBytes_ <= text_.size() - replacedBytes_ + kSlack) return;
  std::string kept;
  kept.reserve(text_.size() - replacedBytes_);
  for (Record &record : records_) {
    size_t names = kept.size();
    kept.append(text_, record.names, record.sectionLength + record.keyLength);
    size_t value = kept.size();
    kept.append(text_, record.value, record.valueLength);
    record.names = names;
    record.value = value;
  }
  text_.swap(kept);
  replacedBytes_ = 0;
}

void EditLog::Add(const ProfileEdit &edit) {
  constexpr size_t kIndexFrom = 1 << 20;
  valueBytes_ += edit.value.size();
  if (!indexed_ && valueBytes_ > kIndexFrom) {
    indexed_ = true;
    for (size_t i = 0; i < records_.size(); ++i) Index(i);
  }
  if (indexed_ && TakesThePlaceOfAnEarlierSet(edit)) return;
  Record record;
  record.kind = edit.kind;
  record.names = Append(edit.section);
  Append(edit.key);
  record.sectionLength = edit.section.size();
  record.keyLength = edit.key.size();
  record.value = Append(edit.value);
  record.valueLength = edit.value.size();
  records_.push_back(record);
  if (indexed_) Index(records_.size() - 1);
}

bool EditLog::ApplyTo(ProfileDocument &document) const {
  bool changed = false;
  for (const Record &record : records_) changed |= EditOf(record).ApplyTo(document);
  return changed;
}

}  // namespace ruzivir::platform
