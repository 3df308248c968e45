#include "profile_view.h"

namespace ruzivir::platform {

void ProfileView::Load(std::string bytes, const FileStamp &stamp, int64_t readStartNs, bool whole) {
  version.Record(stamp, readStartNs, bytes, whole);
  Hold(std::move(bytes));
}

void ProfileView::Hold(std::string bytes) {
  document_ = ProfileDocument();  // the old version goes before the new one is built
  unparsed_ = std::make_shared<const std::string>(std::move(bytes));
  parsed_ = false;
  ++loads;
}

void ProfileView::Forget() {
  if (!parsed_) return;
  unparsed_ = document_.Bytes();
  document_ = ProfileDocument();
  parsed_ = false;
}

const ProfileDocument &ProfileView::Document() {
  if (!parsed_) {
    document_ = ProfileDocument::Parse(std::move(unparsed_));
    unparsed_ = nullptr;
    parsed_ = true;
  }
  return document_;
}

const std::string *ProfileView::HeldText() const { return parsed_ ? document_.Bytes().get() : unparsed_.get(); }

size_t ProfileView::HeldBytes() const {
  const std::string *text = HeldText();
  return text == nullptr ? 0 : text->size();
}

// The bytes were read just now, so the compare costs one pass over memory:
// a parse stays only for the very bytes it was made of, whatever the stamps
// say, and it is the parse that outlives a close.
bool ProfileView::HoldsBytes(std::string_view bytes) const {
  const std::string *text = HeldText();
  return text != nullptr && std::string_view(*text) == bytes;
}

void ProfileView::Update(std::string bytes, const FileStamp &stamp, int64_t readStartNs) {
  FileStamp read = stamp;
  read.readStartNs = readStartNs;
  Freshness freshness = version.Check(read);
  uint64_t hash = 0;
  if (freshness == Freshness::kBytesTell || !StampsSettled(read)) {
    hash = ContentHash(bytes);
    if (freshness == Freshness::kBytesTell) freshness = version.Check(read, &hash);
  }
  // The same version read again keeps its parse, and may prove it by now.
  bool same = freshness == Freshness::kSame && HoldsBytes(bytes);
  bool whole = same && version.whole();
  version.Record(stamp, readStartNs, bytes, whole, &hash);
  ++loads;
  if (!same) Hold(std::move(bytes));
}

void ProfileView::Update(std::string bytes, const DiskVersion &read) {
  Freshness freshness = version.Check(read.stamp());
  if (freshness == Freshness::kBytesTell) {
    uint64_t hash = read.HashOf(bytes);
    freshness = version.Check(read.stamp(), &hash);
  }
  bool same = freshness == Freshness::kSame;
  version = read;
  ++loads;
  if (!same) Hold(std::move(bytes));
}

void ProfileView::Refresh(FileSystem &fs) {
  fileSystem = fs.Identity();
  FileStamp now;
  fs.Stat(path, &now);
  if (!now.exists) {
    if (version.stamp().exists || !Document().Empty()) Load(std::string(), now, fs.NowNs());
    return;
  }
  if (version.Check(now) == Freshness::kSame) return;
  int64_t readStart = fs.NowNs();
  std::string bytes;
  FileStamp read;
  // A file that cannot be read now keeps the view it had.
  if (fs.ReadFile(path, &bytes, &read) == 0) Update(std::move(bytes), read, readStart);
}

}  // namespace ruzivir::platform
