#include "memory_file_system.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

namespace ruzivir::platform {

namespace {

// No device a kernel gives: a file held here is never taken for one of the
// base's, nor one of the base's for a file held here.
constexpr uint64_t kMemoryDevice = ~uint64_t{0};
constexpr int64_t kSecondNs = 1'000'000'000;

std::string DirectoryOf(const std::string &key) {
  size_t slash = key.find_last_of('/');
  return slash == 0 ? std::string("/") : key.substr(0, slash);
}

// Every directory above key, the outermost first.
std::vector<std::string> DirectoriesAbove(const std::string &key) {
  std::vector<std::string> above;
  for (size_t slash = key.find('/', 1); slash != std::string::npos; slash = key.find('/', slash + 1))
    above.push_back(key.substr(0, slash));
  return above;
}

class HeldReplaceLock final : public ReplaceLock {
 public:
  explicit HeldReplaceLock(std::mutex &mutex) : hold_(mutex) {}

 private:
  std::unique_lock<std::mutex> hold_;
};

}  // namespace

// Alone, the clock is the file system's own, from a second past the epoch:
// runs are alike, and 292 years of stamps last through days of fuzzing.
MemoryFileSystem::MemoryFileSystem() : base_(nullptr), lastNowNs_(kSecondNs) {
  Node &root = nodes_["/"];
  root.kind = FileKind::kDirectory;
  Stamp(&root);
}

MemoryFileSystem::MemoryFileSystem(FileSystem &base) : base_(&base) {}

MemoryFileSystem::~MemoryFileSystem() = default;

namespace {

// Absolute, without an empty, "." or ".." name and without a final "/":
// what the library mostly asks for, taken as it is.
bool AlreadyNormal(const std::string &path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) return true;
  if (path.back() == '/') return false;
  for (size_t slash = 0; slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string_view name = std::string_view(path).substr(slash + 1, path.find('/', slash + 1) - slash - 1);
    if (name.empty() || name == "." || name == "..") return false;
  }
  return true;
}

}  // namespace

std::string MemoryFileSystem::Normalised(const std::string &path) const {
  if (AlreadyNormal(path)) return path;
  std::string absolute = !path.empty() && path[0] == '/' ? path
                         : base_ != nullptr            ? base_->AbsolutePath(path)
                                                       : "/" + path;
  std::vector<std::string_view> names;
  std::string_view rest(absolute);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::string key;
  for (std::string_view name : names) key.append("/").append(name);
  return key.empty() ? "/" : key;
}

MemoryFileSystem::Found MemoryFileSystem::Find(const std::string &key) const {
  auto it = nodes_.find(key);
  if (it != nodes_.end()) return {&it->second, key};
  // A link of the base at the last name leads to its target, which may be
  // held here: the file a write of the link replaced.
  if (base_ != nullptr) {
    std::string target = Normalised(base_->WriteTarget(key));
    if (target != key) {
      auto at = nodes_.find(target);
      if (at != nodes_.end()) return {&at->second, target};
    }
  }
  return {nullptr, key};
}

FileKind MemoryFileSystem::KindAt(const Found &found, FileStamp *stamp) const {
  FileStamp ignored;
  FileStamp &into = stamp != nullptr ? *stamp : ignored;
  if (found.node != nullptr) {
    into = found.node->kind == FileKind::kMissing ? FileStamp{} : found.node->stamp;
    return found.node->kind;
  }
  into = FileStamp{};
  if (base_ != nullptr) base_->Stat(found.key, &into);
  return into.kind;
}

int64_t MemoryFileSystem::ClockNs() const { return base_ != nullptr ? base_->NowNs() : lastNowNs_; }

// Later than every stamp and every NowNs before: a change after a read began
// is never taken for one before it. Never a whole second, which would pass
// for the stamp of a coarse file system that can give two changes one stamp.
void MemoryFileSystem::Stamp(Node *node) {
  int64_t ns = std::max({ClockNs(), lastStampNs_ + 1, lastNowNs_ + 1});
  if (ns % kSecondNs == 0) ++ns;
  lastStampNs_ = ns;
  FileStamp &stamp = node->stamp;
  stamp = FileStamp{};
  stamp.kind = node->kind;
  stamp.exists = true;
  stamp.device = kMemoryDevice;
  stamp.inode = nextInode_++;
  stamp.size = node->kind == FileKind::kRegular ? node->bytes.size() : 0;
  stamp.modifiedNs = ns;
  stamp.changedNs = ns;
}

bool MemoryFileSystem::MakeParents(const std::string &key) {
  for (const std::string &directory : DirectoriesAbove(key)) {
    auto it = nodes_.find(directory);
    FileKind kind = it != nodes_.end() ? it->second.kind : KindAt(Found{nullptr, directory}, nullptr);
    if (kind == FileKind::kDirectory) continue;
    if (kind != FileKind::kMissing) return false;
    Node &made = nodes_[directory];
    made = Node{};
    made.kind = FileKind::kDirectory;
    Stamp(&made);
  }
  return true;
}

bool MemoryFileSystem::Put(const std::string &key, FileKind kind, std::string_view bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!MakeParents(key)) return false;
  auto it = nodes_.find(key);
  FileKind now = KindAt(Found{it != nodes_.end() ? &it->second : nullptr, key}, nullptr);
  // A directory stays one, and only a missing name becomes one.
  if (now == FileKind::kDirectory || (kind == FileKind::kDirectory && now != FileKind::kMissing)) return now == kind;
  Node &node = nodes_[key];
  node.kind = kind;
  node.bytes.assign(bytes.data(), bytes.size());
  Stamp(&node);
  return true;
}

bool MemoryFileSystem::MakeDirectory(const std::string &path) { return Put(Normalised(path), FileKind::kDirectory, {}); }

bool MemoryFileSystem::PutFile(const std::string &path, std::string_view bytes) {
  return Put(Normalised(path), FileKind::kRegular, bytes);
}

bool MemoryFileSystem::PutOther(const std::string &path) { return Put(Normalised(path), FileKind::kOther, {}); }

std::vector<MemoryFileSystem::Change> MemoryFileSystem::Changes() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<Change> changes;
  for (const std::string &key : changed_) {
    auto it = nodes_.find(key);
    bool removed = it == nodes_.end() || it->second.kind != FileKind::kRegular;
    changes.push_back(Change{key, removed, removed ? std::string() : it->second.bytes});
  }
  return changes;
}

FileKind MemoryFileSystem::KindOf(const std::string &path) {
  std::lock_guard<std::mutex> hold(mutex_);
  return KindAt(Find(Normalised(path)), nullptr);
}

int MemoryFileSystem::Stat(const std::string &path, FileStamp *stamp) {
  std::lock_guard<std::mutex> hold(mutex_);
  Found found = Find(Normalised(path));
  if (found.node == nullptr && base_ != nullptr) return base_->Stat(found.key, stamp);
  return KindAt(found, stamp) == FileKind::kMissing ? ENOENT : 0;
}

namespace {

// What a read of a file of this kind fails with, as a read on disk would:
// 0 for a regular file.
int ReadError(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular:
      return 0;
    case FileKind::kDirectory:
      return EISDIR;
    case FileKind::kOther:
      return EINVAL;
    case FileKind::kMissing:
      break;
  }
  return ENOENT;
}

}  // namespace

int MemoryFileSystem::ReadFile(const std::string &path, std::string *bytes, FileStamp *stamp) {
  std::lock_guard<std::mutex> hold(mutex_);
  Found found = Find(Normalised(path));
  if (found.node == nullptr) return base_ != nullptr ? base_->ReadFile(found.key, bytes, stamp) : ENOENT;
  if (int error = ReadError(found.node->kind)) return error;
  *bytes = found.node->bytes;
  *stamp = found.node->stamp;
  return 0;
}

int MemoryFileSystem::ReadStart(const std::string &path, size_t maxBytes, std::string *bytes) {
  bytes->clear();
  std::lock_guard<std::mutex> hold(mutex_);
  Found found = Find(Normalised(path));
  if (found.node == nullptr) return base_ != nullptr ? base_->ReadStart(found.key, maxBytes, bytes) : ENOENT;
  if (int error = ReadError(found.node->kind)) return error;
  bytes->assign(found.node->bytes, 0, maxBytes);
  return 0;
}

int MemoryFileSystem::ListDirectory(const std::string &directory, std::vector<DirectoryEntry> *entries) {
  entries->clear();
  std::lock_guard<std::mutex> hold(mutex_);
  const std::string key = Normalised(directory);
  Found found = Find(key);
  std::map<std::string, FileKind> names;
  if (found.node != nullptr && found.node->kind != FileKind::kDirectory)
    return found.node->kind == FileKind::kMissing ? ENOENT : ENOTDIR;
  if (base_ != nullptr) {
    std::vector<DirectoryEntry> fromBase;
    int error = base_->ListDirectory(found.key, &fromBase);
    if (error != 0 && found.node == nullptr) return error;
    for (DirectoryEntry &entry : fromBase) names[std::move(entry.name)] = entry.kind;
  } else if (found.node == nullptr) {
    return ENOENT;
  }
  const std::string prefix = found.key == "/" ? "/" : found.key + "/";
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    std::string name = it->first.substr(prefix.size());
    if (name.empty() || name.find('/') != std::string::npos) continue;
    if (it->second.kind == FileKind::kMissing)
      names.erase(name);
    else
      names[name] = it->second.kind;
  }
  for (auto &[name, kind] : names) entries->push_back(DirectoryEntry{name, kind});
  return 0;
}

int MemoryFileSystem::LockForReplace(const std::string &path, std::unique_ptr<ReplaceLock> *lock) {
  (void)path;
  lock->reset(new HeldReplaceLock(replaceMutex_));
  return 0;
}

// As the POSIX replace judges the file it is about to take the name from:
// its stamps by FreshnessOf and, where they cannot tell and the version
// knows its hash, its bytes.
bool MemoryFileSystem::HoldsVersion(const Found &found, const FileStamp &version) const {
  FileStamp now;
  if (KindAt(found, &now) != FileKind::kRegular) return false;
  Freshness freshness = FreshnessOf(version, now);
  if (freshness != Freshness::kBytesTell) return freshness == Freshness::kSame;
  if (!version.hashed) return true;
  std::string fromBase;
  FileStamp read = now;
  if (found.node == nullptr && base_->ReadFile(found.key, &fromBase, &read) != 0) return false;
  uint64_t hash = ContentHash(found.node != nullptr ? found.node->bytes : fromBase);
  return FreshnessOf(version, read, &hash) == Freshness::kSame;
}

int MemoryFileSystem::ReplaceFile(const std::string &path, const std::string &bytes, FileStamp *stamp) {
  std::lock_guard<std::mutex> hold(mutex_);
  Found found = Find(Normalised(path));
  if (KindAt(Find(DirectoryOf(found.key)), nullptr) != FileKind::kDirectory) return ENOENT;
  if (KindAt(found, nullptr) == FileKind::kDirectory) return EISDIR;
  if (stamp->exists && !HoldsVersion(found, *stamp)) return ESTALE;
  Node &node = nodes_[found.key];
  node.kind = FileKind::kRegular;
  node.bytes = bytes;
  Stamp(&node);
  changed_.insert(found.key);
  *stamp = node.stamp;
  return 0;
}

int MemoryFileSystem::RemoveFile(const std::string &path) {
  std::lock_guard<std::mutex> hold(mutex_);
  Found found = Find(Normalised(path));
  FileKind kind = KindAt(found, nullptr);
  if (kind == FileKind::kMissing) return ENOENT;
  if (kind == FileKind::kDirectory) return EISDIR;
  // A file of the base stays hidden behind a mark of its removal.
  FileStamp inBase;
  if (base_ != nullptr && (base_->Stat(found.key, &inBase), inBase.kind != FileKind::kMissing))
    nodes_[found.key] = Node{};
  else
    nodes_.erase(found.key);
  changed_.insert(found.key);
  return 0;
}

bool MemoryFileSystem::Canonical(const std::string &path, std::string *canonical) {
  std::lock_guard<std::mutex> hold(mutex_);
  const std::string key = Normalised(path);
  Found found = Find(key);
  FileKind kind = KindAt(found, nullptr);
  if (found.node != nullptr && kind != FileKind::kMissing) {
    *canonical = key;
    return true;
  }
  std::string resolved;
  // Of the base's (a dangling link there is refused), or missing in a
  // directory of the base, which resolves its links.
  bool inBase = found.node == nullptr && kind != FileKind::kMissing;
  Found directory = Find(DirectoryOf(key));
  if (inBase || (directory.node == nullptr && base_ != nullptr)) {
    if (!base_->Canonical(key, &resolved)) return false;
    *canonical = Normalised(resolved);
    return true;
  }
  if (directory.node == nullptr || directory.node->kind != FileKind::kDirectory) return false;
  *canonical = key;
  return true;
}

std::string MemoryFileSystem::AbsolutePath(const std::string &path) { return Normalised(path); }

std::string MemoryFileSystem::WriteTarget(const std::string &path) {
  std::lock_guard<std::mutex> hold(mutex_);
  const std::string key = Normalised(path);
  if (base_ == nullptr || nodes_.count(key) != 0) return key;
  return Normalised(base_->WriteTarget(key));
}

// Alone, far enough past the last change that a read begun now has settled
// stamps and takes an empty file for one: every change here is whole at
// once. Over a base, the base's clock: a lead would pass a file of the base
// changed a moment ago for settled.
int64_t MemoryFileSystem::NowNs() {
  std::lock_guard<std::mutex> hold(mutex_);
  int64_t now = std::max(ClockNs(), lastNowNs_);
  if (base_ == nullptr) {
    FileStamp last;
    last.exists = true;
    last.modifiedNs = last.changedNs = lastStampNs_;
    now = std::max(now, lastStampNs_ + StampGranularityNs(last) + kLongestEmptySaveNs);
  }
  assert(now >= lastNowNs_);
  lastNowNs_ = now;
  return now;
}

}  // namespace ruzivir::platform
