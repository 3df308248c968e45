// The views kept after a profile's last close: what is kept stays within
// its budget, the view closed longest ago going first, and a view is kept
// and given out only where it can stand for its file.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "profile/kept_views.h"
#include "profile/profile_store.h"
#include "profile_queries.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::platform {
namespace {

constexpr uint64_t kFileSystem = 7, kOtherFileSystem = 8;

// A view of inode on kFileSystem holding size bytes, parsed unless told.
std::shared_ptr<ProfileView> ViewOf(uint64_t inode, size_t size, bool parsed = true) {
  auto view = std::make_shared<ProfileView>();
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = 1;
  stamp.inode = inode;
  stamp.size = size;
  view->path = "/p" + std::to_string(inode) + ".ini";
  view->identity = ViewIdentity::Of(view->path, stamp);
  view->fileSystem = kFileSystem;
  view->Load(std::string(size, ';'), stamp, 0);
  if (parsed) view->Document();
  return view;
}

ViewIdentity IdentityOf(uint64_t inode) { return ViewOf(inode, 0)->identity; }

TEST(KeptViewsTest, WhatIsKeptStaysWithinTheBudgetTheViewClosedLongestAgoGoingFirst) {
  const size_t charge = 1000 + KeptViews::kViewOverhead;
  KeptViews kept(3 * charge);
  for (uint64_t inode = 1; inode <= 5; ++inode) {
    kept.Keep(kFileSystem, ViewOf(inode, 1000));
    EXPECT_LE(kept.Charged(), 3 * charge);
  }
  EXPECT_EQ(kept.Count(), 3u);
  // Taking a view out and keeping it again makes it the last closed.
  auto three = kept.Take(kFileSystem, IdentityOf(3));
  ASSERT_NE(three, nullptr);
  kept.Keep(kFileSystem, std::move(three));
  kept.Keep(kFileSystem, ViewOf(6, 1000));
  EXPECT_EQ(kept.Take(kFileSystem, IdentityOf(4)), nullptr);
  for (uint64_t inode : {3, 5, 6}) EXPECT_NE(kept.Take(kFileSystem, IdentityOf(inode)), nullptr) << inode;
  EXPECT_EQ(kept.Count(), 0u);
  EXPECT_EQ(kept.Charged(), 0u);

  // A second view of one file takes the first one's place; a file larger
  // than the budget is not kept, nor does it push the others out.
  kept.Keep(kFileSystem, ViewOf(1, 1000));
  kept.Keep(kFileSystem, ViewOf(1, 2000));
  EXPECT_EQ(kept.Count(), 1u);
  EXPECT_EQ(kept.Charged(), 2000 + KeptViews::kViewOverhead);
  kept.Keep(kFileSystem, ViewOf(2, 3 * charge));
  EXPECT_EQ(kept.Count(), 1u);
  kept.SetBudget(0);
  EXPECT_EQ(kept.Count(), 0u);
  kept.Keep(kFileSystem, ViewOf(1, 0));
  EXPECT_EQ(kept.Count(), 0u);
}

TEST(KeptViewsTest, AViewIsKeptAndGivenOutOnlyWhereItCanStandForItsFile) {
  KeptViews kept;
  auto held = ViewOf(2, 10);
  std::shared_ptr<ProfileView> alsoHeld = held;  // as another thread's batch holds a view it will write
  auto ofMissingFile = std::make_shared<ProfileView>();
  ofMissingFile->path = "/missing.ini";
  ofMissingFile->identity = ViewIdentity::Of(ofMissingFile->path, FileStamp{});
  ofMissingFile->fileSystem = kFileSystem;
  ofMissingFile->Document();
  auto readElsewhere = ViewOf(4, 10);
  readElsewhere->fileSystem = kOtherFileSystem;
  kept.Keep(kFileSystem, ViewOf(1, 10, /*parsed=*/false));
  kept.Keep(kFileSystem, std::move(held));
  kept.Keep(kFileSystem, ofMissingFile);
  kept.Keep(kFileSystem, std::move(readElsewhere));
  EXPECT_EQ(kept.Count(), 0u);

  kept.Keep(kFileSystem, ViewOf(5, 10));
  EXPECT_EQ(kept.Take(kOtherFileSystem, IdentityOf(5)), nullptr);
  EXPECT_NE(kept.Take(kFileSystem, IdentityOf(5)), nullptr);
  // A close on another file system lets go of every view of the first.
  kept.Keep(kFileSystem, ViewOf(5, 10));
  auto other = ViewOf(6, 10);
  other->fileSystem = kOtherFileSystem;
  kept.Keep(kOtherFileSystem, std::move(other));
  EXPECT_EQ(kept.Count(), 1u);
  EXPECT_EQ(kept.Take(kFileSystem, IdentityOf(5)), nullptr);
}

// Through the store: a file opened again takes the parse it left, as its
// content serial shows, while the budget lasts; and a budget of 0 keeps
// nothing.
TEST(KeptViewsTest, TheStoreKeepsWhatTheBudgetAllowsAndReadsTheRestAgain) {
  test::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    paths.push_back(dir / ("p" + std::to_string(i) + ".ini"));
    test::WriteFile(paths.back(), "[A]\nb=" + std::to_string(i) + "\n;" + std::string(2000, 'x') + "\n");
  }
  auto serialOf = [](const std::string &path, int expected) {
    uint32_t h = ProtOpenProfile(0, path.c_str());
    EXPECT_EQ(test::QueryProfile(h, "A", "b"), std::to_string(expected));
    uint64_t serial = ProfileContentSerialOf(h);
    ProtCloseProfile(h, 0);
    return serial;
  };
  ProfileStore &store = ProfileStore::Instance();
  store.SetKeptViewBudget(3 * (2010 + KeptViews::kViewOverhead));
  std::vector<uint64_t> first;
  for (int i = 0; i < 6; ++i) first.push_back(serialOf(paths[i], i));
  EXPECT_EQ(store.KeptViewCount(), 3u);
  for (int i = 5; i >= 0; --i) EXPECT_EQ(serialOf(paths[i], i) == first[i], i >= 3) << i;
  store.SetKeptViewBudget(0);
  EXPECT_EQ(store.KeptViewCount(), 0u);
  uint64_t serial = serialOf(paths[0], 0);
  EXPECT_NE(serialOf(paths[0], 0), serial);
  store.SetKeptViewBudget(KeptViews::kDefaultBudget);
}

}  // namespace
}  // namespace ruzivir::platform
