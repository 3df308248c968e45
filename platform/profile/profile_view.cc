#include "profile_view.h"

namespace ruzivir::platform {

void ProfileView::Load(std::string bytes, const FileStamp &stamp, int64_t readStartNs) {
  version.RecordRead(stamp, bytes, readStartNs);
  Hold(std::move(bytes));
}

void ProfileView::Hold(std::string bytes) {
  document_ = ProfileDocument();  // the old version goes before the new one is built
  unparsed_ = std::make_shared<const std::string>(std::move(bytes));
  parsed_ = false;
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

void ProfileView::Update(std::string bytes, const FileStamp &stamp, int64_t readStartNs) {
  if (version.ProvenBy(stamp)) return;
  uint64_t fingerprint = DiskVersion::Fingerprint(bytes);
  if (version.Holds(stamp, fingerprint)) {
    version.Record(stamp, fingerprint, readStartNs);
    return;
  }
  Hold(std::move(bytes));
  version.Record(stamp, fingerprint, readStartNs);
}

void ProfileView::Refresh(FileSystem &fs) {
  FileStamp now;
  fs.Stat(path, &now);
  if (!now.exists) {
    if (version.stamp().exists || !Document().Empty()) Load(std::string(), now, fs.NowNs());
    return;
  }
  if (version.ProvenBy(now)) return;
  int64_t readStart = fs.NowNs();
  std::string bytes;
  FileStamp read;
  // A file that cannot be read now keeps the view it had.
  if (fs.ReadFile(path, &bytes, &read) == 0) Update(std::move(bytes), read, readStart);
}

}  // namespace ruzivir::platform
