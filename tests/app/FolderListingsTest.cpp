// The folders' listings kept from one walk to the next: kept while a folder is unchanged,
// and every entry added, removed or renamed since, or a file changed in place, still seen.
#include "FolderIndex.h"
#include "FolderListings.h"
#include "TaskThread.h"

#include "TempDir.h"
#include "fileio/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

fileio::UniqueFd OpenFolder(const fs::path& folder) {
  // The UniqueFd holds the descriptor; when built inside a call's argument it lives until that
  // full expression ends.
  return fileio::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::vector<std::string> NamesOf(const CFolderListings::Listing& listing) {
  std::vector<std::string> names;
  for (const CFolderListings::Entry& entry : listing) names.push_back(entry.name);
  return names;
}

/// Waits until the clock the file system stamps with has passed the folder's last change,
/// so that a listing taken now can be kept.
void WaitPastLastChange(const fs::path& folder) {
  struct stat info {};
  // The folder's change time is the mark that the clock must pass.
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  for (int i = 0; i < 500; ++i) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Strictly later: a change within the same tick would get the same change time, so a listing
    // taken then could miss it.
    if (now.tv_sec > info.st_ctim.tv_sec ||
        (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec))
      return;
    // 500 tries of 2 ms give up after about a second, and then return without failing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(FolderListingsTest, AListingIsKeptWhileItsFolderIsUnchangedAndEveryChangeOfItsEntriesIsSeen) {
  struct Case {
    const char* change;
    std::function<void(const TempDir&)> make;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"a file added",
       [](const TempDir& d) { d.write("IMG_0003.JPG", "c"); },
       {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}},
      {"a file removed",
       [](const TempDir& d) { fs::remove(d / "IMG_0001.JPG"); },
       {"IMG_0002.JPG"}},
      {"a file renamed",
       [](const TempDir& d) { fs::rename(d / "IMG_0002.JPG", d / "IMG_0002 (2).JPG"); },
       {"IMG_0001.JPG", "IMG_0002 (2).JPG"}},
      {"a folder made",
       [](const TempDir& d) { fs::create_directory(d / "2026"); },
       {"2026", "IMG_0001.JPG", "IMG_0002.JPG"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.change);
    TempDir folder;
    // Written out of name order; the listing comes back sorted.
    folder.write("IMG_0002.JPG", "b");
    folder.write("IMG_0001.JPG", "a");
    WaitPastLastChange(folder.path());
    CFolderListings listings;
    const auto first = CFolderListings::Of(&listings, OpenFolder(folder.path()).Get());
    ASSERT_TRUE(first);
    EXPECT_EQ(NamesOf(*first), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
    // The same folder is opened again through a new descriptor.
    const auto again = CFolderListings::Of(&listings, OpenFolder(folder.path()).Get());
    // Elsewhere every call lists, which the rest of the test also passes.
    if (CFolderListings::KeepsNanoseconds(OpenFolder(folder.path()).Get())) {
      EXPECT_EQ(again.get(), first.get()) << "not kept";
    }

    test.make(folder);
    // Each change alters the folder's entries, so the listing is taken anew.
    const auto changed = CFolderListings::Of(&listings, OpenFolder(folder.path()).Get());
    EXPECT_EQ(NamesOf(*changed), test.names);
  }
}

TEST(FolderListingsTest, AFileChangedInPlaceIsToldByItsSizeAndTimeThoughItsFolderIsUnchanged) {
  TempDir folder;
  const fs::path file = folder.write("IMG_0001.JPG", "0123456789");
  // The access and modification times are set to one whole second, the one later passed to
  // TakeSamePicture.
  const struct timespec taken[2] = {{1797415200, 0}, {1797415200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), taken, 0), 0);
  WaitPastLastChange(folder.path());
  CFolderListings listings;
  CTaskThread reader;
  {
    // The index lives in its own scope, so it is gone before the file is changed.
    CFolderIndex index(folder.folder(), reader, CFolderIndex::Leftovers::kKeep, &listings);
    // Found by name, second and size 10.
    EXPECT_EQ(index.TakeSamePicture("IMG_0001.JPG", 1797415200, 10), "IMG_0001.JPG");
  }
  struct stat before {};
  ASSERT_EQ(::stat(folder.path().c_str(), &before), 0);
  {
    // Written over, longer, and given the same time back: the folder's entries stay.
    const fileio::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    // Twenty bytes over a ten-byte file: the file grows, but no entry of the folder changes.
    ASSERT_EQ(::pwrite(fd.Get(), "abcdefghijklmnopqrst", 20, 0), 20);
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), taken, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(folder.path().c_str(), &after), 0);
  // The folder's change time is unchanged, so its kept listing may still be used; only the file's
  // size tells the change.
  ASSERT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  ASSERT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);

  CFolderIndex index(folder.folder(), reader, CFolderIndex::Leftovers::kKeep, &listings);
  // Size 10 no longer matches the file, so no picture is found.
  EXPECT_EQ(index.TakeSamePicture("IMG_0001.JPG", 1797415200, 10), std::nullopt);
  // The new size of 20 matches, with the time unchanged.
  EXPECT_EQ(index.TakeSamePicture("IMG_0001.JPG", 1797415200, 20), "IMG_0001.JPG");
}

}  // namespace
