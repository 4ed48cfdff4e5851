// Deletion through folder handles, file identity, the settings lock and which reparse points
// are links.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/text.h"
#include "platform/files.h"
#include "platform/reparse.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;

// Creates a folder link and reports whether it worked. The error code keeps a failure from
// throwing, so tests can skip their link cases on systems or accounts where links cannot be made.
bool make_dir_link(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
  return !ec;
}

// Each tag is passed to is_link_reparse_tag and compared with the expected answer. The tag is
// printed in hex when a case fails.
TEST(ReparseTags, OnlySymbolicLinksAndJunctionsAreLinks) {
  struct Case {
    std::uint32_t tag;
    bool link;
  };
  const Case cases[] = {
      {0xA000000Cu, true},   // symbolic link
      {0xA0000003u, true},   // junction (mount point)
      {0x9000001Au, false},  // cloud files placeholder
      {0x9000101Au, false},  // cloud files placeholder, another flavour
      {0x80000013u, false},  // deduplicated file
      {0x8000001Bu, false},  // app execution alias
      {0x80000017u, false},  // WOF compressed file
      {0x8000000Au, false},  // distributed file system
      {0u, true},            // a reparse point whose tag cannot be read
  };
  for (const auto& c : cases) EXPECT_EQ(platform::is_link_reparse_tag(c.tag), c.link) << std::hex << c.tag;
}

// file_id must give one identity for a folder however its path is spelled. A child folder must get
// a different one, and a missing path gets none.
TEST(FileIdentity, SameFolderWhateverTheSpelling) {
  testing::TempDir dir("fid");
  fs::create_directories(dir / "a" / "b");
  const auto id = platform::file_id(dir / "a");
  ASSERT_TRUE(id);
  // The "." and ".." spellings both name folder a, so they must match its identity.
  EXPECT_EQ(platform::file_id(dir / "a" / "."), id);
  EXPECT_EQ(platform::file_id(dir / "a" / "b" / ".."), id);
  EXPECT_NE(platform::file_id(dir / "a" / "b"), id);
  EXPECT_FALSE(platform::file_id(dir / "missing"));
  // Checked only where a folder link can be made: file_id resolves the link to the folder it
  // points to.
  if (make_dir_link(dir / "a", dir / "alias")) {
    EXPECT_EQ(platform::file_id(dir / "alias"), id);
  }
}

TEST(EmptyDirectory, AFolderSwappedForALinkAfterTheListingIsNeverFollowed) {
  testing::TempDir dir("swap");
  const fs::path top = dir / "client";
  write_text(top / "Data" / "a.mpq", "a");
  write_text(top / "Wow.exe", "w");
  write_text(dir / "outside" / "keep.txt", "keep");
  // The probe link only shows whether this system lets the test make folder links. It is removed
  // at once because only that answer is needed.
  if (!make_dir_link(dir / "outside", dir / "probe")) GTEST_SKIP() << "no folder links here";
  fs::remove(dir / "probe");
  platform::TreeRules rules;
  // Runs after the listing, just before the entry is entered: the folder becomes a link to a
  // folder outside, as a hostile process racing the uninstall could make it.
  rules.keep_entry = [&](const platform::DirEntry& entry, const std::optional<platform::FileId>&) {
    // Only Data is swapped. It is renamed out of the tree and a link to outside takes its name, so
    // the listed path now leads elsewhere.
    if (entry.name == "Data") {
      fs::rename(top / "Data", dir / "Data.moved");
      EXPECT_TRUE(make_dir_link(dir / "outside", top / "Data"));
    }
    // Returning false keeps nothing, so empty_directory goes on to delete the entry it listed.
    return false;
  };
  // No failure value means success. The message is streamed only when the expectation fails, which
  // is the only time failure holds a value.
  const auto failure = platform::empty_directory(top, rules);
  EXPECT_FALSE(failure) << failure->error.message();
  // keep.txt still being there proves the deletion never went through the link into outside.
  EXPECT_EQ(read_text(dir / "outside" / "keep.txt"), "keep");
  EXPECT_TRUE(fs::is_empty(top));
}

TEST(EmptyDirectory, KeptAndLeadingFoldersStayWithWhatTheyHold) {
  testing::TempDir dir("keep");
  const fs::path top = dir / "top";
  write_text(top / "a" / "guarded" / "x.txt", "x");
  write_text(top / "a" / "other.txt", "o");
  write_text(top / "b" / "y.txt", "y");
  write_text(top / "unins000.exe", "u");
  // Identities are taken before the run because rules.folder is given a FileId, not a path.
  const auto guarded = platform::file_id(top / "a" / "guarded");
  const auto leading = platform::file_id(top / "a");
  std::vector<fs::path> kept;
  platform::TreeRules rules;
  // keep_entry must receive an identity for every entry. Only the uninstaller file is kept.
  rules.keep_entry = [](const platform::DirEntry& e, const std::optional<platform::FileId>& id) {
    EXPECT_TRUE(id) << e.name;
    return e.name == "unins000.exe";
  };
  // guarded is kept whole and a, the folder leading to it, is emptied around it. Every other
  // folder, such as b, is removed.
  rules.folder = [&](const platform::FileId& id) {
    if (id == guarded) return platform::FolderChoice::keep;
    if (id == leading) return platform::FolderChoice::empty;
    return platform::FolderChoice::remove;
  };
  // kept collects the paths of folders left whole, so only guarded must appear.
  rules.kept = [&](const fs::path& p) { kept.push_back(p); };
  ASSERT_FALSE(platform::empty_directory(top, rules));
  EXPECT_EQ(kept, std::vector<fs::path>{top / "a" / "guarded"});
  EXPECT_EQ(read_text(top / "a" / "guarded" / "x.txt"), "x");
  EXPECT_FALSE(fs::exists(top / "a" / "other.txt"));
  EXPECT_FALSE(fs::exists(top / "b"));
  EXPECT_TRUE(fs::exists(top / "unins000.exe"));
}

// Read-only attributes on a folder and a file must not stop remove_tree. A link, whether passed
// directly or met inside the tree, must be removed without touching what it points to.
TEST(RemoveTree, ReadOnlyFoldersAndFilesGoAndALinkGoesAlone) {
  testing::TempDir dir("rt");
  write_text(dir / "t" / "ro" / "f.txt", "x");
  write_text(dir / "t" / "ro" / "g.txt", "x");
  write_text(dir / "outside" / "keep.txt", "keep");
  // Either both links are made or the link checks are skipped. inner sits inside the read-only
  // folder, so removing the tree meets it there.
  const bool links = make_dir_link(dir / "outside", dir / "t" / "link") &&
                     make_dir_link(dir / "outside", dir / "t" / "ro" / "inner");
  ASSERT_FALSE(platform::set_readonly_attribute(dir / "t" / "ro" / "g.txt", true));
  ASSERT_FALSE(platform::set_readonly_attribute(dir / "t" / "ro", true));
  if (links) {
    ASSERT_FALSE(platform::remove_tree(dir / "t" / "link"));
    // symlink_status looks at the link itself, so this proves the link entry is gone, not just
    // that its target is unreachable.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "t" / "link")));
    EXPECT_EQ(read_text(dir / "outside" / "keep.txt"), "keep");
  }
  EXPECT_FALSE(platform::remove_tree(dir / "t"));
  EXPECT_FALSE(fs::exists(dir / "t"));
  EXPECT_EQ(read_text(dir / "outside" / "keep.txt"), "keep");
  // A missing path counts as success.
  EXPECT_FALSE(platform::remove_tree(dir / "missing"));  // nothing there: nothing to do
}

// FileLock::acquire blocks while another holder owns the same lock file.
TEST(FileLock, ASecondHolderWaitsForTheFirst) {
  testing::TempDir dir("lock");
  auto first = platform::FileLock::acquire(dir / "config.json.lock");
  ASSERT_TRUE(first) << first.error();
  std::atomic<bool> second_held{false};
  std::thread other([&] {
    auto second = platform::FileLock::acquire(dir / "config.json.lock");
    EXPECT_TRUE(second);
    second_held = true;
  });
  // The 200 ms sleep gives the thread time to reach acquire. A flag that is still false shows it
  // is blocked there.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(second_held);  // still waiting
  { auto gone = std::move(*first); }
  other.join();
  // join waits for the thread to end, after which its flag must be set.
  EXPECT_TRUE(second_held);
}

}  // namespace
}  // namespace ironvale
