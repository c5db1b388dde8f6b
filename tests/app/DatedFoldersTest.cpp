// Transfers into folders by date: where each picture lands, what counts as already there,
// what a blocked dated folder does, and Erase's count across dated folders.
#include "CameraSession.h"
#include "Subfolders.h"

#include "ScopedEnv.h"
#include "SimulatedBus.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Two hours east of UTC, no summer time: 22:00 UTC is already the next day here.
constexpr const char* kZone = "XYZ-2";
// The same value is written out literally as a time in AddPictures' camera description, so the two
// must change together.
constexpr std::int64_t kDec16Noon = 1797415200;      // 2026-12-16 12:00 local
// With kZone's two-hour offset this is 22:30 UTC on the 16th, so a folder named by the UTC day
// would put this picture with the noon one of the 16th.
constexpr std::int64_t kDec17HalfPast = 1797460200;  // 2026-12-17 00:30 local (16th in UTC)
// This and kJan1First are one second apart and cross both a day and a year, so kYearDay and
// kYearMonth must change both their outer and inner folder between them.
constexpr std::int64_t kDec31Last = 1798754399;      // 2026-12-31 23:59:59 local
constexpr std::int64_t kJan1First = 1798754400;      // 2027-01-01 00:00:00 local

/// Every regular file below `folder`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
  // Sorted because recursive_directory_iterator gives no order; a space sorts before a dot, so
  // "IMG_0001 (2).JPG" comes before "IMG_0001.JPG" in the expected lists.
  std::sort(files.begin(), files.end());
  return files;
}

// The members are built in declaration order, so TZ and XDG_STATE_HOME are already set when the
// session is constructed.
class DatedFoldersTest : public ::testing::Test {
protected:
  // tzset makes the C library read TZ again; without it, local times could still follow the zone
  // of an earlier test.
  void SetUp() override { ::tzset(); }
  void TearDown() override {
    session.Disconnect();
    // Dropping the zone here rather than at destruction lets the tzset after it put the process
    // back in its own zone before the next test.
    zone.reset();
    ::tzset();
  }

  /// A camera with the pictures: A and C share a name but not a day, B is past midnight
  /// locally but not in UTC, C and D are the last and first second of a year.
  void AddPictures() {
    // The fifth time is 60 seconds after kJan1First, so IMG_0003 shares the folder of 1 January
    // with the picture before it.
    bus.AddCamera("cam", R"({"volumes": [{"items": [
        {"path": "DCIM/100CANON/IMG_0001.JPG", "time": 1797415200},
        {"path": "DCIM/100CANON/IMG_0002.JPG", "time": 1797460200},
        {"path": "DCIM/101CANON/IMG_0001.JPG", "time": 1798754399},
        {"path": "DCIM/101CANON/IMG_0002.JPG", "time": 1798754400},
        {"path": "DCIM/101CANON/IMG_0003.JPG", "time": 1798754460}]}]})");
    // Sizes grow by 100 bytes per picture, so the 3100 expected in the Erase test identifies
    // IMG_0002 of 100CANON.
    bus.AddFile("cam", "DCIM/100CANON/IMG_0001.JPG", PictureBytes(3000, 1));
    bus.AddFile("cam", "DCIM/100CANON/IMG_0002.JPG", PictureBytes(3100, 2));
    bus.AddFile("cam", "DCIM/101CANON/IMG_0001.JPG", PictureBytes(3200, 3));
    bus.AddFile("cam", "DCIM/101CANON/IMG_0002.JPG", PictureBytes(3300, 4));
    bus.AddFile("cam", "DCIM/101CANON/IMG_0003.JPG", PictureBytes(3400, 5));
  }

  // ASSERT_TRUE in a helper returns only from the helper, so a failed connection is reported but
  // the calling test goes on.
  void ConnectAndAim(Subfolders layout) {
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.SetImageDirectory(pictures.folder().c_str()));
    session.SetSubfolders(layout);
  }

  bool Transfer() {
    // The Erase test passes true, true, false to erase after transferring; here the second flag
    // stays false, so nothing is erased.
    return session.ProcessImages(images, freeKB, totalKB, true, false, false, nullptr);
  }

  std::optional<ScopedEnv> zone{std::in_place, "TZ", kZone};
  TempDir state;
  // Each fixture gets its own state folder, so no import record carries over from another test,
  // and one test can delete it at state/pixferry/imports.db.
  ScopedEnv stateHome{"XDG_STATE_HOME", state.path().string()};
  SimulatedBus bus;
  TempDir pictures;
  CCameraSession session;
  int images = 0;
  int freeKB = 0;
  int totalKB = 0;
};

TEST(DatedSubfolder, NamesTheLocalDayMonthAndYearOnlyInDigits) {
  const ScopedEnv zone("TZ", kZone);
  ::tzset();
  EXPECT_EQ(DatedSubfolder(Subfolders::kYearDay, kDec17HalfPast), "2026/2026-12-17/");
  EXPECT_EQ(DatedSubfolder(Subfolders::kDay, kDec31Last), "2026-12-31/");
  EXPECT_EQ(DatedSubfolder(Subfolders::kYearMonth, kJan1First), "2027/01/");
  EXPECT_EQ(DatedSubfolder(Subfolders::kNone, kJan1First), "");
  EXPECT_EQ(DatedSubfolder(Subfolders::kDay, 0), "") << "a time the camera does not know";
  // Years of other lengths keep at least four digits, as a clock set wrong may give them.
  EXPECT_EQ(DatedSubfolder(Subfolders::kYearDay, -59011588800LL), "0099/0099-12-30/");
  // A five-digit year is written in full, not cut to four digits.
  EXPECT_EQ(DatedSubfolder(Subfolders::kYearMonth, 253402344000LL), "10000/01/");
  // Each name must come back unchanged from SubfoldersNamed and then SubfoldersName.
  for (const char* name : {"none", "year/day", "day", "year/month"})
    EXPECT_STREQ(SubfoldersName(*SubfoldersNamed(name)), name);
  // Names match exactly: a different case or a path-like text gives an empty result, not a layout.
  EXPECT_FALSE(SubfoldersNamed("Day"));
  EXPECT_FALSE(SubfoldersNamed("../etc"));
}

TEST(DatedSubfolder, TheTimesSaidToShareADayShareItsFolderAcrossSummerTimeChanges) {
  // Held in an optional so the zone can be dropped before the final tzset.
  std::optional<ScopedEnv> zone(std::in_place, "TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  ::tzset();
  // Three days around each change of 2026 (29 March, 25 October), every seven minutes.
  for (const std::int64_t around : {1774742400LL, 1792886400LL}) {
    // Seven minutes does not divide an hour, so the samples fall at changing minutes around each
    // change, including the 23- and 25-hour days.
    for (std::int64_t time = around - 86400; time < around + 2 * 86400; time += 7 * 60) {
      // DatedSubfolder fills sameDay with the half-open range [from, to) of times that share the
      // folder it returns.
      SameDay sameDay;
      const std::string folder = DatedSubfolder(Subfolders::kDay, time, &sameDay);
      ASSERT_TRUE(sameDay.Holds(time));
      ASSERT_EQ(DatedSubfolder(Subfolders::kDay, sameDay.from), folder) << time;
      // to is the first time outside the range, so to - 1 is its last second; both ends must name
      // the same folder as the sampled time.
      ASSERT_EQ(DatedSubfolder(Subfolders::kDay, sameDay.to - 1), folder) << time;
    }
  }
  // Reset before tzset so the process returns to its own zone.
  zone.reset();
  ::tzset();
}

TEST_F(DatedFoldersTest, EachPictureGoesIntoTheFolderOfItsLocalDayAndIsFoundThereAgain) {
  struct Case {
    Subfolders layout;
    std::vector<std::string> files;
    int folders;
    int renamed;
  };
  // kYearDay and kDay need four folders (16, 17, 31 December and 1 January), kYearMonth only two
  // months, and kNone none; renamed counts the name clashes that remain in each layout.
  const Case cases[] = {
      {Subfolders::kYearDay,
       {"2026/2026-12-16/IMG_0001.JPG", "2026/2026-12-17/IMG_0002.JPG",
        "2026/2026-12-31/IMG_0001.JPG", "2027/2027-01-01/IMG_0002.JPG",
        "2027/2027-01-01/IMG_0003.JPG"},
       4,
       0},
      {Subfolders::kDay,
       {"2026-12-16/IMG_0001.JPG", "2026-12-17/IMG_0002.JPG", "2026-12-31/IMG_0001.JPG",
        "2027-01-01/IMG_0002.JPG", "2027-01-01/IMG_0003.JPG"},
       4,
       0},
      // One month holds both IMG_0001.JPG: the second one gets a "(n)" name.
      {Subfolders::kYearMonth,
       {"2026/12/IMG_0001 (2).JPG", "2026/12/IMG_0001.JPG", "2026/12/IMG_0002.JPG",
        "2027/01/IMG_0002.JPG", "2027/01/IMG_0003.JPG"},
       2,
       1},
      {Subfolders::kNone,
       {"IMG_0001 (2).JPG", "IMG_0001.JPG", "IMG_0002 (2).JPG", "IMG_0002.JPG", "IMG_0003.JPG"},
       0,
       2},
  };
  // One camera serves all cases; each case gets its own empty folder.
  AddPictures();
  for (const Case& c : cases) {
    SCOPED_TRACE(SubfoldersName(c.layout));
    TempDir folder;
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.SetImageDirectory(folder.folder().c_str()));
    session.SetSubfolders(c.layout);
    ASSERT_TRUE(Transfer());
    // Copied by value because the results are read again after the later transfers.
    const TransferResults first = session.GetTransferResults();
    EXPECT_EQ(first.copied, 5);
    EXPECT_EQ(first.renamed, c.renamed) << "a picture of another day is no clash";
    EXPECT_EQ(first.datedFolders, c.folders);
    EXPECT_EQ(FilesBelow(folder.path()), c.files);
    if (c.layout == Subfolders::kYearDay) {
      EXPECT_EQ(TransferMessage(first, folder.folder()),
                "The images are transferred to the folder '" + folder.folder() +
                    "'.\n5 images were copied into 4 folders by date.");
    }

    ASSERT_TRUE(Transfer());
    // The second run of the same session finds all five where the first put them.
    EXPECT_EQ(session.GetTransferResults().copied, 0);
    EXPECT_EQ(session.GetTransferResults().alreadyThere, 5);

    // Without the record, each is still found by name, second and size in its own folder.
    fs::remove(state / "pixferry" / "imports.db");
    // A new session, so nothing the first session holds in memory can help it.
    CCameraSession fresh;
    ASSERT_TRUE(fresh.Connect());
    ASSERT_TRUE(fresh.SetImageDirectory(folder.folder().c_str()));
    fresh.SetSubfolders(c.layout);
    ASSERT_TRUE(fresh.ProcessImages(images, freeKB, totalKB, true, false, false, nullptr));
    EXPECT_EQ(fresh.GetTransferResults().alreadyThere, 5);
    fresh.Disconnect();
    // Both are disconnected so the next case's Connect starts from a closed session.
    session.Disconnect();
  }
}

TEST_F(DatedFoldersTest, CopiesInTheChosenFolderAreNotInTheirDatedFolders) {
  AddPictures();
  ConnectAndAim(Subfolders::kNone);
  ASSERT_TRUE(Transfer());
  ASSERT_EQ(session.GetTransferResults().copied, 5);

  // Switching to kDay makes each picture be looked for in its dated folder, where none of the five
  // top-level copies is.
  session.SetSubfolders(Subfolders::kDay);
  FolderCheck check;
  ASSERT_TRUE(session.CheckFolder(pictures.folder(), check, CopyCheck::kReadBack));
  EXPECT_EQ(check.notInFolder, 5);
  ASSERT_TRUE(Transfer());
  // All five are copied again, now into their dated folders.
  EXPECT_EQ(session.GetTransferResults().copied, 5);
  EXPECT_EQ(session.GetTransferResults().alreadyThere, 0);
}

TEST_F(DatedFoldersTest, EraseCountsEachPictureAgainstItsOwnDatedFolder) {
  AddPictures();
  ConnectAndAim(Subfolders::kYearDay);
  ASSERT_TRUE(Transfer());
  ASSERT_EQ(session.GetTransferResults().copied, 5);

  FolderCheck check;
  ASSERT_TRUE(session.CheckFolder(pictures.folder(), check, CopyCheck::kReadBack));
  // After a kYearDay transfer, every picture is checked in its own dated folder and all five are
  // found.
  EXPECT_EQ(check.pictures, 5);
  EXPECT_EQ(check.notInFolder, 0);
  EXPECT_EQ(check.bytesNotInFolder, 0u);
  EXPECT_GT(check.freeBytes, 0u);

  // One moved to another day's folder, one changed in place with its size and time kept:
  // neither is safely there.
  fs::rename(pictures / "2026/2026-12-17/IMG_0002.JPG", pictures / "2026/2026-12-16/IMG_0002.JPG");
  const fs::path changed = pictures / "2027/2027-01-01/IMG_0003.JPG";
  struct stat kept {};
  // The times are read before the change so they can be put back afterwards.
  ASSERT_EQ(::stat(changed.c_str(), &kept), 0);
  {
    std::fstream file(changed, std::ios::in | std::ios::out | std::ios::binary);
    // Offset 100 lies inside the 3400-byte file, so the byte is replaced and the size stays the
    // same.
    file.seekp(100);
    file.put('\x5A');
  }
  // utimensat takes the access time and then the modification time; putting both back leaves only
  // the read-back of the content to tell the change.
  const timespec times[2] = {kept.st_atim, kept.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
  ASSERT_TRUE(session.CheckFolder(pictures.folder(), check, CopyCheck::kReadBack));
  EXPECT_EQ(check.notInFolder, 2);
  // 3100 is the size of the moved IMG_0002; the changed copy still exists and adds nothing to this
  // count.
  EXPECT_EQ(check.bytesNotInFolder, 3100u) << "only the missing one needs copying";

  // Erase after a transfer deletes only what is verified in its dated folder.
  ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, true, false, nullptr));
  EXPECT_EQ(session.GetEraseResults().erased, 4);
  // Erased and kept together cover all five pictures on the card.
  EXPECT_EQ(session.GetEraseResults().kept, 1) << "the changed copy";
}

TEST_F(DatedFoldersTest, ADatedFolderTakenByAFileOrALinkFailsItsPicturesAndTheOthersGo) {
  AddPictures();
  TempDir outside;
  // A regular file takes the name of the 16th's folder.
  pictures.write("2026-12-16", "not a folder");
  // A link to a folder outside takes the name of the 31st's folder.
  fs::create_directory_symlink(outside.path(), pictures / "2026-12-31");
  // With umask 027, new folders get 0777 & ~027 = 0750.
  const mode_t old = ::umask(027);
  ConnectAndAim(Subfolders::kDay);
  ASSERT_TRUE(Transfer());
  ::umask(old);

  const TransferResults& results = session.GetTransferResults();
  // Five pictures minus the two whose folders are taken leaves three.
  EXPECT_EQ(results.copied, 3);
  // Failures are counted per reason, indexed by the enum's value.
  EXPECT_EQ(results.failures[static_cast<int>(TransferFailure::kDatedFolderTaken)], 2);
  EXPECT_EQ(ReadFile(pictures / "2026-12-16"), "not a folder");
  EXPECT_TRUE(FilesIn(outside.path()).empty()) << "nothing written through the link";
  // The link does not appear: the iterator does not follow links, and a link to a folder is not a
  // regular file.
  EXPECT_EQ(FilesBelow(pictures.path()),
            (std::vector<std::string>{"2026-12-16", "2026-12-17/IMG_0002.JPG",
                                      "2027-01-01/IMG_0002.JPG", "2027-01-01/IMG_0003.JPG"}));
  EXPECT_EQ(fs::status(pictures / "2026-12-17").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec)
      << "made with the user's umask";
  // The message counts the two folders actually used, those of 17 December and 1 January.
  EXPECT_EQ(TransferMessage(results, "F/"),
            "3 images were copied into 2 folders by date in the folder 'F/'.\n"
            "2 images could not be copied, because a file or link has the name of its folder by "
            "date.");
}

}  // namespace
