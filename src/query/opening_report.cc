// An open that tells what it found and wrote: the findings with their
// places, and opening's writes with the result of each file's replace.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "discovery/discovery_observer.h"
#include "object/open_site.h"
#include "object/port_object.h"
#include "port_inspection.h"
#include "profile/profile_access.h"
#include "profile_batch.h"
#include "query/profile_places.h"
#include "util/text.h"

namespace ruzivir::inspect {

namespace {

// Hears one open. Writes are kept by file and entry; once opening is done
// they are put in the order their files list them, and the findings get
// their places, all while opening's batch still shows its writes.
class Listener final : public OpeningListener {
 public:
  Listener(const SiteFiles &files, OpeningReport *report) : files_(files), report_(report) {}

  void Notice(const Finding &finding) override { report_->findings.push_back({finding, {}}); }

  void Wrote(uint32_t hini, const std::string &section, const std::string &key, const ProfileValue &before,
             const std::string &value, uint32_t result) override {
    std::string entry = platform::NameKey(section) + kEsc + platform::NameKey(key);
    auto [it, added] = index_.emplace(std::make_pair(hini, entry), pending_.size());
    if (added) {
      Pending write;
      write.hini = hini;
      write.write.section = section;
      write.write.key = key;
      write.write.existed = before.Found();
      write.write.oldValue = before.Found() ? before.text : "";
      pending_.push_back(std::move(write));
    }
    Write &write = pending_[it->second].write;
    write.newValue = Trimmed(value);
    if (write.result == 0) write.result = result;
  }

  void Opened(const CFPortObject *object) override {
    PlaceFindings(object);
    OrderWrites(object);
  }

  // After opening's hold has ended: each write's file's replace.
  void NoteResults(bool committed) {
    if (!committed) return;
    const std::vector<platform::ProfileFileResult> &files = platform::LastProfileBatchFiles();
    for (size_t i = 0; i < report_->writes.size(); ++i) {
      Write &write = report_->writes[i];
      if (write.result != 0) continue;
      auto it = std::find_if(files.begin(), files.end(),
                             [&](const platform::ProfileFileResult &f) { return f.path == viewPaths_[i]; });
      // A file the commit never came to (memory ran out on the way) shares the batch's error.
      write.result = it != files.end() ? it->result : platform::ProfileBatchResult();
    }
  }

 private:
  struct Pending {
    uint32_t hini = 0;
    Write write;
  };

  void PlaceFindings(const CFPortObject *object) {
    for (PlacedFinding &placed : report_->findings) {
      const Finding &f = placed.finding;
      switch (f.file) {
        case SiteFile::kDefinitions: placed.place = FindingPlace(object->hiniDefinitions, files_.definitions, f); break;
        case SiteFile::kPcm: placed.place = FindingPlace(object->hiniPcm, files_.pcm, f); break;
        case SiteFile::kPorts: placed.place = FindingPlace(object->hiniPorts, files_.ports, f); break;
        case SiteFile::kCards: placed.place = FindingPlaceByPath(files_.cards, f); break;
        case SiteFile::kNifFile: placed.place = FindingPlaceByPath(f.fileName, f); break;
        case SiteFile::kPpat: placed.place = {files_.ppat, 0}; break;
      }
    }
  }

  // The file always; the line of the entry, else of the section, when there is one.
  static Place FindingPlace(uint32_t hini, const std::string &file, const Finding &f) {
    Place place = PlaceIn(hini, file, f.section, f.key.empty() ? nullptr : f.key.c_str());
    return place.known() ? place : Place{file, 0};
  }
  static Place FindingPlaceByPath(const std::string &file, const Finding &f) {
    ProfileByPath profile(file);
    return FindingPlace(profile.hini(), file, f);
  }

  // The name a write's file goes by: that of the role the object opened it
  // in; a port profile that is the definitions profile goes by the latter.
  std::string FileOf(const CFPortObject *object, uint32_t hini) const {
    std::string view = PathOf(hini);
    if (hini == object->hiniDefinitions || view == PathOf(object->hiniDefinitions)) return files_.definitions;
    if (hini == object->hiniPorts || view == PathOf(object->hiniPorts)) return files_.ports;
    return view;
  }

  // Files in order (the definitions first, then as opening first wrote
  // them), and each file's writes in the order of its sections and keys.
  void OrderWrites(const CFPortObject *object) {
    std::vector<std::string> files;
    std::map<std::string, std::vector<size_t>> byFile;
    for (size_t i = 0; i < pending_.size(); ++i) {
      std::string file = FileOf(object, pending_[i].hini);
      if (byFile.find(file) == byFile.end()) files.push_back(file);
      byFile[file].push_back(i);
    }
    std::stable_partition(files.begin(), files.end(), [&](const std::string &f) { return f == files_.definitions; });
    for (const std::string &file : files) {
      std::vector<size_t> &writes = byFile[file];
      uint32_t hini = pending_[writes.front()].hini;
      std::string viewPath = PathOf(hini);
      std::unordered_map<std::string, size_t> rank;  // entry -> its place in the file
      for (const std::string &section : ReadNameList(hini, nullptr))
        for (const std::string &key : ReadNameList(hini, section.c_str()))
          rank.emplace(platform::NameKey(section) + kEsc + platform::NameKey(key), rank.size());
      std::vector<std::pair<size_t, size_t>> order;  // (rank, write)
      for (size_t i : writes) {
        const Write &w = pending_[i].write;
        auto it = rank.find(platform::NameKey(w.section) + kEsc + platform::NameKey(w.key));
        order.push_back({it == rank.end() ? rank.size() : it->second, i});
      }
      std::stable_sort(order.begin(), order.end(),
                       [](const auto &a, const auto &b) { return a.first < b.first; });
      for (const auto &[position, i] : order) {
        Write write = pending_[i].write;
        if (write.existed && write.oldValue == write.newValue) continue;  // back to what it held
        write.file = file;
        report_->writes.push_back(std::move(write));
        viewPaths_.push_back(viewPath);
      }
    }
  }

  const SiteFiles &files_;
  OpeningReport *report_;
  std::vector<Pending> pending_;
  std::map<std::pair<uint32_t, std::string>, size_t> index_;  // (profile, entry) -> pending_
  std::vector<std::string> viewPaths_;  // for each of report_->writes, the path its commit names
};

const char *OrNull(const std::string &path) { return path.empty() ? nullptr : path.c_str(); }

}  // namespace

uint32_t OpenListening(CFPortObject **object, const SiteFiles &files, OpeningReport *report) {
  Listener listener(files, report);
  ruzivir::SiteFiles site{files.definitions.c_str(), OrNull(files.nifDirectory), OrNull(files.ppat),
                          OrNull(files.cards),       files.pcm.c_str(),          files.ports.c_str()};
  // Inside a caller's hold the writes wait for the end of that hold: their
  // results then tell only whether each was taken.
  bool commits = !platform::InProfileBatch();
  uint32_t result = OpenSite(object, site, &listener);
  if (result == 0) listener.NoteResults(commits);
  return result;
}

}  // namespace ruzivir::inspect
