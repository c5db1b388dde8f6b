/*
 * Checks the static path helpers of CQbFilename, CQbDir and CQbFile against fixed strings and
 * against real files in a temporary folder, including null, empty and over-long paths.
 */
#include "Quillbox.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(QbFilenameTrailingSeparator, AddsOneOnlyWhereMissing) {
  struct Case {
    const char* path;
    bool result;
    const char* include;
    const char* exclude;
  };
  // Each row gives the input, the result expected from both calls, and the text after adding and
  // after removing a trailing '/'. Only one separator is removed, so "a//" becomes "a/" and the
  // root "/" becomes empty.
  const Case cases[] = {
      {"/home/pictures", true, "/home/pictures/", "/home/pictures"},
      {"/home/pictures/", true, "/home/pictures/", "/home/pictures"},
      {"/", true, "/", ""},
      {"a//", true, "a//", "a/"},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char buffer[QB_MAX_PATH] = {};
    std::strcpy(buffer, c.path);
    EXPECT_EQ(CQbFilename::IncludeTrailingBackslash(buffer), c.result);
    EXPECT_STREQ(buffer, c.include);
    std::strcpy(buffer, c.path);
    EXPECT_EQ(CQbFilename::ExcludeTrailingBackslash(buffer), c.result);
    EXPECT_STREQ(buffer, c.exclude);
  }
  EXPECT_FALSE(CQbFilename::IncludeTrailingBackslash(nullptr));
  EXPECT_FALSE(CQbFilename::ExcludeTrailingBackslash(nullptr));
}

TEST(QbDirIsDirectory, AcceptsExistingFoldersOnly) {
  TempDir temp;
  const std::string file = temp.write("photo.jpg", "x").string();
  const std::string folder = temp.path().string();
  EXPECT_TRUE(CQbDir::IsDirectory(folder.c_str()));
  // A trailing '/' is accepted after a folder but not after a file.
  EXPECT_TRUE(CQbDir::IsDirectory((folder + "/").c_str()));
  EXPECT_TRUE(CQbDir::DirectoryExists(folder.c_str()));
  EXPECT_FALSE(CQbDir::IsDirectory(file.c_str()));
  EXPECT_FALSE(CQbDir::IsDirectory((file + "/").c_str()));
  EXPECT_FALSE(CQbDir::IsDirectory((folder + "/missing").c_str()));
  EXPECT_FALSE(CQbDir::IsDirectory(""));
  EXPECT_FALSE(CQbDir::IsDirectory(nullptr));
  EXPECT_TRUE(CQbFile::FileExists(file.c_str()));
  // IsFilePresent also answers true for a folder.
  EXPECT_TRUE(CQbFile::IsFilePresent(folder.c_str()));
  EXPECT_FALSE(CQbFile::FileExists(nullptr));
}

TEST(QbDirIsDirectory, RefusesPathsOf260CharactersEvenWhenTheyExist) {
  TempDir temp;
  // Pad with "./" pieces so the long text still names the existing folder.
  std::string longPath = temp.path().string();
  while (longPath.size() < 259) longPath += "/.";
  longPath.resize(259);
  // A final '/' becomes '.', so the text keeps 259 characters and ends in "." or "..", and both
  // name existing folders.
  if (longPath.back() == '/') longPath.back() = '.';
  ASSERT_EQ(longPath.size(), 259u);
  EXPECT_TRUE(CQbDir::IsDirectory(longPath.c_str()));
  // At 260 characters the path is refused even though the folder exists.
  const std::string tooLong = longPath + "/";
  EXPECT_FALSE(CQbDir::IsDirectory(tooLong.c_str()));
  EXPECT_FALSE(CQbFile::FileExists(tooLong.c_str()));
}
