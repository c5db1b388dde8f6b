/*
 * Tests CQbDirList, which takes a snapshot of one folder's non-folder entries as full paths with
 * modification dates, sorts them and answers lookups by index. Each test builds a throwaway tree
 * in a TempDir and sets file times with utimensat so the date order is known. It then calls Open,
 * with or without a filter, and checks names, dates, the count and the folder name. Open walks the
 * folder twice and calls the filter in both passes; the second pass stores at most as many entries
 * as the first one counted. Sort reports progress through a callback, and the tests record it in
 * globals that they clear before checking.
 */
#include "Quillbox.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sets both the access time and the modification time to `seconds` past the epoch. An ASSERT
// inside a void helper only leaves this helper on failure, and the calling test keeps running.
void SetDate(const fs::path& file, long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::vector<std::string> Names(const CQbDirList& list) {
  std::vector<std::string> names;
  // Reads through operator[], so the names come back as the list stores them, as full paths with
  // the folder prefix.
  for (int i = 0; i < list.GetFileCount(); ++i) names.emplace_back(list[i]);
  return names;
}

std::vector<long> Dates(const CQbDirList& list) {
  std::vector<long> dates;
  for (int i = 0; i < list.GetFileCount(); ++i) dates.push_back(list.GetFileDate(i));
  return dates;
}

// Every percent value that Sort passes to RecordProgress, in call order; tests clear it before a
// Sort whose progress they check.
std::vector<int> g_progress;
void RecordProgress(int percent) { g_progress.push_back(percent); }

std::vector<std::string> g_seen;
// Records each path the filter is asked about, then keeps only names that end in ".jpg"; a path
// shorter than four bytes is refused before strcmp would read in front of it.
bool KeepJpegAndRecord(const char* path) {
  g_seen.emplace_back(path);
  const size_t length = std::strlen(path);
  return length >= 4 && std::strcmp(path + length - 4, ".jpg") == 0;
}

/// Keeps every entry in the counting pass but only a.jpg in the storing pass, or the other
/// way round, to show that the second pass decides and never overruns the first count.
int g_filterCalls = 0;
int g_entriesPerPass = 0;
bool g_keepAllFirst = true;
bool KeepDifferentlyPerPass(const char* path) {
  // The first g_entriesPerPass calls belong to the counting pass and later calls to the storing
  // pass; with 5 entries, calls 0 to 4 are the first pass and calls 5 to 9 the second.
  const bool firstPass = g_filterCalls++ < g_entriesPerPass;
  // keepAll holds in the first pass when g_keepAllFirst is set, and in the second pass when it is
  // not.
  const bool keepAll = firstPass == g_keepAllFirst;
  return keepAll || fs::path(path).filename() == "a.jpg";
}

}  // namespace

TEST(QbDirListOpen, ListsFullPathsAndDatesOfFilesOnly) {
  TempDir temp;
  SetDate(temp.write("b.jpg", "b"), 2000);
  SetDate(temp.write("a.jpg", "a"), 1000);
  // A folder named like a picture, and the file inside it, must stay out of the list: only entries
  // directly in the folder that are not folders are listed.
  fs::create_directories(temp / "sub.jpg");
  temp.write("sub.jpg/inner.jpg", "x");
  // A link whose target does not exist is not a folder, so it is still listed by its own name.
  fs::create_symlink(temp / "missing", temp / "dangling");

  CQbDirList list;
  const std::string folder = temp.path().string();  // without trailing separator
  ASSERT_TRUE(list.Open(folder.c_str(), nullptr));
  // Open adds the separator that the given text lacks.
  EXPECT_EQ(list.GetDirName(), folder + "/");
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{folder + "/a.jpg", folder + "/b.jpg", folder + "/dangling"}));
  EXPECT_EQ(list.GetFileDate(0), 1000);
  EXPECT_EQ(list.GetFileDate(1), 2000);
  // A snapshot: later changes are not seen.
  temp.write("c.jpg", "c");
  // The count stays 3 because c.jpg was created after Open.
  EXPECT_EQ(list.GetFileCount(), 3);
}

TEST(QbDirListOpen, FailuresLeaveTheListClosedWithCountZeroOrMinusOne) {
  TempDir temp;
  fs::create_directories(temp / "empty/sub");
  const std::string empty = (temp / "empty").string();
  const std::string missing = (temp / "missing").string();
  // Pads the folder text with 'x' to exactly 259 characters; with the separator Open adds, it
  // would be 260 long, so Open refuses it before touching the disk and leaves the folder name
  // empty.
  const std::string longest = temp.folder() + std::string(259 - temp.folder().size(), 'x');
  ASSERT_EQ(longest.size(), 259u);
  struct Case {
    const char* label;
    const char* folder;
    int count;
    std::string dirName;
  };
  // A missing folder still sets the folder name and leaves the count at -1, while an empty folder
  // gives 0; in both cases Open returns false.
  const Case cases[] = {
      {"no files", empty.c_str(), 0, empty + "/"},
      {"missing folder", missing.c_str(), -1, missing + "/"},
      {"259 without separator", longest.c_str(), 0, ""},
      {"empty text", "", 0, ""},
      {"null", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CQbDirList list;
    EXPECT_FALSE(list.Open(c.folder, nullptr));
    EXPECT_EQ(list.GetFileCount(), c.count);
    EXPECT_EQ(list.GetDirName(), c.dirName);
    // On a closed list Sort neither reorders nor calls the progress callback, and that is checked
    // through g_progress after the loop.
    list.Sort(CQbDirList::sortByName, RecordProgress);  // closed: nothing happens
    // An out-of-range index on an empty list gives empty text.
    EXPECT_STREQ(list[0], "");
    list.Close();
    EXPECT_EQ(list.GetFileCount(), 0);
    EXPECT_STREQ(list.GetDirName(), "");
  }
  EXPECT_TRUE(g_progress.empty());
}

TEST(QbDirListOpen, RefusesAnOpenListUntilClosed) {
  TempDir first, second;
  first.write("one.jpg", "1");
  second.write("two.jpg", "2");
  second.write("three.jpg", "3");
  CQbDirList list;
  ASSERT_TRUE(list.Open(first.folder().c_str(), nullptr));
  // A second Open on an open list fails and keeps the first folder's name and entries.
  EXPECT_FALSE(list.Open(second.folder().c_str(), nullptr));
  EXPECT_EQ(list.GetDirName(), first.folder());
  EXPECT_EQ(list.GetFileCount(), 1);
  list.Close();
  list.Close();  // harmless
  EXPECT_TRUE(list.Open(second.folder().c_str(), nullptr));
  EXPECT_EQ(list.GetFileCount(), 2);
}

TEST(QbDirListOpen, FilterSeesEveryEntryInBothPassesButFoldersAreNeverListed) {
  TempDir temp;
  temp.write("a.jpg", "a");
  temp.write("b.png", "b");
  fs::create_directories(temp / "folder.jpg");
  const std::string dir = temp.folder();
  g_seen.clear();
  CQbDirList list;
  ASSERT_TRUE(list.Open(dir.c_str(), KeepJpegAndRecord));
  EXPECT_EQ(Names(list), std::vector<std::string>{dir + "a.jpg"});
  // The filter also sees ".", ".." and the folder entry, each with the folder prefix, in the same
  // order in both passes. folder.jpg passes the filter but is still not stored, because it is a
  // folder.
  const std::vector<std::string> pass = {dir + ".", dir + "..", dir + "a.jpg", dir + "b.png",
                                         dir + "folder.jpg"};
  std::vector<std::string> both = pass;
  both.insert(both.end(), pass.begin(), pass.end());
  EXPECT_EQ(g_seen, both);
}

TEST(QbDirListOpen, StoringPassKeepsAtMostTheCountedEntries) {
  TempDir temp;
  temp.write("a.jpg", "a");
  temp.write("b.jpg", "b");
  temp.write("c.jpg", "c");
  g_entriesPerPass = 5;  // ".", "..", and three files
  // With keepAllFirst, 5 entries are counted and the second pass keeps only a.jpg. Without it, 1
  // entry is counted and the second pass would keep every entry, but it stops after the one slot,
  // which a.jpg fills.
  for (bool keepAllFirst : {true, false}) {
    SCOPED_TRACE(keepAllFirst ? "fewer in the second pass" : "more in the second pass");
    g_keepAllFirst = keepAllFirst;
    g_filterCalls = 0;
    CQbDirList list;
    ASSERT_TRUE(list.Open(temp.folder().c_str(), KeepDifferentlyPerPass));
    EXPECT_EQ(g_filterCalls, 2 * g_entriesPerPass);
    EXPECT_EQ(list.GetFileCount(), 1);
    EXPECT_EQ(fs::path(list[0]).filename(), "a.jpg");
  }
}

TEST(QbDirListOpen, PassesOverEntriesWhosePathDoesNotFit) {
  TempDir temp;
  temp.write("short.jpg", "s");
  // The name is sized so that folder plus name is exactly QB_MAX_PATH long; that entry is passed
  // over while Open still succeeds with short.jpg.
  const std::string longName(QB_MAX_PATH - temp.folder().size(), 'n');  // path of 260
  temp.write(longName, "l");
  CQbDirList list;
  ASSERT_TRUE(list.Open(temp.folder().c_str(), nullptr));
  EXPECT_EQ(Names(list), std::vector<std::string>{temp.folder() + "short.jpg"});
}

TEST(QbDirListSort, OrdersByNameBytewiseAndByDateNewestFirst) {
  TempDir temp;
  SetDate(temp.write("a.jpg", "a"), 3000);
  SetDate(temp.write("B.jpg", "B"), 1000);
  // A name whose first byte is 0xC3, above every ASCII letter, so byte order puts it last.
  SetDate(temp.write("\xC3\xA9.jpg", "e"), 4000);
  SetDate(temp.write("c.jpg", "c"), 2000);
  const std::string dir = temp.folder();
  CQbDirList list;
  ASSERT_TRUE(list.Open(dir.c_str(), nullptr));

  // Date order is newest first: 4000, 3000, 2000, 1000.
  list.Sort(CQbDirList::sortByDate, nullptr);
  EXPECT_EQ(Names(list), (std::vector<std::string>{dir + "\xC3\xA9.jpg", dir + "a.jpg",
                                                   dir + "c.jpg", dir + "B.jpg"}));
  EXPECT_EQ(Dates(list), (std::vector<long>{4000, 3000, 2000, 1000}));

  list.Sort(CQbDirList::sortByName, nullptr);
  // Byte order puts 'B' (0x42) before 'a' (0x61), and the 0xC3 name after both.
  EXPECT_EQ(Names(list), (std::vector<std::string>{dir + "B.jpg", dir + "a.jpg", dir + "c.jpg",
                                                   dir + "\xC3\xA9.jpg"}));
  EXPECT_EQ(Dates(list), (std::vector<long>{1000, 3000, 2000, 4000}));

  // An order value that names neither sort leaves the list as the name sort left it.
  list.Sort(static_cast<CQbDirList::ESort>(7), nullptr);
  EXPECT_EQ(Dates(list), (std::vector<long>{1000, 3000, 2000, 4000}));
}

TEST(QbDirListSort, ReportsProgressAtPassStartsAndOnceMoreAtTheEnd) {
  struct Case {
    const char* label;
    std::vector<long> dates;  // of files f0, f1, ... (listed in that order)
    CQbDirList::ESort order;
    std::vector<int> progress;
  };
  // The expected values follow one rule. Pass k of an n-entry list reports k*100/(n-1), and a pass
  // without swaps ends the sort with one more 100. For "five, one late": pass 1 reports 25 and
  // swaps 1 and 2, and pass 2 reports 50, finds order and adds 100. "Two swapped" runs its only
  // pass, reports 100 and has no extra report.
  const Case cases[] = {
      {"one entry", {5}, CQbDirList::sortByDate, {}},
      {"two swapped", {1, 2}, CQbDirList::sortByDate, {100}},
      {"two in order", {2, 1}, CQbDirList::sortByDate, {100, 100}},
      {"three in order", {3, 2, 1}, CQbDirList::sortByName, {50, 100}},
      {"three reversed", {1, 2, 3}, CQbDirList::sortByDate, {50, 100}},
      {"equal never swap", {1, 1, 1, 1}, CQbDirList::sortByDate, {33, 100}},
      {"five, one late", {5, 4, 3, 1, 2}, CQbDirList::sortByDate, {25, 50, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir temp;
    for (size_t i = 0; i < c.dates.size(); ++i)
      SetDate(temp.write("f" + std::to_string(i), "x"), c.dates[i]);
    CQbDirList list;
    ASSERT_TRUE(list.Open(temp.folder().c_str(), nullptr));
    g_progress.clear();
    list.Sort(c.order, RecordProgress);
    EXPECT_EQ(g_progress, c.progress);
  }
}

TEST(QbDirListSort, ThousandEntriesStartAtZeroAndReachOneHundredOnce) {
  TempDir temp;
  char name[16];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(name, sizeof name, "f%04d", i);
    // Dates rise with the name, so newest-first order is a full reversal that needs all 999
    // passes. The first pass reports 1*100/999 = 0.
    SetDate(temp.write(name, ""), 1000 + i);  // oldest first: date order is the reverse
  }
  CQbDirList list;
  ASSERT_TRUE(list.Open(temp.folder().c_str(), nullptr));
  g_progress.clear();
  list.Sort(CQbDirList::sortByDate, RecordProgress);
  ASSERT_FALSE(g_progress.empty());
  EXPECT_EQ(g_progress.front(), 0);
  EXPECT_EQ(g_progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
  // 999 passes map to only 101 percent values, so no repeats means a value is reported only when
  // it changes.
  EXPECT_EQ(std::adjacent_find(g_progress.begin(), g_progress.end()), g_progress.end());
  EXPECT_EQ(list.GetFileDate(0), 1999);
  EXPECT_EQ(list.GetFileDate(999), 1000);
  EXPECT_EQ(fs::path(list[999]).filename(), "f0000");

  g_progress.clear();
  list.Sort(CQbDirList::sortByDate, RecordProgress);  // now in order: one pass
  // Already in order: the first pass reports 0, swaps nothing, and the sort ends with 100.
  EXPECT_EQ(g_progress, (std::vector<int>{0, 100}));
}

TEST(QbDirListAccess, OutsideTheRangeGivesEmptyTextAndDateZero) {
  TempDir temp;
  SetDate(temp.write("a.jpg", "a"), 1000);
  SetDate(temp.write("b.jpg", "b"), 2000);
  CQbDirList list;
  ASSERT_TRUE(list.Open(temp.folder().c_str(), nullptr));
  // Negative indexes, the count itself and far larger values all give empty text and date 0.
  for (int index : {-1, 2, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_STREQ(list[index], "");
    EXPECT_EQ(list.GetFileDate(index), 0);
  }
  EXPECT_EQ(list[1], temp.folder() + "b.jpg");
  EXPECT_EQ(list.GetFileDate(1), 2000);
}

TEST(QbDirListCopy, CopiesOwnTheirEntries) {
  TempDir temp;
  SetDate(temp.write("a.jpg", "a"), 1000);
  SetDate(temp.write("b.jpg", "b"), 2000);
  const std::vector<std::string> names = {temp.folder() + "a.jpg", temp.folder() + "b.jpg"};
  // Kept on the heap so that deleting it frees its storage while the two copies are still read;
  // sorting it first shows that the copies keep their own order.
  auto* original = new CQbDirList;
  ASSERT_TRUE(original->Open(temp.folder().c_str(), nullptr));
  CQbDirList copy(*original);
  CQbDirList assigned;
  assigned = *original;
  original->Sort(CQbDirList::sortByDate, nullptr);
  delete original;  // the copies must not share its arrays

  for (CQbDirList* list : {&copy, &assigned}) {
    EXPECT_EQ(Names(*list), names);
    EXPECT_EQ(Dates(*list), (std::vector<long>{1000, 2000}));
    EXPECT_EQ(list->GetDirName(), temp.folder());
    list->Sort(CQbDirList::sortByDate, nullptr);  // still open
    EXPECT_EQ(list->GetFileDate(0), 2000);
  }
  // Self-assignment must keep both entries.
  assigned = assigned;
  EXPECT_EQ(assigned.GetFileCount(), 2);
  // Assigning a default-constructed list leaves a closed list with count 0.
  assigned = CQbDirList();
  EXPECT_EQ(assigned.GetFileCount(), 0);
  EXPECT_STREQ(assigned[0], "");
}
