/*
 * Checks that ConfinedFolder treats paths as relative to one root folder and reaches only real
 * folders and regular files below it, through Look, OpenFile, OpenFolder, RemoveFile and
 * MakeFolder. Each test builds a card tree in a temporary folder with a secret folder beside it.
 * It then plants links, special files or escaping paths and checks that each is refused and that
 * nothing outside the card is read, removed or created. Look and OpenFile are checked against one
 * table, so the classification and the open must agree.
 */
#include "fileio/ConfinedFolder.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

namespace fs = std::filesystem;
using fileio::ConfinedFolder;
using Entry = ConfinedFolder::Entry;

/// A card at <temp>/card with a picture in DCIM/100CANON and a secret beside the card.
class ConfinedFolderTest : public ::testing::Test {
protected:
  // The picture file holds 7 bytes, which the kFile cases check as st_size. The secret sits beside
  // the card, so any path that reaches it has left the root. EMPTY is a real folder, so a refused
  // "DCIM/EMPTY/.." shows that ".." itself is refused and not a missing folder.
  void SetUp() override {
    temp_.write("card/DCIM/100CANON/IMG_0001.JPG", "picture");
    temp_.write("secret/IMG_0009.JPG", "secret");
    fs::create_directory(Card() / "DCIM" / "EMPTY");
  }
  fs::path Card() const { return temp_ / "card"; }
  fs::path Folder() const { return Card() / "DCIM" / "100CANON"; }

  TempDir temp_;
};

TEST_F(ConfinedFolderTest, OnlyRegularFilesReachedThroughRealFoldersAreFiles) {
  // OUT.JPG points outside the card, but IN.JPG points at a file inside it. Both are expected as
  // kNotAFile, so a link is refused whatever its target.
  fs::create_symlink(temp_ / "secret" / "IMG_0009.JPG", Folder() / "OUT.JPG");
  fs::create_symlink("IMG_0001.JPG", Folder() / "IN.JPG");
  fs::create_symlink("/dev/zero", Folder() / "ZERO.JPG");
  // One folder link leads outside and one stays inside. Both must stop a path from reaching a
  // file.
  fs::create_directory_symlink(temp_ / "secret", Card() / "DCIM" / "101LINK");
  fs::create_directory_symlink("100CANON", Card() / "DCIM" / "102LINK");
  ASSERT_EQ(mkfifo((Folder() / "FIFO.JPG").c_str(), 0600), 0);
  // Making a character device usually needs privilege, so the DEV case is skipped when mknod fails
  // rather than failing the test.
  const bool device = mknod((Folder() / "DEV.JPG").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;

  // A name the file system cannot take says nothing about what is there.
  const std::string tooLong = "DCIM/" + std::string(300, 'A') + "/IMG_0001.JPG";
  // A leading slash, doubled slashes and "." still give kFile, so they are read relative to the
  // root. A ".." is refused even where it would land back inside, and the empty path names no
  // file.
  const struct {
    const char* path;
    Entry entry;
  } cases[] = {
      {tooLong.c_str(), Entry::kUnreadable},
      {"DCIM/100CANON/IMG_0001.JPG", Entry::kFile},
      {"/DCIM//100CANON/./IMG_0001.JPG", Entry::kFile},
      {"DCIM/100CANON/OUT.JPG", Entry::kNotAFile},
      {"DCIM/100CANON/IN.JPG", Entry::kNotAFile},
      {"DCIM/100CANON/ZERO.JPG", Entry::kNotAFile},
      {"DCIM/100CANON/FIFO.JPG", Entry::kNotAFile},
      {"DCIM/100CANON/DEV.JPG", Entry::kNotAFile},
      {"DCIM/101LINK/IMG_0009.JPG", Entry::kNotAFile},
      {"DCIM/102LINK/IMG_0001.JPG", Entry::kNotAFile},
      {"DCIM/EMPTY/../100CANON/IMG_0001.JPG", Entry::kNotAFile},
      {"../secret/IMG_0009.JPG", Entry::kNotAFile},
      {"DCIM/100CANON/IMG_0001.JPG/x", Entry::kNotAFile},
      {"DCIM/100CANON/MISSING.JPG", Entry::kNotAFile},
      {"DCIM/EMPTY", Entry::kNotAFile},
      {"", Entry::kNotAFile},
  };
  const ConfinedFolder card(Card().string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Skips the device case when mknod did not create DEV.JPG.
    if (!device && std::string(c.path).ends_with("DEV.JPG")) continue;
    // facts starts zeroed and is filled by Look. Its size is checked only when Look reports a
    // regular file.
    struct stat facts {};
    EXPECT_EQ(card.Look(c.path, facts), c.entry);
    const fileio::UniqueFd file = card.OpenFile(c.path);
    // OpenFile must open exactly the paths that Look calls files.
    EXPECT_EQ(file.IsOpen(), c.entry == Entry::kFile);
    if (c.entry == Entry::kFile) {
      EXPECT_EQ(facts.st_size, 7);
    }
  }
  EXPECT_TRUE(card.OpenFolder("DCIM/100CANON").IsOpen());
  // The empty path opens the root itself, although Look gives kNotAFile for it.
  EXPECT_TRUE(card.OpenFolder("").IsOpen());
  EXPECT_FALSE(card.OpenFolder("DCIM/101LINK").IsOpen());
  EXPECT_FALSE(card.OpenFolder("DCIM/100CANON/IMG_0001.JPG").IsOpen());
}

TEST_F(ConfinedFolderTest, RemovesOnlyRegularFilesInside) {
  fs::create_symlink(temp_ / "secret" / "IMG_0009.JPG", Folder() / "OUT.JPG");
  fs::create_directory_symlink(temp_ / "secret", Card() / "DCIM" / "101LINK");
  const ConfinedFolder card(Card().string());
  // Removal is refused through a folder link, on a file link and through "..". The real file is
  // removed once, and the second call fails because it is gone.
  EXPECT_FALSE(card.RemoveFile("DCIM/101LINK/IMG_0009.JPG"));
  EXPECT_FALSE(card.RemoveFile("DCIM/100CANON/OUT.JPG"));
  EXPECT_FALSE(card.RemoveFile("../secret/IMG_0009.JPG"));
  EXPECT_TRUE(card.RemoveFile("DCIM/100CANON/IMG_0001.JPG"));
  EXPECT_FALSE(card.RemoveFile("DCIM/100CANON/IMG_0001.JPG"));
  // Only OUT.JPG is left, so refusing a link also left the link itself in place.
  EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>{"OUT.JPG"});
  EXPECT_EQ(ReadFile(temp_ / "secret" / "IMG_0009.JPG"), "secret");
}

TEST_F(ConfinedFolderTest, MakesMissingFoldersInsideButNeverThroughALinkOrAFile) {
  fs::create_directory_symlink(temp_ / "secret", Card() / "LINK");
  temp_.write("card/FILE", "a file");
  const ConfinedFolder card(Card().string());

  // Missing folders are made at every level, and a trailing slash is accepted.
  EXPECT_TRUE(card.MakeFolder("2026/2026-12-16/").IsOpen());
  EXPECT_TRUE(fs::is_directory(Card() / "2026" / "2026-12-16"));
  EXPECT_TRUE(card.MakeFolder("DCIM/100CANON").IsOpen()) << "an existing folder";
  struct Refused {
    const char* path;
    int error;
  };
  // A link or a file anywhere on the path gives ENOTDIR, while ".." gives ENOENT.
  for (const Refused refused :
       {Refused{"LINK", ENOTDIR}, Refused{"LINK/2026", ENOTDIR}, Refused{"FILE", ENOTDIR},
        Refused{"FILE/2026", ENOTDIR}, Refused{"../outside", ENOENT}}) {
    SCOPED_TRACE(refused.path);
    // errno is cleared so the check sees only what the refused call set.
    errno = 0;
    EXPECT_FALSE(card.MakeFolder(refused.path).IsOpen());
    EXPECT_EQ(errno, refused.error);
  }
  // Nothing was created through the link or beside the card.
  EXPECT_FALSE(fs::exists(temp_ / "secret" / "2026"));
  EXPECT_FALSE(fs::exists(temp_ / "outside"));
}

}  // namespace
