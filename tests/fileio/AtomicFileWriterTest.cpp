/*
 * Exercises AtomicFileWriter, which writes under a temporary name that starts with kPrefix and
 * puts the file under its real name only on Commit or CommitTogether. Each test creates a writer,
 * writes through its descriptor with WriteAll, commits, and then checks that the name holds either
 * the old content or the whole new one, with the expected mode and times. Crashes, taken names,
 * files renamed over the target, read-only targets, directories and full disks are covered, and
 * the folder ends with no temporary file, a crash's leftover being cleared by the next write into
 * the folder.
 */
#include "fileio/AtomicFileWriter.h"
#include "fileio/WriteAll.h"

#include "PrivateMountNamespace.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fileio::AtomicFileWriter;
using fileio::CommitMode;

// Temporary files start with this prefix, which the crash test uses to tell leftovers from real
// files.
constexpr char kPrefix[] = ".fileio-test-";

/// Writes `content` through a writer and commits it; the writer's errno on failure, else 0.
int WriteWhole(const std::string& path, CommitMode mode, const std::string& content,
               std::int64_t modifiedTime = 0) {
  AtomicFileWriter writer(kPrefix);
  if (!writer.Create(path, mode)) return writer.Error();
  // WriteAll reports through errno and not through the writer, so errno is returned as it stands.
  if (!fileio::WriteAll(writer.Descriptor(), content.data(), content.size())) return errno;
  return writer.Commit(modifiedTime) ? 0 : writer.Error();
}

mode_t NewFileMode() {
  // The umask can only be read by setting it, so it is set to 0 and put straight back; the result
  // is the mode a plain create with 0666 would get.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

struct ModeCase {
  const char* name;
  CommitMode mode;
  bool existing;  // a file of the name is there before
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class AtomicFileWriterModes : public ::testing::TestWithParam<ModeCase> {
protected:
  TempDir dir_;
};

// A crash midway must never leave a partial file under the name, and whatever it leaves is
// removed by the next write into the folder.
TEST_P(AtomicFileWriterModes, AWriterKilledMidwayLeavesNoPartialFileAndNoLeftoverForLong) {
  const ModeCase& c = GetParam();
  const std::string path = dir_.folder() + "IMG_0001.JPG";
  if (c.existing) dir_.write("IMG_0001.JPG", "the older picture");
  const pid_t child = fork();
  // The child writes 64 KiB and kills itself with SIGKILL, so neither a destructor nor Commit
  // runs; exit code 1 or 2 tells which step failed, and 3 means the kill did not land.
  if (child == 0) {
    AtomicFileWriter writer(kPrefix);
    if (!writer.Create(path, c.mode)) _exit(1);
    const std::string half(64 * 1024, 'x');
    if (!fileio::WriteAll(writer.Descriptor(), half.data(), half.size())) _exit(2);
    kill(getpid(), SIGKILL);
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // WEXITSTATUS is printed only to explain a child that exited instead of dying by a signal.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
  if (c.existing)
    EXPECT_EQ(ReadFile(dir_ / "IMG_0001.JPG"), "the older picture");
  else
    EXPECT_FALSE(fs::exists(dir_ / "IMG_0001.JPG"));
  // A leftover may remain right after the crash, but only under the writer's prefix.
  for (const std::string& name : FilesIn(dir_.path()))
    if (name != "IMG_0001.JPG") {
      EXPECT_EQ(name.rfind(kPrefix, 0), 0u) << name;
    }

  // The next write into the same folder clears the crashed writer's leftover, so only real files
  // remain.
  ASSERT_EQ(WriteWhole(dir_.folder() + "IMG_0002.JPG", c.mode, "whole"), 0);
  const std::vector<std::string> expected =
      c.existing ? std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}
                 : std::vector<std::string>{"IMG_0002.JPG"};
  EXPECT_EQ(FilesIn(dir_.path()), expected);
}

// The name generator turns each case's name into its test name suffix.
INSTANTIATE_TEST_SUITE_P(, AtomicFileWriterModes,
                         ::testing::Values(ModeCase{"NewName", CommitMode::kNewName, false},
                                           ModeCase{"ReplaceMissing", CommitMode::kReplace, false},
                                           ModeCase{"ReplaceExisting", CommitMode::kReplace, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicFileWriter, ANewNameNeverReplacesAFileAndCarriesTheGivenTime) {
  TempDir dir;
  dir.write("taken.jpg", "someone's");
  // kNewName refuses a taken name with EEXIST and leaves both the existing file and the folder
  // unchanged.
  EXPECT_EQ(WriteWhole(dir.folder() + "taken.jpg", CommitMode::kNewName, "new"), EEXIST);
  EXPECT_EQ(ReadFile(dir / "taken.jpg"), "someone's");
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"taken.jpg"});

  // The given time becomes the new file's modification time, and its mode is what the umask gives
  // a freshly created file.
  ASSERT_EQ(WriteWhole(dir.folder() + "free.jpg", CommitMode::kNewName, "new", 1300000000), 0);
  struct stat info {};
  ASSERT_EQ(stat((dir / "free.jpg").c_str(), &info), 0);
  EXPECT_EQ(ReadFile(dir / "free.jpg"), "new");
  EXPECT_EQ(info.st_mtim.tv_sec, 1300000000);
  EXPECT_EQ(info.st_mode & 07777, NewFileMode());
}

TEST(AtomicFileWriter, AReplacementKeepsPermissionsAndTimesButSparesWhatItMustNotReplace) {
  TempDir dir;
  const fs::path file = dir.write("in.jpg", "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  // The nanosecond parts are nonzero so the checks show both times are kept to the nanosecond.
  const timespec times[2] = {{1000000000, 500}, {1100000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Replacing with time 0 keeps the old file's mode and both of its times.
  ASSERT_EQ(WriteWhole(file, CommitMode::kReplace, "new"), 0);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(info.st_atim.tv_nsec, times[0].tv_nsec);
  EXPECT_EQ(info.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(info.st_mtim.tv_nsec, times[1].tv_nsec);

  ASSERT_EQ(WriteWhole(dir.folder() + "fresh.jpg", CommitMode::kReplace, "new"), 0);
  ASSERT_EQ(stat((dir / "fresh.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, NewFileMode());

  const fs::path readOnly = dir.write("ro.jpg", "kept");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  // A read-only target fails with EACCES even though its folder is writable, and a directory under
  // the name fails with EISDIR; neither is touched.
  EXPECT_EQ(WriteWhole(readOnly, CommitMode::kReplace, "new"), EACCES);
  EXPECT_EQ(ReadFile(readOnly), "kept");
  fs::create_directory(dir / "folder.jpg");
  EXPECT_EQ(WriteWhole(dir.folder() + "folder.jpg", CommitMode::kReplace, "new"), EISDIR);
  // No temporary file survives any of these failures.
  EXPECT_EQ(FilesIn(dir.path()),
            (std::vector<std::string>{"folder.jpg", "fresh.jpg", "in.jpg", "ro.jpg"}));
}

// A batch commits each file as its own commit would: a name taken meanwhile fails that file
// alone, and every other file is named whole with its time or the kept attributes.
TEST(AtomicFileWriter, FilesCommittedTogetherEndAsEachOwnCommitWould) {
  TempDir dir;
  dir.write("taken.jpg", "someone's");
  const fs::path replaced = dir.write("in.jpg", "old");
  ASSERT_EQ(chmod(replaced.c_str(), 0640), 0);
  const struct {
    const char* name;
    CommitMode mode;
    std::int64_t time;
    bool committed;
  } files[] = {{"a.jpg", CommitMode::kNewName, 1300000000, true},
               {"taken.jpg", CommitMode::kNewName, 0, false},
               {"b.jpg", CommitMode::kNewName, 1400000000, true},
               {"in.jpg", CommitMode::kReplace, 0, true}};
  std::vector<std::unique_ptr<AtomicFileWriter>> writers;
  std::vector<AtomicFileWriter::CommitRequest> requests;
  for (const auto& file : files) {
    writers.push_back(std::make_unique<AtomicFileWriter>(kPrefix));
    ASSERT_TRUE(writers.back()->Create(dir.folder() + file.name, file.mode)) << file.name;
    const std::string content = std::string("new ") + file.name;
    ASSERT_TRUE(fileio::WriteAll(writers.back()->Descriptor(), content.data(), content.size()));
    requests.push_back({writers.back().get(), file.time, !file.committed});
  }
  // One call commits all four writers; the taken name fails on its own while the others are named.
  AtomicFileWriter::CommitTogether(requests);

  for (std::size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(requests[i].committed, files[i].committed);
    const fs::path path = dir / files[i].name;
    EXPECT_EQ(ReadFile(path),
              files[i].committed ? std::string("new ") + files[i].name : "someone's");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    if (files[i].time != 0) {
      EXPECT_EQ(info.st_mtim.tv_sec, files[i].time);
    }
  }
  // The failing writer holds EEXIST, as a single kNewName commit would.
  EXPECT_EQ(writers[1]->Error(), EEXIST);
  struct stat info {};
  ASSERT_EQ(stat(replaced.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesIn(dir.path()),
            (std::vector<std::string>{"a.jpg", "b.jpg", "in.jpg", "taken.jpg"}));
}

// Another program renames its own file over the name while the replacement is written, or
// before the writer starts: its file stays, and nothing of the writer's is left.
TEST(AtomicFileWriter, ReplacesOnlyTheFileItWasGivenWhateverIsRenamedOverTheName) {
  TempDir dir;
  const fs::path file = dir.write("IMG.JPG", "copy");
  // The identity of the file as first seen; ReplaceOnly limits the writer to replacing that exact
  // file.
  const auto copy = fileio::FileIdentity::OfName(file.c_str());
  ASSERT_TRUE(copy);
  // Held open, as by a caller that read it, so its inode number is not given to another.
  const fileio::UniqueFd held(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // Another file lands under the name either before Create, which is then expected to fail, or
  // between writing and Commit, which must refuse; both rounds end with ESTALE and no file of the
  // writer's left.
  for (const bool beforeCreate : {false, true}) {
    SCOPED_TRACE(beforeCreate ? "renamed before Create" : "renamed before Commit");
    // A fresh other file is written each round, because the round's rename moves it over the name.
    const fs::path other = dir.write("other", "another program's");
    AtomicFileWriter writer(kPrefix);
    writer.ReplaceOnly(*copy);
    if (beforeCreate) fs::rename(other, file);
    if (writer.Create(file, CommitMode::kReplace)) {
      ASSERT_TRUE(fileio::WriteAll(writer.Descriptor(), "turned", 6));
      fs::rename(other, file);
      EXPECT_FALSE(writer.Commit());
    }
    EXPECT_EQ(writer.Error(), ESTALE);
    EXPECT_EQ(ReadFile(file), "another program's");
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"IMG.JPG"});
  }

  // Here the named file is the one identified, so the replacement goes through.
  const fs::path mine = dir.write("MINE.JPG", "copy");
  AtomicFileWriter writer(kPrefix);
  writer.ReplaceOnly(*fileio::FileIdentity::OfName(mine.c_str()));
  ASSERT_TRUE(writer.Create(mine, CommitMode::kReplace));
  ASSERT_TRUE(fileio::WriteAll(writer.Descriptor(), "turned", 6));
  EXPECT_TRUE(writer.Commit());
  EXPECT_EQ(ReadFile(mine), "turned");
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"IMG.JPG", "MINE.JPG"}));
}

// A file larger than the disk fails at once and leaves the room to other programs: a file
// system that claims room piece by piece (ext4) would otherwise stay full until the file goes.
TEST(AtomicFileWriter, AFileLargerThanTheDiskClaimsNoRoom) {
  TempDir dir;
  AtomicFileWriter writer(kPrefix);
  ASSERT_TRUE(writer.Create(dir.folder() + "HUGE.MOV", CommitMode::kNewName));
  struct statvfs before {};
  ASSERT_EQ(fstatvfs(writer.Descriptor(), &before), 0);
  // Room left to this user in bytes: available blocks times the fragment size.
  const std::uint64_t room = std::uint64_t{before.f_bavail} * before.f_frsize;
  // Asking for 1 GiB more than is free must fail at once with ENOSPC.
  EXPECT_FALSE(writer.Reserve(room + (std::uint64_t{1} << 30)));
  EXPECT_EQ(writer.Error(), ENOSPC);
  struct statvfs after {};
  ASSERT_EQ(fstatvfs(writer.Descriptor(), &after), 0);
  // Allows up to 1% of the free space to be taken meanwhile; a larger drop would mean the failed
  // reservation kept its blocks.
  EXPECT_GE(after.f_bavail, before.f_bavail - before.f_bavail / 100);
}

TEST(AtomicFileWriter, AFullDiskFailsCleanlyWhetherFoundByReservingOrByWriting) {
  TempDir dir;
  const std::string path = dir.folder() + "IMG_0001.JPG";
  // The tmpfs covers dir only inside the private mount namespace, and the lambda's return code
  // reports which step failed.
  const int result = InPrivateMountNamespace([&] {
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) return kNoPrivateMount;
    for (const CommitMode mode : {CommitMode::kNewName, CommitMode::kReplace}) {
      AtomicFileWriter writer(kPrefix);
      if (!writer.Create(path, mode)) return 1;
      // A 1 MiB reservation cannot fit in 64 KiB and must fail with ENOSPC; writing the same
      // amount must then fail with ENOSPC too, in both modes.
      if (writer.Reserve(1 << 20) || writer.Error() != ENOSPC) return 2;
      const std::string data(1 << 20, 'x');
      if (fileio::WriteAll(writer.Descriptor(), data.data(), data.size()) || errno != ENOSPC)
        return 3;
    }
    // The failed writers are gone, and so are their files.
    if (!FilesIn(dir.path()).empty()) return 4;
    // A small file still fits afterwards, so the failed writers gave their room back.
    return WriteWhole(path, CommitMode::kNewName, "fits") == 0 ? 0 : 5;
  });
  if (result == kNoPrivateMount) GTEST_SKIP() << "no private mount namespace or tmpfs here";
  EXPECT_EQ(result, 0) << "1: no temporary file, 2: reserving did not fail, 3: writing did not "
                          "fail, 4: files left, 5: a file that fits failed";
}

}  // namespace
