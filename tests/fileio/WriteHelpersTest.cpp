/*
 * Checks that WriteAll keeps writing after a short write and returns false with errno from the
 * call that stopped it. It checks that WriteAllAt writes at an offset without moving the file
 * position. It also checks that Utf8CutLength gives the longest prefix within a byte limit that
 * does not split a UTF-8 character.
 */
#include "fileio/Utf8Cut.h"
#include "fileio/WriteAll.h"

#include "ScopedFileSizeLimit.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fileio/UniqueFd.h"

namespace {

TEST(WriteAll, GoesOnAfterAShortWriteAndReportsTheFailureThatStopsIt) {
  TempDir dir;
  const fileio::UniqueFd fd(
      open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.IsOpen());
  const std::string data(8192, 'x');

  // The file-size limit cuts the first write short and fails the next, as a full disk would.
  bool written = false;
  int error = 0;
  {
    // With 8192 bytes to write under a 6000-byte limit, the first write stops at 6000 and the next
    // fails with EFBIG. The scope lifts the limit before the later writes.
    const ScopedFileSizeLimit limit(6000);
    written = fileio::WriteAll(fd.Get(), data.data(), data.size());
    // errno is saved at once, before the limit is undone and anything else can overwrite it.
    error = errno;
  }

  EXPECT_FALSE(written);
  EXPECT_EQ(error, EFBIG);
  struct stat info {};
  ASSERT_EQ(fstat(fd.Get(), &info), 0);
  EXPECT_EQ(info.st_size, 6000);

  // Writing at an offset leaves the position alone.
  ASSERT_TRUE(fileio::WriteAllAt(fd.Get(), "abc", 3, 10000));
  EXPECT_EQ(lseek(fd.Get(), 0, SEEK_CUR), 6000);
  ASSERT_EQ(fstat(fd.Get(), &info), 0);
  EXPECT_EQ(info.st_size, 10003);
}

TEST(Utf8CutLength, NeverEndsInsideACharacter) {
  struct Case {
    const char* text;
    std::size_t limit;
    std::size_t expected;
  };
  // "é" is 2 bytes, "€" 3, "😀" 4.
  const Case cases[] = {
      {"abc", 5, 3},
      {"abc", 3, 3},
      {"abc", 2, 2},
      {"a\xC3\xA9", 2, 1},
      {"a\xC3\xA9", 3, 3},
      {"\xE2\x82\xAC", 2, 0},
      {"x\xF0\x9F\x98\x80y", 4, 1},
      {"x\xF0\x9F\x98\x80y", 5, 5},
      {"", 0, 0},
      {"abc", 0, 0},
  };
  // For example, "x😀y" cut at 4 would keep only 3 of the emoji's 4 bytes, so the result drops back
  // to 1. A limit of 5 keeps the whole emoji.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " cut at " + std::to_string(c.limit));
    EXPECT_EQ(fileio::Utf8CutLength(c.text, c.limit), c.expected);
  }
}

}  // namespace
