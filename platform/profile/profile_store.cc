#include "profile_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fork_guard.h"
#include "profile_batch.h"
#include "ruzivir_prot.h"
#include "write_batch.h"

namespace ruzivir::platform {

namespace {

// The names, each ended by a NUL, in list.
void JoinNames(const std::vector<std::string_view> &names, std::string *list) {
  size_t size = 0;
  for (std::string_view name : names) size += name.size() + 1;
  list->clear();
  list->reserve(size);
  for (std::string_view name : names) {
    list->append(name);
    list->push_back('\0');
  }
}

// The edit a write asks for; false when it cannot be stored faithfully.
bool EditFor(const char *section, const char *key, const char *value, ProfileEdit *edit) {
  if (!CanStoreSectionName(section)) return false;
  edit->section = section;
  if (key == nullptr) {
    edit->kind = ProfileEdit::Kind::kRemoveSection;
    return value == nullptr;
  }
  if (!CanStoreKeyName(key)) return false;
  edit->key = key;
  if (value == nullptr) {
    edit->kind = ProfileEdit::Kind::kRemoveKey;
    return true;
  }
  edit->kind = ProfileEdit::Kind::kSet;
  edit->value = value;
  return CanStoreValue(value);
}

}  // namespace

ProfileStore &ProfileStore::Instance() {
  static ProfileStore *store = new ProfileStore();  // outlives every static destructor
  return *store;
}

ProfileStore::ProfileStore() {
  RegisterForFork(ForkLockRank::kProfileStore, {[] { PrepareProfileStoreForFork(); },
                                                [] { ResumeProfileStoreAfterFork(false); },
                                                [] { ResumeProfileStoreAfterFork(true); }});
}

ProfileView *ProfileStore::ViewOf(uint32_t hini) {
  if (!aliases_.empty()) KeepToItsName(hini);
  ViewPtr *view = handles_.Find(hini);
  return view == nullptr ? nullptr : view->get();
}

void ProfileStore::KeepToItsName(uint32_t hini) {
  auto alias = aliases_.find(hini);
  if (alias == aliases_.end()) return;
  ViewPtr *found = handles_.Find(hini);
  if (found == nullptr) {
    aliases_.erase(alias);
    return;
  }
  ViewPtr &view = *found;
  FileSystem &fs = CurrentFileSystem();
  FileStamp named, viewed;
  fs.Stat(alias->second, &named);
  fs.Stat(view->path, &viewed);
  if (named.exists && viewed.exists && named.device == viewed.device && named.inode == viewed.inode) return;
  auto own = std::make_shared<ProfileView>();
  own->path = alias->second;
  own->identity = ViewIdentity::OwnName(own->path);  // outside the cache: nothing else shares it
  own->handles = 1;
  if (--view->handles == 0) {
    auto known = views_.find(view->identity);
    if (known != views_.end() && known->second == view) views_.erase(known);
  }
  view = own;  // read from its own file at its next use
  aliases_.erase(alias);
}

void ProfileStore::Rekey(ProfileView &view) {
  if (view.identity.Is(view.path, view.version.stamp())) return;
  ViewIdentity identity = ViewIdentity::Of(view.path, view.version.stamp());
  auto old = views_.find(view.identity);
  ViewPtr shared;
  if (old != views_.end() && old->second.get() == &view) {
    shared = old->second;
    views_.erase(old);
  }
  view.identity = std::move(identity);
  // A view already known by the new identity keeps its place; a view no
  // longer in the cache stays out of it.
  if (shared != nullptr) views_.emplace(view.identity, std::move(shared));
}

void ProfileStore::Refresh(ProfileView &view) {
  view.Refresh(CurrentFileSystem());
  Rekey(view);
}

const ProfileDocument &ProfileStore::DocumentFor(ProfileView &view) {
  ThreadBatch &batch = CurrentThreadBatch();
  if (!batch.Open()) {
    Refresh(view);
    view.checkedInBatch = 0;
    return view.Document();
  }
  if (PendingChange *change = batch.Find(&view)) return change->working;
  // A hold reads each file as its first read of it found it, plus the hold's
  // own writes: another process may replace the file meanwhile (a writer
  // without the port mutex, another program), but the hold's reads agree
  // with one another, and its commit makes its writes on the file as it is
  // then. One look at the disk per file and hold.
  if (view.checkedInBatch != batch.serial) {
    Refresh(view);
    view.checkedInBatch = batch.serial;
  }
  return view.Document();
}

bool ProfileStore::StillOf(const ProfileView &view, const ViewIdentity &identity, const std::string &path) {
  if (view.path == path) return true;
  // Another name of the same file (a link) shares its view. An inode number
  // that a replaced file freed and a new file got does not: the view's own
  // path names another file by now.
  FileStamp there;
  CurrentFileSystem().Stat(view.path, &there);
  return there.exists && identity.Is(view.path, there);
}

ProfileStore::ViewPtr ProfileStore::Reusable(const ViewIdentity &identity, const std::string &path) {
  auto it = views_.find(identity);
  if (it != views_.end()) {
    ViewPtr view = it->second;
    if (StillOf(*view, identity, path)) return view;
    views_.erase(it);  // the view leaves the cache
    return nullptr;
  }
  ViewPtr kept = kept_.Take(CurrentFileSystem().Identity(), identity);
  if (kept == nullptr || !StillOf(*kept, identity, path)) return nullptr;
  views_.emplace(identity, kept);
  return kept;
}

uint32_t ProfileStore::Open(const char *fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return PROT_ERROR_INVALID_NAME;
  FileSystem &fs = CurrentFileSystem();
  // Reading first answers most questions at once: whether the file exists,
  // what kind it is, which file it is and what it holds now.
  int64_t readStart = fs.NowNs();
  std::string bytes;
  FileStamp stamp;
  int error = fs.ReadFile(fileName, &bytes, &stamp);
  if (error == EISDIR) return PROT_ERROR_IS_DIRECTORY;
  if (error == EINVAL) return PROT_ERROR_NOT_REGULAR;
  if (error == ENOTDIR) return PROT_ERROR_DIRECTORY_MISSING;
  if (error != 0 && error != ENOENT) return PROT_ERROR_NOT_READABLE;
  std::string path;
  if (error == 0) {
    path = fs.AbsolutePath(fileName);  // just read through this name: the file is there
  } else if (!fs.Canonical(fileName, &path)) {
    return fs.KindOf(fileName) == FileKind::kOther ? PROT_ERROR_NOT_REGULAR : PROT_ERROR_DIRECTORY_MISSING;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  ViewIdentity identity = ViewIdentity::Of(path, stamp);
  ViewPtr view = Reusable(identity, path);
  if (view != nullptr) {
    view->Update(std::move(bytes), stamp, readStart);  // the file as it is now
    Rekey(*view);
  } else {
    view = std::make_shared<ProfileView>();
    view->path = path;
    view->identity = identity;
    view->Load(std::move(bytes), stamp, readStart);
    views_[identity] = view;
  }
  view->fileSystem = fs.Identity();
  if (CurrentThreadBatch().Open()) view->checkedInBatch = CurrentThreadBatch().serial;
  uint32_t handle = NewHandle();
  ProfileView *opened = view.get();
  handles_.Insert(handle, std::move(view));
  ++opened->handles;
  if (opened->path == path) return handle;
  try {
    aliases_[handle] = path;
  } catch (...) {
    handles_.Erase(handle);
    --opened->handles;
    throw;
  }
  return handle;
}

uint32_t ProfileStore::NewHandle() {
  // A number goes round only after four billion opens, and never to a
  // handle still open: a caller holding it would reach another file.
  for (;;) {
    uint32_t handle = nextHandle_++;
    if (nextHandle_ < kFirstHandle) nextHandle_ = kFirstHandle;
    if (handles_.Find(handle) == nullptr) return handle;
  }
}

uint32_t ProfileStore::Close(uint32_t hini) {
  std::unique_lock<std::mutex> guard(mutex_);
  ViewPtr view = handles_.Erase(hini);
  if (view == nullptr) return PROT_ERROR_INVALID_HANDLE;
  if (!aliases_.empty()) aliases_.erase(hini);
  if (--view->handles > 0) return PROT_NO_ERROR;
  auto known = views_.find(view->identity);
  bool cached = known != views_.end() && known->second == view;
  if (cached) views_.erase(known);
  // The last handle takes the calling thread's pending writes of the file
  // with it to the disk; other threads' batches write theirs when they end.
  std::vector<PendingChange> own;
  if (!CurrentThreadBatch().Take(view.get(), &own)) {
    // Kept for the next open of the file. (A view whose last close commits
    // a write ends with the bytes written, unparsed: nothing to keep.)
    if (cached) kept_.Keep(CurrentFileSystem().Identity(), std::move(view));
    return PROT_NO_ERROR;
  }
  uint32_t result = CommitReleasing(guard, own.front());
  CurrentThreadBatch().Note(result);
  return result;
}

bool ProfileStore::ListOrValue(ProfileView &view, const char *section, const char *key, std::string *list,
                               std::string_view *value, bool *isList) {
  const ProfileDocument &document = DocumentFor(view);
  *isList = section == nullptr || key == nullptr;
  if (section == nullptr) {
    if (key != nullptr) return false;
    JoinNames(document.SectionNames(), list);
    return !list->empty();
  }
  if (key == nullptr) {
    JoinNames(document.KeyNames(section), list);
    return !list->empty();
  }
  return document.FindValue(section, key, value);
}

uint64_t ProfileStore::ContentSerial(uint32_t hini) {
  std::lock_guard<std::mutex> guard(mutex_);
  ProfileView *view = ViewOf(hini);
  return view == nullptr ? 0 : DocumentFor(*view).Serial();
}

uint64_t ProfileStore::SerialAndFirstSection(uint32_t hini, std::string *name) {
  std::lock_guard<std::mutex> guard(mutex_);
  name->clear();
  ProfileView *view = ViewOf(hini);
  if (view == nullptr) return 0;
  const ProfileDocument &document = DocumentFor(*view);
  std::string_view first;
  if (document.FirstSectionName(&first)) name->assign(first);
  return document.Serial();
}

uint32_t ProfileStore::QuerySize(uint32_t hini, const char *section, const char *key, uint32_t *size) {
  std::lock_guard<std::mutex> guard(mutex_);
  *size = 0;
  ProfileView *view = ViewOf(hini);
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
  ProfileView *view = ViewOf(hini);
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

uint32_t ProfileStore::QueryText(uint32_t hini, const char *section, const char *key, std::string *out,
                                 uint32_t *size) {
  std::lock_guard<std::mutex> guard(mutex_);
  return TextOf(ViewOf(hini), section, key, out, size);
}

uint32_t ProfileStore::TextOf(ProfileView *view, const char *section, const char *key, std::string *out,
                              uint32_t *size) {
  out->clear();
  *size = 0;
  std::string_view text;
  bool isList = false;
  // A list is joined in out itself: one copy, as for a value.
  if (view == nullptr || !ListOrValue(*view, section, key, out, &text, &isList)) {
    out->clear();
    return 0;
  }
  // A list reports its size as it stands, NULs and all.
  if (isList) {
    *size = static_cast<uint32_t>(std::min<size_t>(out->size(), UINT32_MAX - 1));
    out->resize(*size);
    return *size;
  }
  *size = ValueSize(text.size());
  out->assign(text.data(), *size - 1);
  return *size;
}

uint32_t ProfileStore::Write(uint32_t hini, const char *section, const char *key, const char *value) {
  ProfileEdit edit;
  if (!EditFor(section, key, value, &edit)) return PROT_ERROR_REFUSED;
  std::unique_lock<std::mutex> guard(mutex_);
  if (!aliases_.empty()) KeepToItsName(hini);
  ViewPtr *known = handles_.Find(hini);
  if (known == nullptr) return PROT_ERROR_INVALID_HANDLE;
  ProfileView &view = **known;
  ThreadBatch &batch = CurrentThreadBatch();
  if (batch.Open()) {
    PendingChange *change = batch.Find(&view);
    if (change == nullptr) {
      // The batch starts from the disk as checked in this hold, and only
      // once a write changes something.
      if (!edit.Changes(DocumentFor(view))) return PROT_NO_ERROR;
      batch.changes.emplace_back(*known);
      change = &batch.changes.back();
    }
    change->Make(edit);
    return PROT_NO_ERROR;
  }
  Refresh(view);
  if (!edit.Changes(view.Document())) return PROT_NO_ERROR;
  PendingChange change(*known);
  change.Make(edit);
  return CommitReleasing(guard, change);
}

uint32_t ProfileStore::CommitReleasing(std::unique_lock<std::mutex> &guard, PendingChange &change) {
  if (!change.changed) return PROT_NO_ERROR;
  ProfileView &view = *change.view;  // change.view keeps it alive, closed or not
  view.Forget();  // another reader may have parsed it again meanwhile
  uint64_t loadsBefore = view.loads;
  commitsChanged_->wait(guard, [this] { return !forking_; });
  ++commitsUnderWay_;
  guard.unlock();
  uint32_t result = PROT_ERROR_WRITE_FAILED;
  auto ended = [&] {
    guard.lock();
    if (--commitsUnderWay_ == 0) commitsChanged_->notify_all();
  };
  try {
    result = CommitChange(change, CurrentFileSystem());
  } catch (...) {
    ended();
    view.version.Distrust();
    throw;
  }
  ended();
  Install(change, loadsBefore);
  Rekey(view);
  return result;
}

void ProfileStore::Install(PendingChange &change, uint64_t loadsBefore) {
  ProfileView &view = *change.view;
  // Another thread that loaded the view meanwhile left a version with its
  // own true stamp, older or newer than this one: the next read's look at
  // the disk tells which.
  if (view.loads != loadsBefore) return;
  if (!change.found.known) {
    view.Refresh(CurrentFileSystem());  // the view holds the file as it stays
    return;
  }
  view.Update(std::move(change.found.bytes), change.found.version);
  view.fileSystem = CurrentFileSystem().Identity();
  change.found = {};
}

uint32_t ProfileStore::Commit(std::vector<PendingChange> &changes, std::vector<ProfileFileResult> *files) {
  std::unique_lock<std::mutex> guard(mutex_);
  uint32_t first = PROT_NO_ERROR;
  for (PendingChange &change : changes) {
    uint32_t result = CommitReleasing(guard, change);
    // Written or not, the change is over: its edits and working copy go
    // before the next file's bytes are made.
    change.LetGo();
    files->push_back({change.path, result});
    if (first == PROT_NO_ERROR) first = result;
  }
  return first;
}

void ProfileStore::LockForFork() {
  std::unique_lock<std::mutex> guard(mutex_);
  forking_ = true;
  commitsChanged_->wait(guard, [this] { return commitsUnderWay_ == 0; });
  guard.release();
}

void ProfileStore::UnlockAfterFork(bool inChild) {
  forking_ = false;
  if (inChild) {
    commitsChanged_.release();  // never destroyed: its state may name the parent's waiters
    commitsChanged_ = std::make_unique<std::condition_variable>();
  }
  mutex_.unlock();
  commitsChanged_->notify_all();
}

void ProfileStore::SetKeptViewBudget(size_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  kept_.SetBudget(bytes);
}

size_t ProfileStore::KeptViewCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return kept_.Count();
}

std::string ProfileStore::PathOf(uint32_t hini) {
  std::lock_guard<std::mutex> guard(mutex_);
  ProfileView *view = ViewOf(hini);
  return view == nullptr ? std::string() : view->path;
}

int ProfileStore::LineOf(uint32_t hini, const char *section, const char *key) {
  std::lock_guard<std::mutex> guard(mutex_);
  ProfileView *view = ViewOf(hini);
  if (view == nullptr || section == nullptr) return 0;
  const ProfileDocument &document = DocumentFor(*view);
  return key == nullptr ? document.SectionLine(section) : document.EntryLine(section, key);
}

}  // namespace ruzivir::platform
