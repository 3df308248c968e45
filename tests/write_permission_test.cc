// A profile write replaces the file, yet it must do only what writing the
// file in place would: as the caller's permissions allow, keeping what the
// file carries, following links only as the kernel would.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

constexpr gid_t kSecondGroup = 100;

// The mode is set after the owner because a chown may clear the set-user-ID and set-group-ID bits,
// which a later chmod puts back.
void Own(const std::string &path, uid_t uid, gid_t gid, mode_t mode) {
  if (::lchown(path.c_str(), uid, gid) != 0) ADD_FAILURE() << "chown " << path;
  ::chmod(path.c_str(), mode);
}

// Hands back the result of the write alone; neither the open nor the close is judged here, so a
// test that expects a refusal expects it from the write.
uint32_t WriteOneKey(const std::string &path) {
  uint32_t hini = ProtOpenProfile(0, path.c_str());
  uint32_t rc = ProtWriteProfileString(hini, "A", "b", "2");
  ProtCloseProfile(hini, 0);
  return rc;
}

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

Owner OwnerOf(const std::string &path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type and keeps the permission, set-ID and sticky bits: a regular
  // file's 0102640 becomes 02640.
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

TEST(WritePermissionTest, AReplaceWritesOnlyWhatTheCallerCouldWrite) {
  if (std::string why = WhyNoSecondUser(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char *what;
    Owner directory, file;
    uint32_t expected;
    Owner after;  // of the file, when written
  };
  const uid_t other = kOtherUser;
  // The directory decides whether a file can be replaced, the file's own mode whether it can be
  // written in place. The third case separates the two: group write on the directory would permit
  // a rename, yet the root-owned 0644 file gives the caller no write access, so refusal is
  // expected. In the fourth the group can be kept, since an owner may give a file to any group it
  // belongs to.
  const Case cases[] = {
      {"the caller's own 0644 file", {other, other, 0755}, {other, other, 0644}, PROT_NO_ERROR, {other, other, 0644}},
      {"the caller's own 0444 file", {other, other, 0755}, {other, other, 0444}, PROT_ERROR_REFUSED, {}},
      {"another user's 0644 file in a group-writable directory", {0, other, 0775}, {0, 0, 0644}, PROT_ERROR_REFUSED, {}},
      {"the caller's file of another of its groups", {other, other, 0755}, {other, kSecondGroup, 0640}, PROT_NO_ERROR,
       {other, kSecondGroup, 0640}},
      // Kept from writing in place: the permission. Not kept: the owner.
      {"another user's 0666 file in the caller's directory", {other, other, 0755}, {0, 0, 0666}, PROT_NO_ERROR,
       {other, other, 0666}},
  };
  // The directory must be open to search by others, or the second user could not reach the case
  // directories below it.
  TempDir top;
  ::chmod(top.path().c_str(), 0755);
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = top / std::to_string(n++), path = dir + "/p.ini";
    ::mkdir(dir.c_str(), 0700);
    WriteFile(path, "[A]\nb=1\n");
    Own(path, c.file.uid, c.file.gid, c.file.mode);
    Own(dir, c.directory.uid, c.directory.gid, c.directory.mode);
    // The child's result travels back in its exit status.
    bool asExpected = InChildProcess([&] { return WriteOneKey(path) == c.expected; }, true, {kSecondGroup});
    // Only a yes or no comes back from the child, so the message can name the result that was
    // expected but not the one received.
    EXPECT_TRUE(asExpected) << "expected result " << c.expected;
    Owner now = OwnerOf(path);
    if (c.expected == PROT_NO_ERROR) {
      EXPECT_EQ(ReadFile(path), "[A]\nb=2\n");
      EXPECT_EQ(now.uid, c.after.uid);
      EXPECT_EQ(now.gid, c.after.gid);
      EXPECT_EQ(now.mode, c.after.mode);
    } else {
      // A refusal must leave the old content, owner and group behind, with no half-done
      // replacement.
      EXPECT_EQ(ReadFile(path), "[A]\nb=1\n");
      EXPECT_EQ(now.uid, c.file.uid);
      EXPECT_EQ(now.gid, c.file.gid);
    }
  }
}

// An access ACL as the kernel stores it: user::rw-, user:1234:rw-,
// group::r--, mask::rw-, other::---.
std::string AccessAcl() {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  // The attribute is a 4-byte version followed by 8-byte entries, 4 + 5 * 8 = 44 bytes here.
  // Entries stand in ascending tag order, and those that name no particular user or group carry
  // the all-ones id.
  const uint32_t version = 2, none = ~0u;
  const Entry entries[] = {{0x01, 6, none}, {0x02, 6, 1234}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 0, none}};
  std::string acl(reinterpret_cast<const char *>(&version), sizeof version);
  acl.append(reinterpret_cast<const char *>(entries), sizeof entries);
  return acl;
}

// Every extended attribute of a file, names with values.
std::vector<std::pair<std::string, std::string>> AttributesOf(const std::string &path) {
  std::vector<std::pair<std::string, std::string>> attributes;
  char names[4096];
  ssize_t size = ::listxattr(path.c_str(), names, sizeof names);
  // The list is a run of names, each ended by a NUL, so a step is the name's length plus one:
  // "user.origin" moves on by 12. A failed call gives -1 and the loop never starts, which yields
  // an empty list.
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    ssize_t length = ::getxattr(path.c_str(), names + at, value, sizeof value);
    attributes.emplace_back(names + at, std::string(value, length < 0 ? 0 : static_cast<size_t>(length)));
  }
  // The system promises no order for the names; sorting lets two lists be compared with plain
  // equality.
  std::sort(attributes.begin(), attributes.end());
  return attributes;
}

TEST(WritePermissionTest, AReplaceKeepsOwnerGroupModeAttributesAndAcls) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another user's ownership needs root";
  TempDir dir;
  std::string path = dir / "p.ini";
  WriteFile(path, "[A]\nb=1\n");
  Own(path, kOtherUser, kSecondGroup, 02640);
  std::string acl = AccessAcl();
  ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "site", 4, 0), 0) << std::strerror(errno);
  // Setting this ACL also changes the mode: its mask rw- replaces the group bits, turning 02640
  // into 02660. The state to compare with is therefore read only afterwards.
  ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0) << std::strerror(errno);
  Owner before = OwnerOf(path);
  auto attributesBefore = AttributesOf(path);

  // A new file would take the directory's default ACL; one without an
  // access ACL must stay so.
  std::string plain = dir / "plain.ini";
  WriteFile(plain, "[A]\nb=1\n");
  ::chmod(plain.c_str(), 0644);
  // Set only after both files exist, so that neither inherits it. From here on a file created in
  // this directory does, and a replacement for plain.ini has to shed what it inherited.
  ASSERT_EQ(::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);

  for (const std::string &file : {path, plain}) {
    SCOPED_TRACE(file);
    Owner was = OwnerOf(file);
    auto attributesWere = AttributesOf(file);
    EXPECT_EQ(WriteOneKey(file), PROT_NO_ERROR);
    EXPECT_EQ(ReadFile(file), "[A]\nb=2\n");
    Owner now = OwnerOf(file);
    EXPECT_EQ(now.uid, was.uid);
    EXPECT_EQ(now.gid, was.gid);
    EXPECT_EQ(now.mode, was.mode);
    EXPECT_EQ(AttributesOf(file), attributesWere);
  }
  EXPECT_EQ(before.mode, 02660u) << "the ACL's mask shows as the group bits";
  // Makes sure that the ACL and the user attribute were really there; otherwise the comparisons in
  // the loop could pass on two empty lists.
  EXPECT_EQ(attributesBefore.size(), 2u);
}

TEST(WritePermissionTest, AWriteFollowsALinkOnlyWhereTheKernelWould) {
  if (std::string why = WhyNoSecondUser(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char *what;
    uid_t directoryOwner;
    mode_t directoryMode;
    uid_t linkOwner;
    bool linkOnTheWay;  // a link to the victim's directory, made before the open
    bool followed;
  };
  const uid_t other = kOtherUser;
  // The writer is this process, uid 0. In a sticky world-writable directory the kernel follows a
  // link only if its owner is the one following it or the directory's owner. The first case fails
  // both tests, the third meets the first, the fourth the second; without the sticky bit the rule
  // does not apply.
  const Case cases[] = {
      {"another user's link in a sticky world-writable directory", 0, 01777, other, false, false},
      {"another user's link to a directory on the way", 0, 01777, other, true, false},
      {"the caller's own link there", 0, 01777, 0, false, true},
      {"a link of the directory's owner", other, 01777, other, false, true},
      {"another user's link in a world-writable directory that is not sticky", 0, 0777, other, false, true},
  };
  TempDir top;
  ::chmod(top.path().c_str(), 0755);
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string victimDir = top / ("victim" + std::to_string(n)), shared = top / ("shared" + std::to_string(n));
    ++n;
    ::mkdir(victimDir.c_str(), 0755);
    ::mkdir(shared.c_str(), 0700);
    // The mode is set explicitly because the umask would trim one given to mkdir, and before the
    // link is planted, since the second user needs write access here.
    Own(shared, c.directoryOwner, 0, c.directoryMode);
    std::string victim = victimDir + "/victim.ini";
    WriteFile(victim, "[A]\nb=1\n");
    // With a link on the way, case 1 opens shared1/sub/victim.ini, where sub points to victim1;
    // otherwise shared0/p.ini is itself the link to victim0/victim.ini.
    std::string link = c.linkOnTheWay ? shared + "/sub" : shared + "/p.ini";
    std::string linkTarget = c.linkOnTheWay ? victimDir : victim;
    std::string profile = c.linkOnTheWay ? link + "/victim.ini" : link;
    // A link belongs to whoever creates it, so the second user's links are made in a child
    // process.
    auto plant = [&] {
      if (c.linkOwner == 0) return ::symlink(linkTarget.c_str(), link.c_str()) == 0;
      return InChildProcess([&] { return ::symlink(linkTarget.c_str(), link.c_str()) == 0; }, true);
    };
    if (c.linkOnTheWay) {
      ASSERT_TRUE(plant());
    }
    // The profile did not exist (or was reached through the link) at open;
    // the link appears before the write.
    uint32_t hini = ProtOpenProfile(0, profile.c_str());
    // A profile that does not exist yet must still open, or the link could not be slipped in
    // between open and write.
    ASSERT_GE(hini, PROT_FIRST_HANDLE);
    if (!c.linkOnTheWay) {
      ASSERT_TRUE(plant());
    }
    uint32_t rc = ProtWriteProfileString(hini, "A", "b", "2");
    ProtCloseProfile(hini, 0);
    struct stat st {};
    // lstat looks at the link itself; a write that replaced the link instead of its target would
    // show a regular file here.
    EXPECT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    if (c.followed) {
      EXPECT_EQ(rc, PROT_NO_ERROR);
      EXPECT_EQ(ReadFile(victim), "[A]\nb=2\n");
    } else {
      EXPECT_EQ(rc, PROT_ERROR_REFUSED);
      EXPECT_EQ(ReadFile(victim), "[A]\nb=1\n");
    }
  }
}

}  // namespace
}  // namespace ruzivir::test
