/*
 * Tests CQbDir, whose static functions move the process's current directory and report it. The
 * fixture creates a fresh tree and canonicalizes its root, so the expected texts match what
 * GetDirectory reports. It restores the starting directory afterwards, because every move changes
 * state for the whole process. Sibling moves (First, Last, Next, Previous) and Child step through
 * the visible subfolders in byte order, leaving out names that start with a dot and files.
 * SetDirectory can move and still return false when the folder reached differs from the text
 * given.
 */
#include "Quillbox.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

/// Runs each test in a fresh folder tree and puts the current directory back afterwards.
class QbDirNavigation : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = fs::current_path();
    // canonical resolves links along the temporary path, so Dir() texts compare equal to the
    // resolved folder GetDirectory gives.
    root_ = fs::canonical(temp_.path()).string();
  }
  void TearDown() override { fs::current_path(saved_); }

  /// Folder below the tree's root, as GetDirectory gives it (with the trailing '/').
  std::string Dir(const std::string& relative = "") const {
    // Always ends in '/'; Dir() with no argument is the root of the tree itself.
    return relative.empty() ? root_ + "/" : root_ + "/" + relative + "/";
  }
  void MakeDirs(std::initializer_list<const char*> relatives) const {
    for (const char* relative : relatives) fs::create_directories(root_ + "/" + relative);
  }
  void Go(const std::string& relative) const { fs::current_path(Dir(relative)); }

  /// One navigation step: from `start`, `move` gives `result` and leaves us at `end`.
  struct MoveCase {
    const char* start;
    bool (*move)();
    const char* name;
    bool result;
    const char* end;
  };
  template <std::size_t N>
  void CheckMoves(const MoveCase (&cases)[N]) const {
    for (const MoveCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " from " + c.start);
      Go(c.start);
      // The move is called only after Go has entered `start`, so every case begins from a known
      // folder whatever the previous case did.
      EXPECT_EQ(c.move(), c.result);
      EXPECT_EQ(CQbDir::GetDirectory(), Dir(c.end));
    }
  }

  TempDir temp_;
  fs::path saved_;
  std::string root_;
};

}  // namespace

TEST_F(QbDirNavigation, SetDirectoryComparesWithTheFolderReached) {
  MakeDirs({"a/b"});
  temp_.write("file.txt", "x");
  // Pad with "/." pieces so the 259-character text names an existing folder.
  std::string padded = Dir("a");
  // Drops the trailing '/' before padding, so the pieces attach as "/." rather than "//.".
  padded.pop_back();
  while (padded.size() < 259) padded += "/.";
  padded.resize(259);
  if (padded.back() == '/') padded.back() = '.';

  struct Case {
    const char* label;
    const char* start;
    std::string path;
    bool result;
    std::string end;
  };
  // "redundant pieces" and "relative" both end up in a but return false, while "dot" and "dot dot"
  // return true. Missing folders, files and empty text fail and leave the directory where it was,
  // and so do both over-long texts.
  const Case cases[] = {
      {"without separator", "", root_ + "/a", true, Dir("a")},
      {"with separator", "", Dir("a/b"), true, Dir("a/b")},
      {"redundant pieces", "", root_ + "/a/./b/..", false, Dir("a")},
      {"dot", "a", ".", true, Dir("a")},
      {"dot dot", "a/b", "..", true, Dir("a")},
      {"relative moves but fails", "", "a", false, Dir("a")},
      {"missing", "a", root_ + "/missing", false, Dir("a")},
      {"a file", "a", root_ + "/file.txt", false, Dir("a")},
      {"empty", "a", "", false, Dir("a")},
      {"259 without separator", "", padded, false, Dir()},
      {"260 characters", "", padded + "/", false, Dir()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Go(c.start);
    EXPECT_EQ(CQbDir::SetDirectory(c.path.c_str()), c.result);
    EXPECT_EQ(CQbDir::GetDirectory(), c.end);
  }
  // A null path is refused.
  EXPECT_FALSE(CQbDir::SetDirectory(nullptr));
}

TEST_F(QbDirNavigation, ParentStopsAtTheRoot) {
  MakeDirs({"a"});
  Go("a");
  EXPECT_TRUE(CQbDir::Parent());
  EXPECT_EQ(CQbDir::GetDirectory(), Dir());

  // At "/" there is no parent, so Parent returns false and stays.
  ASSERT_TRUE(CQbDir::SetDirectory("/"));
  EXPECT_STREQ(CQbDir::GetDirectory(), "/");
  EXPECT_FALSE(CQbDir::Parent());
  EXPECT_STREQ(CQbDir::GetDirectory(), "/");
}

TEST_F(QbDirNavigation, SubfoldersLeaveOutDotsHiddenFoldersAndFiles) {
  // tree holds B, a, c, a hidden folder and a file, so 3 are counted and Child enters B first.
  // only-hidden has just .git and a file, so it counts 0 and Child fails without moving.
  MakeDirs({"tree/c", "tree/a", "tree/B", "tree/.hidden", "only-hidden/.git", "empty"});
  temp_.write("tree/file.txt", "x");
  temp_.write("only-hidden/visible-file", "x");
  struct Case {
    const char* folder;
    int count;
    bool child;
    std::string end;
  };
  const Case cases[] = {
      // Byte order puts capitals first.
      {"tree", 3, true, Dir("tree/B")},
      {"only-hidden", 0, false, Dir("only-hidden")},
      {"empty", 0, false, Dir("empty")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Go(c.folder);
    EXPECT_EQ(CQbDir::GetSubDirectories(), c.count);
    EXPECT_EQ(CQbDir::Child(), c.child);
    EXPECT_EQ(CQbDir::GetDirectory(), c.end);
  }
}

TEST_F(QbDirNavigation, SiblingMovesFollowEnumerationOrderAndReturnWhenTheyFail) {
  MakeDirs({"p/B", "p/a", "p/c", "p/.hidden"});
  temp_.write("p/d-file", "x");
  // Next and Previous from a hidden folder fail because it is not among the visible siblings. Last
  // and First do not depend on the current folder's place, so Last from hidden still succeeds.
  const MoveCase cases[] = {
      {"p/c", CQbDir::First, "First", true, "p/B"},
      {"p/B", CQbDir::Last, "Last", true, "p/c"},
      {"p/c", CQbDir::Last, "Last from last", true, "p/c"},
      {"p/B", CQbDir::Next, "Next", true, "p/a"},
      {"p/a", CQbDir::Next, "Next", true, "p/c"},
      {"p/c", CQbDir::Next, "Next from last", false, "p/c"},
      {"p/.hidden", CQbDir::Next, "Next from hidden", false, "p/.hidden"},
      {"p/c", CQbDir::Previous, "Previous", true, "p/a"},
      {"p/B", CQbDir::Previous, "Previous from first", false, "p/B"},
      {"p/.hidden", CQbDir::Previous, "Previous from hidden", false, "p/.hidden"},
      {"p/.hidden", CQbDir::Last, "Last from hidden", true, "p/c"},
  };
  CheckMoves(cases);
}

TEST_F(QbDirNavigation, SiblingMovesAtTheRootFailWithoutMoving) {
  // At the root there is no parent folder to list siblings from, so all four moves fail.
  for (bool (*move)() : {CQbDir::First, CQbDir::Last, CQbDir::Next, CQbDir::Previous}) {
    ASSERT_TRUE(CQbDir::SetDirectory("/"));
    EXPECT_FALSE(move());
    EXPECT_STREQ(CQbDir::GetDirectory(), "/");
  }
}

// A link to a folder elsewhere is a subfolder, but entering it lands on the link's target,
// so SetDirectory reports failure after moving. Next then gives up; Previous and Last
// report success and stay at the parent; Child tries the next subfolder.
TEST_F(QbDirNavigation, SiblingThatCannotBeEnteredShowsTheDifferentSuccessRules) {
  MakeDirs({"p/B", "p/a", "elsewhere", "links-only", "first-link/z"});
  // "0-link" sorts before B ('0' is 0x30, 'B' 0x42) and "z-link" after a, so each link sits next
  // to a real sibling.
  fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/p/0-link");
  fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/p/z-link");
  fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/links-only/x");
  fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/first-link/0");
  // First from a tries 0-link, the first in byte order, and still ends at B. Child in links-only
  // has only a link, so it fails and stays. In first-link, Child passes over "0" and lands on z.
  const MoveCase cases[] = {
      {"p/a", CQbDir::Next, "Next", false, "p/a"},
      {"p/B", CQbDir::Previous, "Previous", true, "p"},
      {"p/B", CQbDir::Last, "Last", true, "p"},
      {"p/a", CQbDir::First, "First", true, "p/B"},
      {"links-only", CQbDir::Child, "Child", false, "links-only"},
      {"first-link", CQbDir::Child, "Child past a link", true, "first-link/z"},
  };
  CheckMoves(cases);
}

TEST_F(QbDirNavigation, CreateDirectoryMakesOneLevel) {
  const std::string fresh = root_ + "/fresh";
  // Makes one level only. A second call on an existing folder fails, a missing parent fails, and
  // null or empty text fails.
  EXPECT_TRUE(CQbDir::CreateDirectoryA(fresh.c_str()));
  EXPECT_TRUE(CQbDir::IsDirectory(fresh.c_str()));
  EXPECT_FALSE(CQbDir::CreateDirectoryA(fresh.c_str()));
  EXPECT_FALSE(CQbDir::CreateDirectoryA((root_ + "/missing/child").c_str()));
  EXPECT_FALSE(CQbDir::IsDirectory((root_ + "/missing").c_str()));
  EXPECT_FALSE(CQbDir::CreateDirectoryA(nullptr));
  EXPECT_FALSE(CQbDir::CreateDirectoryA(""));
  // Pads to exactly 260 characters, one more than the 259 that fit; the call fails and nothing is
  // created.
  const std::string tooLong = root_ + "/" + std::string(259 - root_.size(), 'x');
  ASSERT_EQ(tooLong.size(), 260u);
  EXPECT_FALSE(CQbDir::CreateDirectoryA(tooLong.c_str()));
  EXPECT_FALSE(fs::exists(tooLong));
}
