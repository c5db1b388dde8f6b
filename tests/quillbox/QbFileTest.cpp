/*
 * Checks CQbFile, a file wrapper whose Open lifts a file's read-only state for as long as the file
 * is open and whose Close, or destruction, puts that state back; it also checks the class's static
 * helpers for creating, deleting, renaming, sizing, reading and finding files on PATH. Each test
 * gets a fresh TempDir from the fixture and writes files into it with a chosen mode. Results are
 * judged by the raw permission bits rather than by access(). The tests also check that Write,
 * Flush, Clear and Close fail once the object holds no file.
 */
#include "Quillbox.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {
// Tests may run as root, where access() grants writing anyway: read-only is judged by mode.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  // A path that cannot be stat'ed yields 0, so a missing file counts as having no write bit.
  if (stat(path.c_str(), &info) != 0) return 0;
  // Masking with 07777 drops the file-type bits, so values compare directly against literals such
  // as 0444u.
  return info.st_mode & 07777;
}

// 0222 covers the owner, group and other write bits, so any one of them counts; for example 0444
// gives false and 0644 gives true.
bool HasWriteBit(const std::string& path) { return (ModeOf(path) & 0222) != 0; }

class QbFileTest : public ::testing::Test {
protected:
  // The mode is applied after the content is written, so a mode such as 0444 does not stop the
  // fixture from filling the file.
  std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644) {
    const std::string path = temp_.write(name, content).string();
    chmod(path.c_str(), mode);
    return path;
  }
  // Only builds a path inside the temp folder and creates nothing, so it serves for files that
  // must not exist yet.
  std::string PathOf(const std::string& name) const { return (temp_ / name).string(); }

  TempDir temp_;
};
}  // namespace

TEST_F(QbFileTest, OpenLiftsTheReadOnlyAttributeAndCloseSetsItAgain) {
  // At 0444 the file has no write bit, so Open must lift it before it can append.
  const std::string readOnly = Write("ro.txt", "kept\n", 0444);
  const std::string writable = Write("rw.txt", "", 0644);
  CQbFile file;
  ASSERT_TRUE(file.Open(readOnly.c_str()));
  EXPECT_TRUE(HasWriteBit(readOnly));
  EXPECT_FALSE(CQbFile::IsFileReadOnly(readOnly.c_str()));
  EXPECT_TRUE(file.Write("more"));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ModeOf(readOnly), 0444u);
  // Writing appends after the existing content instead of replacing it.
  EXPECT_EQ(ReadFile(readOnly), "kept\nmore");

  ASSERT_TRUE(file.Open(writable.c_str()));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ModeOf(writable), 0644u);
  // A second Close on an already closed object returns false.
  EXPECT_FALSE(file.Close());
}

TEST_F(QbFileTest, DestroyingAnOpenObjectClosesAndRestores) {
  // The mode 0440 keeps a group read bit, so the check below needs the exact earlier mode back,
  // not just the write bits removed.
  const std::string readOnly = Write("ro.txt", "", 0440);
  {
    const CQbFile file(readOnly.c_str());
    // Write is callable on a const object.
    EXPECT_TRUE(file.Write("x"));
  }
  EXPECT_EQ(ModeOf(readOnly), 0440u);
  EXPECT_EQ(ReadFile(readOnly), "x");
}

TEST_F(QbFileTest, OpenCreatesAMissingFileAndRefusesInvalidPaths) {
  const std::string created = PathOf("new.txt");
  CQbFile file;
  ASSERT_TRUE(file.Open(created.c_str()));
  EXPECT_TRUE(CQbFile::FileExists(created.c_str()));
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(HasWriteBit(created));

  // A 260-character name is expected to be refused.
  const std::string tooLong(260, 'a');
  const std::string inMissingFolder = PathOf("missing/file.txt");
  for (const char* path :
       {static_cast<const char*>(nullptr), "", tooLong.c_str(), inMissingFolder.c_str()}) {
    SCOPED_TRACE(path ? path : "(null)");
    // Every refused path leaves the object closed, so Write and Close fail too.
    EXPECT_FALSE(file.Open(path));
    EXPECT_FALSE(file.Write("x"));
    EXPECT_FALSE(file.Close());
  }
}

TEST_F(QbFileTest, FailedOpenPutsTheReadOnlyAttributeBack) {
  // A folder without write bits loses them for the open attempt, which fails on a folder.
  const std::string folder = PathOf("folder");
  std::filesystem::create_directory(folder);
  chmod(folder.c_str(), 0555);
  CQbFile file;
  EXPECT_FALSE(file.Open(folder.c_str()));
  // The exact 0555 shows the mode is put back on the failure path as well.
  EXPECT_EQ(ModeOf(folder), 0555u);
  EXPECT_FALSE(file.Close());
}

TEST_F(QbFileTest, OpenOnAnOpenObjectClosesTheFirstFile) {
  const std::string first = Write("first.txt", "", 0444);
  const std::string second = Write("second.txt", "");
  CQbFile file(first.c_str());
  // Confirms that the constructor opened the file, since its write bit is lifted only while it is
  // open.
  ASSERT_TRUE(HasWriteBit(first));
  ASSERT_TRUE(file.Open(second.c_str()));
  // The first file is closed and its mode restored before Open returns.
  EXPECT_EQ(ModeOf(first), 0444u);
  EXPECT_TRUE(file.Write("to second"));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(first), "");
  EXPECT_EQ(ReadFile(second), "to second");
}

TEST_F(QbFileTest, CopiesNeverShareTheOpenFile) {
  const std::string path = Write("a.txt", "", 0444);
  const std::string other = Write("b.txt", "", 0444);
  CQbFile original(path.c_str());
  {
    // A copy starts with no open file, so its writes fail.
    const CQbFile copy(original);
    EXPECT_FALSE(copy.Write("copy"));
    CQbFile assigned(other.c_str());
    assigned = original;  // closes b.txt and restores its attribute
    EXPECT_EQ(ModeOf(other), 0444u);
    EXPECT_FALSE(assigned.Write("assigned"));
    // The assigned object took no file from the original, so it has nothing to close.
    EXPECT_FALSE(assigned.Close());
  }
  // The copies went without closing the original's descriptor.
  EXPECT_TRUE(original.Write("original"));
  EXPECT_TRUE(original.Close());
  EXPECT_EQ(ReadFile(path), "original");
  EXPECT_EQ(ModeOf(path), 0444u);
}

TEST_F(QbFileTest, WriteAppendsFormattedTextWithoutTranslation) {
  const std::string path = Write("log.txt", "old\n");
  CQbFile file(path.c_str());
  // Write takes printf-style arguments, and each call appends at the end of the file.
  EXPECT_TRUE(file.Write("%d images\n", 12));
  EXPECT_TRUE(file.Write("%s", "next"));
  // An empty formatted result still counts as success.
  EXPECT_TRUE(file.Write("%s", ""));
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(ReadFile(path), "old\n12 images\nnext");

  // 65535 characters is the longest accepted text; one more character makes the call fail.
  const std::string longest(65535, 'x');
  EXPECT_TRUE(file.Write("%s", longest.c_str()));
  EXPECT_FALSE(file.Write("%sy", longest.c_str()));
  file.Close();
  // The failed 65536-character call added nothing to the file.
  EXPECT_EQ(ReadFile(path), "old\n12 images\nnext" + longest);
  // Flush fails once the object is closed.
  EXPECT_FALSE(file.Flush());
}

TEST_F(QbFileTest, WriteReportsATextThatCouldOnlyPartlyBeWritten) {
  const std::string path = Write("limited.txt", "");
  // The file-size limit cuts the write short after 10 bytes, then refuses the rest.
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 10;
        setrlimit(RLIMIT_FSIZE, &limit);
        const CQbFile file(path.c_str());
        std::_Exit(file.Write("%s", "twenty characters!!!") ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  // Only the first 10 of the 20 characters reached the file.
  EXPECT_EQ(ReadFile(path), "twenty cha");
}

TEST_F(QbFileTest, ClearLeavesAnEmptyFileOpen) {
  const std::string path = Write("log.txt", "some text");
  CQbFile file(path.c_str());
  EXPECT_TRUE(file.Clear());
  EXPECT_EQ(ReadFile(path), "");
  // After Clear the object stays open, and new text starts at offset 0.
  EXPECT_TRUE(file.Write("fresh"));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(path), "fresh");
  // Clear needs an open object.
  EXPECT_FALSE(file.Clear());

  const std::string readOnly = Write("ro.txt", "some text", 0444);
  ASSERT_TRUE(file.Open(readOnly.c_str()));
  EXPECT_TRUE(file.Clear());
  // Clearing keeps the write bit lifted until Close restores the read-only mode.
  EXPECT_TRUE(HasWriteBit(readOnly));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(readOnly), "");
  EXPECT_FALSE(HasWriteBit(readOnly));
}

TEST_F(QbFileTest, CreateMakesOrTruncatesFiles) {
  const std::string existing = Write("existing.txt", "text");
  const std::string readOnly = Write("ro.txt", "text", 0444);
  const std::string fresh = PathOf("fresh.txt");
  const std::string freshReadOnly = PathOf("fresh-ro.txt");
  const std::string tooLong(260, 'a');
  // Each case gives the readOnly argument and the expected result, write bit and content after the
  // call.
  const struct {
    const char* name;
    const char* path;
    bool readOnly;
    bool result;
    bool writable;
    const char* content;
  } cases[] = {
      {"new file", fresh.c_str(), false, true, true, ""},
      {"new read-only file", freshReadOnly.c_str(), true, true, false, ""},
      {"existing file truncated", existing.c_str(), true, true, true, ""},
      {"read-only file refused", readOnly.c_str(), false, false, false, "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own file, so the order of the cases does not matter.
    EXPECT_EQ(CQbFile::Create(c.path, c.readOnly), c.result);
    EXPECT_EQ(HasWriteBit(c.path), c.writable);
    EXPECT_EQ(ReadFile(c.path), c.content);
  }
  EXPECT_FALSE(CQbFile::Create(nullptr, false));
  EXPECT_FALSE(CQbFile::Create("", false));
  EXPECT_FALSE(CQbFile::Create(tooLong.c_str(), false));
  EXPECT_FALSE(CQbFile::Create(PathOf("missing/x.txt").c_str(), false));
}

TEST_F(QbFileTest, DeleteRemovesFilesReadOnlyOrNot) {
  const std::string plain = Write("plain.txt", "x");
  const std::string readOnly = Write("ro.txt", "x", 0444);
  const std::string folder = PathOf("folder");
  std::filesystem::create_directory(folder);
  EXPECT_TRUE(CQbFile::Delete(plain.c_str()));
  // Delete removes a file even without write bits.
  EXPECT_TRUE(CQbFile::Delete(readOnly.c_str()));
  EXPECT_FALSE(CQbFile::FileExists(plain.c_str()));
  EXPECT_FALSE(CQbFile::FileExists(readOnly.c_str()));
  EXPECT_FALSE(CQbFile::Delete(plain.c_str()));
  // Folders are not deleted, and the folder is still present afterwards.
  EXPECT_FALSE(CQbFile::Delete(folder.c_str()));
  EXPECT_TRUE(CQbFile::IsDirectory(folder.c_str()));
  EXPECT_FALSE(CQbFile::Delete(nullptr));
  EXPECT_FALSE(CQbFile::Delete(""));
}

TEST_F(QbFileTest, RenameMovesButNeverReplaces) {
  const std::string source = Write("a.txt", "a");
  const std::string target = Write("b.txt", "b");
  const std::string moved = PathOf("c.txt");
  const std::string folder = PathOf("folder");
  const std::string movedFolder = PathOf("renamed");
  std::filesystem::create_directory(folder);

  // The target already exists, so the rename fails and both files keep their content.
  EXPECT_FALSE(CQbFile::Rename(source.c_str(), target.c_str()));
  EXPECT_EQ(ReadFile(source), "a");
  EXPECT_EQ(ReadFile(target), "b");

  EXPECT_TRUE(CQbFile::Rename(source.c_str(), moved.c_str()));
  EXPECT_FALSE(CQbFile::FileExists(source.c_str()));
  EXPECT_EQ(ReadFile(moved), "a");

  // Folders can be renamed as well.
  EXPECT_TRUE(CQbFile::Rename(folder.c_str(), movedFolder.c_str()));
  EXPECT_TRUE(CQbFile::IsDirectory(movedFolder.c_str()));

  // Fails because the source was already moved away.
  EXPECT_FALSE(CQbFile::Rename(source.c_str(), PathOf("d.txt").c_str()));
  EXPECT_FALSE(CQbFile::Rename(moved.c_str(), ""));
  EXPECT_FALSE(CQbFile::Rename(nullptr, moved.c_str()));
  // The failed calls left the moved file in place.
  EXPECT_TRUE(CQbFile::FileExists(moved.c_str()));
}

TEST_F(QbFileTest, ReadOnlyAttributeChangesOnlyWriteBits) {
  const std::string path = Write("a.txt", "", 0640);
  EXPECT_FALSE(CQbFile::IsFileReadOnly(path.c_str()));
  EXPECT_TRUE(CQbFile::SetReadOnly(path.c_str(), true));
  // Setting read-only clears all three write bits and keeps the read bits.
  EXPECT_EQ(ModeOf(path), 0440u);
  EXPECT_TRUE(CQbFile::IsFileReadOnly(path.c_str()));
  EXPECT_TRUE(CQbFile::SetReadOnly(path.c_str(), false));
  // Lifting it again adds only the owner's write bit, so 0440 becomes 0640.
  EXPECT_EQ(ModeOf(path), 0640u);
  // Lifting the attribute never opens a file to others.
  const std::string shared = Write("shared.txt", "", 0444);
  EXPECT_TRUE(CQbFile::SetReadOnly(shared.c_str(), false));
  EXPECT_EQ(ModeOf(shared), 0644u);

  const std::string missing = PathOf("missing.txt");
  // A missing, null or empty path gives false from both calls.
  EXPECT_FALSE(CQbFile::IsFileReadOnly(missing.c_str()));
  EXPECT_FALSE(CQbFile::SetReadOnly(missing.c_str(), true));
  EXPECT_FALSE(CQbFile::IsFileReadOnly(nullptr));
  EXPECT_FALSE(CQbFile::SetReadOnly("", true));
}

TEST_F(QbFileTest, SizeAndDriveLetter) {
  const std::string empty = Write("empty.txt", "");
  const std::string five = Write("five.txt", "12345");
  const std::string missing = PathOf("missing.txt");
  // Any path that cannot be measured, whether missing, null or empty, gives -1; otherwise the
  // result is the size in bytes.
  EXPECT_EQ(CQbFile::GetFileSize(missing.c_str()), -1);
  EXPECT_EQ(CQbFile::GetFileSize(nullptr), -1);
  EXPECT_EQ(CQbFile::GetFileSize(""), -1);
  EXPECT_EQ(CQbFile::GetFileSize(empty.c_str()), 0);
  EXPECT_EQ(CQbFile::GetFileSize(five.c_str()), 5);
  // No drive letters on this platform.
  EXPECT_STREQ(CQbFile::GetFileDriveLetter(five.c_str()), "");
  // The result is an empty string for a missing file too.
  EXPECT_STREQ(CQbFile::GetFileDriveLetter(missing.c_str()), "");
}

TEST_F(QbFileTest, FileContentKeepsTheLastSuccessfulRead) {
  const std::string first = Write("first.txt", "first\ncontent");
  const std::string withNul = Write("nul.txt", std::string("ab\0cd", 5));
  const std::string empty = Write("empty.txt", "");
  const std::string folder = PathOf("folder");
  std::filesystem::create_directory(folder);

  EXPECT_STREQ(CQbFile::GetFileContent(first.c_str()), "first\ncontent");
  // Failed reads of a missing file, a null path or a folder return the text of the last successful
  // read.
  EXPECT_STREQ(CQbFile::GetFileContent(PathOf("missing.txt").c_str()), "first\ncontent");
  EXPECT_STREQ(CQbFile::GetFileContent(nullptr), "first\ncontent");
  EXPECT_STREQ(CQbFile::GetFileContent(folder.c_str()), "first\ncontent");
  // The content is handed back as a C string, so the embedded NUL cuts "ab\0cd" to "ab".
  EXPECT_STREQ(CQbFile::GetFileContent(withNul.c_str()), "ab");
  // A successful read of an empty file does replace the kept text.
  EXPECT_STREQ(CQbFile::GetFileContent(empty.c_str()), "");
}

TEST_F(QbFileTest, IsFileInPathSearchesEveryElement) {
  const std::string folder = temp_.path().string();
  // Written with the default 0644 mode, so the tool is found although it is not executable.
  Write("tool", "#!/bin/sh\n");
  const struct {
    const char* name;
    std::optional<std::string> path;
    bool found;
  } cases[] = {
      {"one folder, no separator", folder, true},
      {"one folder with trailing separator", folder + "/", true},
      {"empty elements skipped", "::" + folder + "::", true},
      {"found after missing folders", "/missing:/also/missing:" + folder, true},
      {"not in any folder", "/missing:/also/missing", false},
      {"empty PATH", std::string(), false},
      {"PATH not set", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets PATH for the case; std::nullopt covers the case where PATH is not set.
    const ScopedEnv path("PATH", c.path);
    EXPECT_EQ(CQbFile::IsFileInPath("tool"), c.found);
  }
  const ScopedEnv path("PATH", folder);
  // Names that are absent, empty or null give false even with a PATH that holds the folder.
  EXPECT_FALSE(CQbFile::IsFileInPath("missing"));
  EXPECT_FALSE(CQbFile::IsFileInPath(""));
  EXPECT_FALSE(CQbFile::IsFileInPath(nullptr));
}
