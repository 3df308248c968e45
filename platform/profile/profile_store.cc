#include "profile_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <algorithm>
#include <atomic>
#include "../fork_guard.h"
#include "../ruzivir_prot.h"

namespace ruzivir::platform {

namespace {

// File systems stamp modification times with a coarse clock: a file read
// within this window of its stamp may change again without its stamp moving.
constexpr int64_t kRacyWindowNs = 50'000'000;

size_t HashOf(const std::string &bytes) { return std::hash<std::string>{}(bytes); }

bool HasLineBreak(const char *text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool SectionNameStorable(const char *section) {
  return section != nullptr && !TrimBlanks(section).empty() && std::strpbrk(section, "[]\r\n") == nullptr;
}

bool KeyNameStorable(const char *key) {
  std::string_view trimmed = TrimBlanks(key);
  if (trimmed.empty() || std::strpbrk(key, "=\r\n") != nullptr) return false;
  return trimmed[0] != '[' && trimmed[0] != ';' && trimmed[0] != '#';
}

thread_local int t_batchDepth = 0;
thread_local uint64_t t_batchEpoch = 0;
std::atomic<uint64_t> g_epochs{0};

bool InBatch() { return t_batchDepth > 0; }

std::string JoinNames(const std::vector<std::string_view> &names) {
  std::string list;
  for (std::string_view name : names) {
    list.append(name);
    list.push_back('\0');
  }
  return list;
}

}  // namespace

ProfileStore &ProfileStore::Instance() {
  static ProfileStore *store = new ProfileStore();  // outlives every static destructor
  return *store;
}

ProfileStore::ProfileStore() { GuardAcrossFork(mutex_, ForkLockRank::kProfileStore); }

void BeginWriteBatch() {
  if (t_batchDepth++ == 0) t_batchEpoch = g_epochs.fetch_add(1) + 1;
}

void EndWriteBatch() {
  if (t_batchDepth == 0) return;
  if (t_batchDepth == 1) ProfileStore::Instance().FlushPending();
  --t_batchDepth;
}

const std::shared_ptr<ProfileStore::View> *ProfileStore::ViewOf(uint32_t hini) {
  auto it = handles_.find(hini);
  return it == handles_.end() ? nullptr : &it->second;
}

bool ProfileStore::Apply(ProfileDocument &document, const Edit &edit) {
  switch (edit.kind) {
    case Edit::Kind::kSet: return document.SetValue(edit.section, edit.key, edit.value);
    case Edit::Kind::kRemoveKey: return document.RemoveKey(edit.section, edit.key);
    case Edit::Kind::kRemoveSection: return document.RemoveSection(edit.section);
  }
  return false;
}

std::string ProfileStore::IdentityOf(const std::string &path, const FileStamp &stamp) {
  if (!stamp.exists) return "path:" + path;
  return "inode:" + std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
}

void ProfileStore::Rekey(const std::shared_ptr<View> &view) {
  std::string identity = IdentityOf(view->path, view->stamp);
  if (identity == view->identity) return;
  auto old = views_.find(view->identity);
  if (old != views_.end() && old->second == view) views_.erase(old);
  view->identity = identity;
  views_.emplace(identity, view);  // a view already known by it keeps its place
}

void ProfileStore::Rebuild(View &view, std::string bytes, const FileStamp &stamp) {
  view.contentHash = HashOf(bytes);
  view.document = ProfileDocument::Parse(std::move(bytes));
  view.stamp = stamp;
  int64_t now = CurrentFileSystem().NowNs();
  view.racy = !stamp.exists || now - stamp.modifiedNs < kRacyWindowNs || now - stamp.changedNs < kRacyWindowNs;
  // Edits not yet on disk are applied again to the file as it is now, so that
  // a change made behind our back between our read and our write survives.
  std::vector<Edit> still;
  for (Edit &edit : view.pending)
    if (Apply(view.document, edit)) still.push_back(std::move(edit));
  view.pending = std::move(still);
}

void ProfileStore::Validate(const std::shared_ptr<View> &view, bool force) {
  bool holding = InBatch();
  uint64_t epoch = t_batchEpoch;
  // Inside one hold of the port mutex no other user of the library writes:
  // checking each file once per hold is enough.
  if (!force && holding && view->validatedEpoch == epoch) return;
  FileSystem &fs = CurrentFileSystem();
  FileStamp now;
  fs.Stat(view->path, &now);
  if (!now.exists) {
    if (view->stamp.exists || !view->document.Empty()) Rebuild(*view, std::string(), now);
  } else if (now != view->stamp || view->racy) {
    std::string bytes;
    FileStamp read;
    if (fs.ReadFile(view->path, &bytes, &read) == 0) {
      if (read == view->stamp && HashOf(bytes) == view->contentHash) {
        int64_t clock = fs.NowNs();
        view->racy = clock - read.modifiedNs < kRacyWindowNs || clock - read.changedNs < kRacyWindowNs;
      } else {
        Rebuild(*view, std::move(bytes), read);
      }
    }
  }
  Rekey(view);
  view->validatedEpoch = holding ? epoch : 0;
}

uint32_t ProfileStore::Open(const char *fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return PROT_ERROR_INVALID_NAME;
  FileSystem &fs = CurrentFileSystem();
  // Reading first answers most questions at once: whether the file exists,
  // what kind it is, and which file it is.
  std::string bytes;
  FileStamp stamp;
  int error = fs.ReadFile(fileName, &bytes, &stamp);
  if (error == EISDIR) return PROT_ERROR_IS_DIRECTORY;
  if (error == EINVAL) return PROT_ERROR_NOT_REGULAR;
  if (error == ENOTDIR) return PROT_ERROR_DIRECTORY_MISSING;
  if (error != 0 && error != ENOENT) return PROT_ERROR_NOT_READABLE;
  std::string path;
  if (!fs.Canonical(fileName, &path)) {
    return fs.KindOf(fileName) == FileKind::kOther ? PROT_ERROR_NOT_REGULAR : PROT_ERROR_DIRECTORY_MISSING;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  std::string identity = IdentityOf(path, stamp);
  std::shared_ptr<View> view;
  if (auto it = views_.find(identity); it != views_.end()) view = it->second;
  if (view == nullptr) {
    view = std::make_shared<View>();
    view->path = path;
    view->identity = identity;
    Rebuild(*view, std::move(bytes), stamp);
    view->validatedEpoch = InBatch() ? t_batchEpoch : 0;
    views_.emplace(identity, view);
    Rekey(view);
  }
  ++view->handles;
  uint32_t handle = nextHandle_++;
  if (nextHandle_ < 0x10000) nextHandle_ = 0x10000;
  handles_[handle] = view;
  return handle;
}

uint32_t ProfileStore::Close(uint32_t hini) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = handles_.find(hini);
  if (it == handles_.end()) return PROT_ERROR_INVALID_HANDLE;
  std::shared_ptr<View> view = it->second;
  handles_.erase(it);
  if (--view->handles == 0) {
    uint32_t result = Flush(view);
    auto known = views_.find(view->identity);
    if (known != views_.end() && known->second == view) views_.erase(known);
    return result;
  }
  return PROT_NO_ERROR;
}

bool ProfileStore::ListOrValue(const std::shared_ptr<View> &view, const char *section, const char *key,
                               std::string *list, std::string_view *value, bool *isList) {
  Validate(view, false);
  *isList = section == nullptr || key == nullptr;
  if (section == nullptr) {
    if (key != nullptr) return false;
    *list = JoinNames(view->document.SectionNames());
    return !list->empty();
  }
  if (key == nullptr) {
    *list = JoinNames(view->document.KeyNames(section));
    return !list->empty();
  }
  return view->document.FindValue(section, key, value);
}

uint32_t ProfileStore::QuerySize(uint32_t hini, const char *section, const char *key, uint32_t *size) {
  std::lock_guard<std::mutex> guard(mutex_);
  *size = 0;
  const std::shared_ptr<View> *view = ViewOf(hini);
  if (view == nullptr) return 0;
  std::string list;
  std::string_view value;
  bool isList = false;
  if (!ListOrValue(*view, section, key, &list, &value, &isList)) return 0;
  size_t bytes = isList ? list.size() : value.size() + 1;
  *size = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
  return 1;
}

uint32_t ProfileStore::QueryString(uint32_t hini, const char *section, const char *key,
                                   const char *defaultValue, char *buffer, uint32_t bufferLength) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (buffer == nullptr || bufferLength == 0) return 0;
  buffer[0] = '\0';
  const std::shared_ptr<View> *view = ViewOf(hini);
  std::string list;
  std::string_view value;
  bool isList = false;
  bool found = view != nullptr && ListOrValue(*view, section, key, &list, &value, &isList);
  if (found && isList) {
    size_t n = list.size() < bufferLength ? list.size() : bufferLength;
    std::memcpy(buffer, list.data(), n);
    if (n < bufferLength) buffer[n] = '\0';
    buffer[bufferLength - 1] = '\0';
    return static_cast<uint32_t>(n);
  }
  if (!found) {
    if (defaultValue == nullptr) return 0;
    value = defaultValue;
  }
  size_t n = value.size() < bufferLength - 1 ? value.size() : bufferLength - 1;
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n + 1);
}

// The size an entry reports: a value with its NUL, a list as it stands.
uint32_t ProfileStore::Lookup(uint32_t hini, const char *section, const char *key, std::string *list,
                              std::string_view *text, bool *isList, bool *found) {
  const std::shared_ptr<View> *view = ViewOf(hini);
  *found = view != nullptr && ListOrValue(*view, section, key, list, text, isList);
  if (*found && *isList) *text = *list;
  size_t bytes = !*found ? 0 : *isList ? text->size() : text->size() + 1;
  return static_cast<uint32_t>(std::min<size_t>(bytes, UINT32_MAX - 1));
}

uint32_t ProfileStore::QueryText(uint32_t hini, const char *section, const char *key, std::string *out,
                                 uint32_t *size) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string list;
  std::string_view text;
  bool isList = false, found = false;
  *size = Lookup(hini, section, key, &list, &text, &isList, &found);
  out->clear();
  if (!found) return 0;
  size_t copied = isList ? *size : *size - 1;
  out->assign(text.data(), copied);
  return static_cast<uint32_t>(isList ? copied : copied + 1);
}

uint32_t ProfileStore::Write(uint32_t hini, const char *section, const char *key, const char *value) {
  if (!SectionNameStorable(section)) return PROT_ERROR_REFUSED;
  Edit edit;
  edit.section = section;
  if (key == nullptr) {
    if (value != nullptr) return PROT_ERROR_REFUSED;
    edit.kind = Edit::Kind::kRemoveSection;
  } else {
    if (!KeyNameStorable(key)) return PROT_ERROR_REFUSED;
    edit.key = key;
    if (value == nullptr) {
      edit.kind = Edit::Kind::kRemoveKey;
    } else {
      if (HasLineBreak(value)) return PROT_ERROR_REFUSED;
      edit.kind = Edit::Kind::kSet;
      edit.value = value;
    }
  }
  std::lock_guard<std::mutex> guard(mutex_);
  const std::shared_ptr<View> *known = ViewOf(hini);
  if (known == nullptr) return PROT_ERROR_INVALID_HANDLE;
  std::shared_ptr<View> view = *known;
  Validate(view, false);
  if (Apply(view->document, edit)) view->pending.push_back(std::move(edit));
  if (view->pending.empty()) return PROT_NO_ERROR;
  if (!InBatch()) return Flush(view);
  if (!view->dirty) {
    view->dirty = true;
    dirty_.push_back(view);
  }
  return PROT_NO_ERROR;
}

uint32_t ProfileStore::Flush(const std::shared_ptr<View> &view) {
  view->dirty = false;
  if (view->pending.empty()) return PROT_NO_ERROR;
  Validate(view, true);
  if (view->pending.empty()) return PROT_NO_ERROR;
  FileSystem &fs = CurrentFileSystem();
  std::string bytes = view->document.Serialize();
  FileStamp stamp;
  // A profile that is a symbolic link stays one: the file it points to is replaced.
  int error = fs.ReplaceFile(fs.WriteTarget(view->path), bytes, &stamp);
  view->pending.clear();
  if (error != 0) {
    // The file on disk is the old one: make the view agree with it again.
    std::string old;
    FileStamp oldStamp;
    int readError = fs.ReadFile(view->path, &old, &oldStamp);
    Rebuild(*view, readError == 0 ? std::move(old) : std::string(), readError == 0 ? oldStamp : FileStamp{});
    // EPERM: the file is not the caller's to write, as a write in place would find.
    return error == EPERM ? PROT_ERROR_REFUSED : PROT_ERROR_WRITE_FAILED;
  }
  view->stamp = stamp;
  view->contentHash = HashOf(bytes);
  view->racy = true;
  Rekey(view);
  return PROT_NO_ERROR;
}

void ProfileStore::FlushPending() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (dirty_.empty()) return;
  std::vector<std::shared_ptr<View>> dirty;
  dirty.swap(dirty_);
  for (auto &view : dirty)
    if (view->dirty) Flush(view);
}

std::string ProfileStore::PathOf(uint32_t hini) {
  std::lock_guard<std::mutex> guard(mutex_);
  const std::shared_ptr<View> *view = ViewOf(hini);
  return view == nullptr ? std::string() : (*view)->path;
}

int ProfileStore::LineOf(uint32_t hini, const char *section, const char *key) {
  std::lock_guard<std::mutex> guard(mutex_);
  const std::shared_ptr<View> *known = ViewOf(hini);
  if (known == nullptr || section == nullptr) return 0;
  std::shared_ptr<View> view = *known;
  Validate(view, false);
  return key == nullptr ? view->document.SectionLine(section) : view->document.EntryLine(section, key);
}

}  // namespace ruzivir::platform
