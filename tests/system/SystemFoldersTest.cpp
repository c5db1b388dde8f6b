/*
 * Tests that the fixed-folder and host-name helpers fail cleanly when the caller's buffer cannot
 * hold the answer plus its terminator.
 */
#include "system/ComputerName.h"
#include "system/SystemFolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

TEST(SystemFolders, FailEmptyWhenTheBufferIsTooSmall) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // The buffer is filled with 'x' first, so a missing terminator would show. Size 9 fails with 0
  // and leaves an empty string. Size 10 succeeds and returns the length 9.
  EXPECT_EQ(qbsys::GetSystemFolder(buffer, 9), 0u);  // "/usr/lib/" needs 10 bytes
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(qbsys::GetSystemFolder(buffer, 10), 9u);
  EXPECT_STREQ(buffer, "/usr/lib/");
  EXPECT_EQ(qbsys::GetWindowsFolder(buffer, 0), 0u);
  EXPECT_EQ(qbsys::GetWindowsFolder(nullptr, 16), 0u);
}

TEST(ComputerName, IsTheShortHostNameAndNeedsRoomForIt) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // The expected name is the host name cut to 15 characters.
  const std::string expected = std::string(host).substr(0, 15);

  char buffer[16] = "untouched";
  // On failure the buffer is left unchanged. On success size becomes the length without the
  // terminator.
  unsigned size = static_cast<unsigned>(expected.size());  // no room for the terminator
  EXPECT_FALSE(qbsys::GetComputerName(buffer, &size));
  EXPECT_STREQ(buffer, "untouched");

  size = sizeof buffer;
  ASSERT_TRUE(qbsys::GetComputerName(buffer, &size));
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(size, expected.size());
}
