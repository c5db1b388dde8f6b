/*
 * Checks how CQbFilename splits a path into directory, name, title and extension, how its setters
 * rebuild a path with one part replaced, and what each operation does with input it refuses. Every
 * call returns a const char* to storage that lasts past the call. The declined-input test depends
 * on that: it keeps the pointer from a good call and checks that later refused calls hand back the
 * same pointer and text. Table rows run under SCOPED_TRACE, so a failing row names its input.
 */
#include "Quillbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Both '/' and '\' count as separators, and a dot inside a folder is not an extension. A lone
// drive such as 'C:' reports 'C:/' as its directory. A leading dot makes the whole name the
// extension with an empty title, and only the last dot splits title from extension, so 'b.tar.gz'
// gives title 'b.tar'.
TEST(QbFilenameParts, TakesPathsApart) {
  const struct {
    const char* path;
    const char* directory;
    const char* name;
    const char* title;
    const char* extension;
  } cases[] = {
      {"/Photos/IMG_0001.JPG", "/Photos/", "IMG_0001.JPG", "IMG_0001", ".JPG"},
      {"C:\\Photos\\IMG_0001.JPG", "C:\\Photos\\", "IMG_0001.JPG", "IMG_0001", ".JPG"},
      {"/a.b/c", "/a.b/", "c", "c", ""},
      {"b.jpg", "", "b.jpg", "b", ".jpg"},
      {"C:a.jpg", "C:/", "a.jpg", "a", ".jpg"},
      {"/a/b.tar.gz", "/a/", "b.tar.gz", "b.tar", ".gz"},
      {"/a/", "/a/", "", "", ""},
      {"/", "/", "", "", ""},
      {".hidden", "", ".hidden", "", ".hidden"},
      {"a\\b/c.", "a\\b/", "c.", "c", "."},
      {"x:", "x:/", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(CQbFilename::GetFileDirectory(c.path), c.directory);
    EXPECT_STREQ(CQbFilename::GetFileName(c.path), c.name);
    EXPECT_STREQ(CQbFilename::GetFileTitle(c.path), c.title);
    EXPECT_STREQ(CQbFilename::GetFileExtension(c.path), c.extension);
    // GetLongPath gives back every table path as written, including the drive-only and backslash
    // forms.
    EXPECT_STREQ(CQbFilename::GetLongPath(c.path), c.path);
  }
}

// A directory argument gets a '/' only when it ends in neither separator, and an extension is
// accepted with or without its dot. A drive-only path keeps 'C:' under SetFileExtension but gains
// the 'C:/' directory under SetFileName. SetFileTitle replaces only what lies before the last dot,
// so '/a/b.tar.gz' becomes '/a/c.gz'.
TEST(QbFilenameChange, BuildsChangedPaths) {
  using Op = const char* (*)(const char*, const char*);
  const struct {
    const char* name;
    Op op;
    const char* path;
    const char* argument;
    const char* result;
  } cases[] = {
      {"directory", CQbFilename::SetFileDirectory, "/a/b.jpg", "/x", "/x/b.jpg"},
      {"directory with drive", CQbFilename::SetFileDirectory, "C:/a/b.jpg", "D:/x", "D:/x/b.jpg"},
      {"directory with separator", CQbFilename::SetFileDirectory, "/a/b.jpg", "/x/", "/x/b.jpg"},
      {"directory with backslash", CQbFilename::SetFileDirectory, "b.jpg", "x\\", "x\\b.jpg"},
      {"extension", CQbFilename::SetFileExtension, "/a/b.jpg", "png", "/a/b.png"},
      {"extension with dot", CQbFilename::SetFileExtension, "/a/b.jpg", ".png", "/a/b.png"},
      {"extension added", CQbFilename::SetFileExtension, "/a/b", "png", "/a/b.png"},
      {"extension beside dotted folder", CQbFilename::SetFileExtension, "/a.b/c", "d", "/a.b/c.d"},
      {"extension with drive", CQbFilename::SetFileExtension, "C:b.jpg", "png", "C:b.png"},
      {"name", CQbFilename::SetFileName, "/a/b.jpg", "c.png", "/a/c.png"},
      {"name without directory", CQbFilename::SetFileName, "b.jpg", "c.png", "c.png"},
      {"name with drive only", CQbFilename::SetFileName, "C:b.jpg", "c", "C:/c"},
      {"title", CQbFilename::SetFileTitle, "/a/b.jpg", "c", "/a/c.jpg"},
      {"title without extension", CQbFilename::SetFileTitle, "/a/b", "c", "/a/c"},
      {"title keeps last extension", CQbFilename::SetFileTitle, "/a/b.tar.gz", "c", "/a/c.gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.op(c.path, c.argument), c.result);
  }
}

// A declined call hands back the previous result of the same operation unchanged.
TEST(QbFilenameDeclined, ReturnsThePreviousResult) {
  const std::string tooLong = "/" + std::string(258, 'p') + ".jpg";   // 263 characters
  const std::string longFolder = "/" + std::string(254, 'd') + "/x";  // a folder part of 256
  // 257 characters: swapping '.jpg' for '.longext' gives 261, and a 255-character name after its
  // 252-character folder part gives 507, both past 259.
  const std::string folder250 = "/" + std::string(250, 'f') + "/b.jpg";
  // 255 characters without a trailing separator; joined with '/' and 'b.jpg' it would give 261
  // characters.
  const std::string folder255 = "/" + std::string(254, 'f');
  const std::string name255(255, 'n');
  using Op = std::function<const char*(const char*, const char*)>;
  // Wraps a one-argument getter to fit the two-argument Op shared with the setters; the second
  // argument is ignored.
  const auto get = [](const char* (*op)(const char*)) {
    return Op([op](const char* path, const char*) { return op(path); });
  };
  // A null, empty or 263-character path is refused by every getter except GetLongPath, which
  // refuses only the last and answers null with an empty text.
  const std::vector<std::pair<const char*, const char*>> badPaths = {
      {nullptr, nullptr}, {"", nullptr}, {tooLong.c_str(), nullptr}};
  // Setters refuse the same three paths, plus a good path paired with a null or empty argument.
  const auto badArguments = [&](const char* argument) {
    return std::vector<std::pair<const char*, const char*>>{{nullptr, argument},
                                                            {"", argument},
                                                            {tooLong.c_str(), argument},
                                                            {"/a/b.jpg", nullptr},
                                                            {"/a/b.jpg", ""}};
  };
  struct Case {
    const char* name;
    Op op;
    const char* goodPath;
    const char* goodArgument;
    const char* goodResult;
    std::vector<std::pair<const char*, const char*>> declined;
  };
  std::vector<Case> cases = {
      {"GetFileExtension", get(CQbFilename::GetFileExtension), "/a/b.jpg", nullptr, ".jpg",
       badPaths},
      {"GetFileName", get(CQbFilename::GetFileName), "/a/b.jpg", nullptr, "b.jpg", badPaths},
      {"GetFileTitle", get(CQbFilename::GetFileTitle), "/a/b.jpg", nullptr, "b", badPaths},
      {"GetFileDirectory", get(CQbFilename::GetFileDirectory), "/a/b.jpg", nullptr, "/a/",
       badPaths},
      {"GetLongPath",
       get(CQbFilename::GetLongPath),
       "/a/b.jpg",
       nullptr,
       "/a/b.jpg",
       {{tooLong.c_str(), nullptr}}},
      {"SetFileDirectory", CQbFilename::SetFileDirectory, "/a/b.jpg", "/x", "/x/b.jpg",
       badArguments("/x")},
      {"SetFileExtension", CQbFilename::SetFileExtension, "/a/b.jpg", "png", "/a/b.png",
       badArguments("png")},
      {"SetFileName", CQbFilename::SetFileName, "/a/b.jpg", "c.png", "/a/c.png",
       badArguments("c.png")},
      {"SetFileTitle", CQbFilename::SetFileTitle, "/a/b.jpg", "c", "/a/c.jpg", badArguments("c")},
  };
  // Indices follow the order of cases: 3 is GetFileDirectory, 5 SetFileDirectory, 6
  // SetFileExtension, 7 SetFileName, 8 SetFileTitle, so reordering the list moves these refusals
  // onto the wrong operation. The 256-character folder part of longFolder is refused by the
  // operations that keep it, while SetFileDirectory replaces it and accepts.
  cases[3].declined.push_back({longFolder.c_str(), nullptr});
  cases[5].declined.push_back({"/a/b.jpg", folder255.c_str()});
  cases[6].declined.push_back({longFolder.c_str(), "png"});
  cases[6].declined.push_back({folder250.c_str(), "longext"});
  cases[7].declined.push_back({longFolder.c_str(), "c"});
  cases[7].declined.push_back({folder250.c_str(), name255.c_str()});
  cases[8].declined.push_back({"/a/b.jpg", name255.c_str()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good call must come first: it fills this operation's result storage, and each refusal
    // afterwards is compared against this pointer and text.
    const char* buffer = c.op(c.goodPath, c.goodArgument);
    ASSERT_STREQ(buffer, c.goodResult);
    for (const auto& [path, argument] : c.declined) {
      SCOPED_TRACE(std::string(path ? path : "(null)") + " | " + (argument ? argument : "(null)"));
      // Pointer equality shows the same storage came back; the STREQ after it shows the refusal
      // did not overwrite it.
      EXPECT_EQ(c.op(path, argument), buffer);
      EXPECT_STREQ(buffer, c.goodResult);
    }
  }
}

// 259 characters is accepted, against the 263 refused above; GetFileName of it is everything after
// the leading '/'.
TEST(QbFilenameDeclined, PathsUpToTheLimitAreAccepted) {
  const std::string path259 = "/" + std::string(254, 'p') + ".jpg";
  ASSERT_EQ(path259.size(), 259u);
  EXPECT_STREQ(CQbFilename::GetLongPath(path259.c_str()), path259.c_str());
  EXPECT_STREQ(CQbFilename::GetFileName(path259.c_str()), path259.c_str() + 1);
  // A folder part longer than a part field refuses the operations using it, not the others.
  const std::string longFolder = "/" + std::string(254, 'd') + "/x";
  EXPECT_STREQ(CQbFilename::GetFileName(longFolder.c_str()), "x");
  // The oversized folder part is dropped, so only the new directory has to fit.
  EXPECT_STREQ(CQbFilename::SetFileDirectory(longFolder.c_str(), "/y"), "/y/x");
  // A result of exactly 259 characters fits.
  const std::string folder = "/" + std::string(252, 'f');
  // '/' plus 252 'f' is 253 characters, and '/b.jpg' brings the result to 259.
  EXPECT_STREQ(CQbFilename::SetFileDirectory("/a/b.jpg", folder.c_str()),
               (folder + "/b.jpg").c_str());
}

TEST(QbFilenameLongPath, NullGivesTheEmptyText) {
  EXPECT_STREQ(CQbFilename::GetLongPath("/a"), "/a");
  // GetLongPath answers null with the empty text, not with its previous result.
  EXPECT_STREQ(CQbFilename::GetLongPath(nullptr), "");
}
