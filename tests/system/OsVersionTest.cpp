/*
 * Tests the kernel-version reader. ParseKernelRelease turns a uname release string into major,
 * minor and build numbers. QueryOsVersion fills a caller's record only when its recordSize matches
 * the record type. SetOsVersionOverride makes the query return a set answer or fail until it is
 * cleared with null. The query test parses uname's own release to get its expected values, so it
 * passes on any kernel.
 */
#include "system/OsVersion.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

TEST(OsVersionKernelRelease, ReadsMajorMinorAndBuild) {
  struct Case {
    const char* release;
    bool ok;
    std::uint32_t major, minor, build;
  };
  // Each number ends at the first non-digit: "6.18.44-fc-v2633" gives 6, 18, 44. Parts that are
  // missing or not numeric read 0, as in "6.1" and "3.2.x". A number too large for 32 bits
  // saturates at UINT32_MAX instead of wrapping. A string that does not start with a digit fails.
  const Case cases[] = {
      {"6.18.44-fc-v2633", true, 6, 18, 44},
      {"5.10.0-28-amd64", true, 5, 10, 0},
      {"6.1", true, 6, 1, 0},
      {"4-custom", true, 4, 0, 0},
      {"3.2.x", true, 3, 2, 0},
      {"99999999999.1.1", true, UINT32_MAX, 1, 1},
      {"", false, 0, 0, 0},
      {"v6.1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    qbsys::OsVersionRecord record{};
    ASSERT_EQ(qbsys::ParseKernelRelease(c.release, &record), c.ok);
    // On failure the fields must still read 0, as they did after the zero initialisation.
    EXPECT_EQ(record.majorVersion, c.major);
    EXPECT_EQ(record.minorVersion, c.minor);
    EXPECT_EQ(record.buildNumber, c.build);
  }
}

TEST(OsVersionQuery, DescribesTheRunningKernelAsNeitherWindowsFamily) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  qbsys::OsVersionRecord expected{};
  ASSERT_TRUE(qbsys::ParseKernelRelease(names.release, &expected));

  qbsys::OsVersionRecord record{};
  record.recordSize = sizeof record;
  ASSERT_TRUE(qbsys::QueryOsVersion(&record));
  EXPECT_EQ(record.platformId, qbsys::kPlatformIdLinux);
  // The platform must be neither 1 nor 2, the two values the test name calls the Windows families.
  EXPECT_NE(record.platformId, 1u);
  EXPECT_NE(record.platformId, 2u);
  EXPECT_EQ(record.majorVersion, expected.majorVersion);
  EXPECT_EQ(record.minorVersion, expected.minorVersion);
  EXPECT_EQ(record.buildNumber, expected.buildNumber);
  EXPECT_STREQ(record.servicePack, "");
}

TEST(OsVersionQuery, RefusesARecordWithoutItsSize) {
  qbsys::OsVersionRecord record{};
  // 100 is not the record's size, so the query is refused and the record stays zeroed. A null
  // record is refused too.
  record.recordSize = 100;
  EXPECT_FALSE(qbsys::QueryOsVersion(&record));
  EXPECT_EQ(record.majorVersion, 0u);
  EXPECT_FALSE(qbsys::QueryOsVersion(nullptr));
}

TEST(OsVersionQuery, OverrideAnswersUntilCleared) {
  qbsys::OsVersionOverride answer{};
  answer.record.platformId = 2;
  answer.record.majorVersion = 5;
  qbsys::SetOsVersionOverride(&answer);
  qbsys::OsVersionRecord record{};
  record.recordSize = sizeof record;
  EXPECT_TRUE(qbsys::QueryOsVersion(&record));
  EXPECT_EQ(record.platformId, 2u);
  // The override supplies the platform, and the caller's recordSize is kept.
  EXPECT_EQ(record.recordSize, sizeof record);

  answer.fails = true;
  qbsys::SetOsVersionOverride(&answer);
  EXPECT_FALSE(qbsys::QueryOsVersion(&record));

  // The override is global state, so it is cleared here; otherwise later tests would still get the
  // set answer.
  qbsys::SetOsVersionOverride(nullptr);
  EXPECT_TRUE(qbsys::QueryOsVersion(&record));
  EXPECT_EQ(record.platformId, qbsys::kPlatformIdLinux);
}
