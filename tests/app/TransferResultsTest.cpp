#include "TransferResults.h"

#include <gtest/gtest.h>

namespace {

TEST(TransferMessage, CountsEachOutcomeAndNamesTheMostCommonReason) {
  struct Case {
    const char* what;
    TransferResults results;
    const char* text;
    bool warning;
  };
  const auto failing = [](std::initializer_list<std::pair<TransferFailure, int>> failures) {
    TransferResults results;
    for (const auto& [reason, count] : failures)
      for (int i = 0; i < count; ++i) results.Fail(reason);
    return results;
  };
  TransferResults mixed = failing({{TransferFailure::kCameraGone, 1},
                                   {TransferFailure::kDiskFull, 3},
                                   {TransferFailure::kPathTooLong, 2}});
  mixed.copied = 5;
  mixed.renamed = 2;
  mixed.notTurned = 1;
  mixed.alreadyThere = 1;
  TransferResults tie =
      failing({{TransferFailure::kFolderNotWritable, 1}, {TransferFailure::kCameraGone, 1}});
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
      {"mixed", mixed,
       "The images are transferred to the folder 'F/'.\n5 images were copied, 2 of them under a "
       "new name because the folder held another file of that name.\n1 of them could not be "
       "turned upright.\n1 image was already in the folder and not copied again.\n6 images could "
       "not be copied, most often because the disk is full.",
       true},
      {"stopped before the first copy",
       {.stopped = true},
       "The transfer was stopped. The images copied so far stay in the folder 'F/'.\nNo images "
       "were copied.",
       false},
      {"nothing copied, a tie", tie,
       "No images were transferred to the folder 'F/'.\n2 images could not be copied, most often "
       "because the camera was disconnected.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TransferMessage(c.results, "F/"), c.text);
    EXPECT_EQ(TransferNeedsWarning(c.results), c.warning);
  }
}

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

TEST(EraseMessage, SaysHowManyWereAndWereNotErased) {
  EXPECT_EQ(EraseMessage({.erased = 1}), "1 image was erased from the camera.");
  EXPECT_EQ(EraseMessage({.erased = 3, .notErased = 2}),
            "3 images were erased from the camera.\n2 images were not erased.");
}

}  // namespace
