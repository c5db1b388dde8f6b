/*
 * Checks the texts built from TransferResults: the full message, its headline and short counts,
 * the wording of kinds, the share already in the folder and the erase message. Each case builds
 * its results with designated initializers or with Fail, Copied and AlreadyThere, then compares
 * whole strings, with 'F/' as the folder.
 */
#include "TransferResults.h"

#include <gtest/gtest.h>

namespace {

// The usual first sentence appears when something was copied or already there, nothing failed and
// the transfer was not stopped; otherwise the first line carries the copy count and the folder.
TEST(TransferMessage, TheUsualFirstSentenceOnlyForACompleteTransferThenTheCounts) {
  struct Case {
    const char* what;
    TransferResults results;
    const char* text;
    bool warning;
  };
  // Calls Fail once per counted failure, so {kDiskFull, 3} adds three disk-full failures.
  const auto failing = [](std::initializer_list<std::pair<TransferFailure, int>> failures) {
    TransferResults results;
    for (const auto& [reason, count] : failures)
      for (int i = 0; i < count; ++i) results.Fail(reason);
    return results;
  };
  // Six failures, three of them disk full, so the message names the disk as the most frequent
  // cause.
  TransferResults mixed = failing({{TransferFailure::kCameraGone, 1},
                                   {TransferFailure::kDiskFull, 3},
                                   {TransferFailure::kPathTooLong, 2}});
  mixed.copied = 5;
  mixed.renamed = 2;
  mixed.notTurned = 1;
  mixed.alreadyThere = 1;
  // One failure each; in this tie the message names the disconnected camera.
  TransferResults tie =
      failing({{TransferFailure::kFolderNotWritable, 1}, {TransferFailure::kCameraGone, 1}});
  TransferResults stoppedAfterTwo = {.copied = 2, .renamed = 1, .alreadyThere = 1};
  stoppedAfterTwo.stopped = true;
  // Warnings come with any failure, with an image not turned upright and with a transfer that
  // copied nothing without being stopped; the stopped cases, renames and images already there
  // raise none here.
  const Case cases[] = {
      {"all copied",
       {.copied = 1},
       "The images are transferred to the folder 'F/'.\n1 image was copied.",
       false},
      {"all there",
       {.alreadyThere = 40},
       "The images are transferred to the folder 'F/'.\n40 images were already in the folder and "
       "not copied again.",
       false},
      {"copied, renamed, one not turned",
       {.copied = 3, .renamed = 1, .notTurned = 1},
       "The images are transferred to the folder 'F/'.\n3 images were copied, 1 of them under a "
       "new name because the folder held another file of that name.\n1 of them could not be "
       "turned upright.",
       true},
      {"some failed", mixed,
       "5 images were copied to the folder 'F/', 2 of them under a new name because the folder "
       "held another file of that name.\n1 of them could not be turned upright.\n1 image was "
       "already in the folder and not copied again.\n6 images could not be copied, most often "
       "because the disk is full.",
       true},
      {"stopped before the first copy",
       {.stopped = true},
       "No images were copied to the folder 'F/' before the transfer was stopped.",
       false},
      {"stopped after two", stoppedAfterTwo,
       "2 images were copied to the folder 'F/' before the transfer was stopped, 1 of them under "
       "a new name because the folder held another file of that name.\n1 image was already in "
       "the folder and not copied again.",
       false},
      {"nothing copied, a tie", tie,
       "No images were copied to the folder 'F/'.\n2 images could not be copied, most often "
       "because the camera was disconnected.",
       true},
      {"the camera held nothing to copy", {}, "No images were copied to the folder 'F/'.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TransferMessage(c.results, "F/"), c.text);
    EXPECT_EQ(TransferNeedsWarning(c.results), c.warning);
  }
}

// With byDate the counts also name how many dated folders the copies went into, and the rename and
// already-there lines speak of folders by date.
TEST(TransferMessage, ByDateSaysHowManyDatedFoldersTheCopiesWentInto) {
  TransferResults stopped{.copied = 2,
                          .renamed = 1,
                          .alreadyThere = 1,
                          .stopped = true,
                          .byDate = true,
                          .datedFolders = 2};
  TransferResults failed{.copied = 1, .byDate = true, .datedFolders = 1};
  // The failure is counted as a video, so the message says '1 video'.
  failed.Fail(TransferFailure::kDatedFolderTaken, ItemKind::kVideo);
  const struct {
    const char* what;
    TransferResults results;
    const char* text;
  } cases[] = {
      {"all copied",
       {.copied = 12, .byDate = true, .datedFolders = 3},
       "The images are transferred to the folder 'F/'.\n12 images were copied into 3 folders by "
       "date."},
      {"with videos, into one",
       {.copied = 3, .byDate = true, .datedFolders = 1, .copiedKinds = {.videos = 1}},
       "The images are transferred to the folder 'F/'.\n2 images and 1 video were copied into 1 "
       "folder by date."},
      {"stopped", stopped,
       "2 images were copied into 2 folders by date in the folder 'F/' before the transfer was "
       "stopped, 1 of them under a new name because their folder by date held another file of "
       "that name.\n1 image was already in its folder by date and not copied again."},
      {"a folder taken", failed,
       "1 image was copied into 1 folder by date in the folder 'F/'.\n1 video could not be "
       "copied, because a file or link has the name of its folder by date."},
      {"all there",
       {.alreadyThere = 4, .byDate = true},
       "The images are transferred to the folder 'F/'.\n4 images were already in their folders "
       "by date and not copied again."},
      {"nothing", {.byDate = true}, "No images were copied to the folder 'F/'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TransferMessage(c.results, "F/"), c.text);
  }
}

// count is the total and images are what is left after videos and side files: 14 with 2 videos
// gives 12 images, 6 with 1 video and 2 side files gives 3. Parts of zero are left out, but a
// total of zero reads '0 images'.
TEST(KindsText, NamesImagesVideosAndSideFilesEachAgreeingWithItsNumber) {
  const struct {
    int count;
    KindShare kinds;
    const char* text;
  } cases[] = {
      {14, {.videos = 2}, "12 images and 2 videos"},
      {1, {}, "1 image"},
      {0, {}, "0 images"},
      {1, {.videos = 1}, "1 video"},
      {2, {.sideFiles = 2}, "2 side files"},
      {6, {.videos = 1, .sideFiles = 2}, "3 images, 1 video and 2 side files"},
      {3, {.videos = 1, .sideFiles = 1}, "1 image, 1 video and 1 side file"},
  };
  for (const auto& c : cases) EXPECT_EQ(KindsText(c.count, c.kinds), c.text);
  TransferResults videos{.copied = 14, .copiedKinds = {.videos = 2}};
  EXPECT_EQ(TransferMessage(videos, "F/"),
            "The images are transferred to the folder 'F/'.\n12 images and 2 videos were copied.");
}

// The headline is the message's first sentence; the counts are a short summary of it.
TEST(TransferMessage, TheNoticeIsTheFirstSentenceAndTheCountsInShort) {
  TransferResults partial{.copied = 3, .renamed = 1, .alreadyThere = 1};
  partial.Fail(TransferFailure::kDiskFull);
  partial.Fail(TransferFailure::kCameraGone);
  EXPECT_EQ(TransferHeadline(partial, "F/"),
            "3 images were copied to the folder 'F/', 1 of them under a new name because the "
            "folder held another file of that name.");
  // All failures add up to one 'not copied' figure; parts of zero are left out except the copied
  // count.
  EXPECT_EQ(TransferCounts(partial), "3 copied, 1 already in the folder, 2 not copied");
  EXPECT_EQ(TransferHeadline({.copied = 2}, "F/"),
            "The images are transferred to the folder 'F/'.");
  EXPECT_EQ(TransferCounts({.copied = 2}), "2 copied");
  EXPECT_EQ(TransferCounts({.alreadyThere = 4}), "0 copied, 4 already in the folder");
}

TEST(TransferResults, TheShareInTheFolderCountsPicturesAndMoviesNotTheirSideFiles) {
  // The camera's count (4) holds the picture, the movie and two more pictures, not the
  // side files that went with them.
  TransferResults results;
  results.Copied(ItemKind::kImage);
  results.Copied(ItemKind::kSideFile);
  results.AlreadyThere(ItemKind::kVideo);
  results.AlreadyThere(ItemKind::kSideFile);
  results.Fail(TransferFailure::kCameraRead);
  // The copied image and the video already there make 2 of 4, or 50; side files and the failure
  // add nothing, and a camera count of 0 gives 0.
  EXPECT_EQ(results.PercentInFolder(4), 50);
  EXPECT_EQ(results.PercentInFolder(0), 0);
}

// The second line appears here only with images not erased, and each line agrees in number with
// its count.
TEST(EraseMessage, SaysHowManyWereAndWereNotErased) {
  EXPECT_EQ(EraseMessage({.erased = 1}), "1 image was erased from the camera.");
  EXPECT_EQ(EraseMessage({.erased = 3, .notErased = 2}),
            "3 images were erased from the camera.\n2 images were not erased.");
}

}  // namespace
