/*
 * Checks what CQbOsInfo reports about the operating system version, standard folders, host name
 * and display mode on a Linux host. For version and display tests, a record installed through
 * qbsys replaces the real query. Each table row supplies a platform id, version numbers, build
 * number and service-pack text, then compares the platform name, number, build, extra info and the
 * exact set of version predicates that pass. Other tests compare against the real uname,
 * gethostname and TMPDIR values. ScopedVersion and ScopedDisplay clear their record when
 * destroyed, so the chosen answer holds only inside their scope.
 */
#include "Quillbox.h"

#include "ScopedEnv.h"
#include "system/DisplayMode.h"
#include "system/OsVersion.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace {

/// Puts a version record (or a failing query) in place for one test.
class ScopedVersion {
public:
  explicit ScopedVersion(const qbsys::OsVersionOverride& answer) {
    qbsys::SetOsVersionOverride(&answer);
  }
  // Resetting to null returns later calls to the real query, which the real-record test relies on.
  ~ScopedVersion() { qbsys::SetOsVersionOverride(nullptr); }
};

/// Puts a display mode (or a failing query) in place for one test.
class ScopedDisplay {
public:
  explicit ScopedDisplay(const qbsys::DisplayModeOverride& answer) {
    qbsys::SetDisplayModeOverride(&answer);
  }
  ~ScopedDisplay() { qbsys::SetDisplayModeOverride(nullptr); }
};

qbsys::OsVersionOverride Record(std::uint32_t platform, std::uint32_t major, std::uint32_t minor,
                                std::uint32_t build, const char* servicePack = "") {
  // Value-initialising zeroes the whole record, and strncpy copies at most size - 1 characters, so
  // the last byte of servicePack always stays a terminating zero.
  qbsys::OsVersionOverride answer{};
  answer.record.platformId = platform;
  answer.record.majorVersion = major;
  answer.record.minorVersion = minor;
  answer.record.buildNumber = build;
  std::strncpy(answer.record.servicePack, servicePack, sizeof answer.record.servicePack - 1);
  return answer;
}

/// The 95/98/Me family keeps major and minor in the high half of the build number.
std::uint32_t Build9x(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
  // Build9x(4, 10, 1998) is 0x040A07CE; for platform 1 the cases expect only 1998 back as the
  // build number.
  return (major << 24) | (minor << 16) | build;
}

struct VersionTest {
  const char* name;
  bool (*test)();
};

const VersionTest kVersionTests[] = {
    {"Windows", CQbOsInfo::IsOsPlatformWindows},
    {"NT", CQbOsInfo::IsOsPlatformNT},
    {"95", CQbOsInfo::IsWindows95},
    {"95SP1", CQbOsInfo::IsWindows95SP1},
    {"95OSR2", CQbOsInfo::IsWindows95OSR2},
    {"98", CQbOsInfo::IsWindows98},
    {"98SP1", CQbOsInfo::IsWindows98SP1},
    {"98SE", CQbOsInfo::IsWindows98SE},
    {"ME", CQbOsInfo::IsWindowsME},
    {"NT351", CQbOsInfo::IsWindowsNT351},
    {"NT4", CQbOsInfo::IsWindowsNT4},
    {"2000", CQbOsInfo::IsWindows2000},
    {"XP", CQbOsInfo::IsWindowsXP},
    {"DotNet", CQbOsInfo::IsWindowsDotNet},
};

// Collects the names of predicates returning true, so comparing sets catches a missing pass and an
// extra one alike.
std::set<std::string> PassingTests() {
  std::set<std::string> passing;
  for (const VersionTest& t : kVersionTests)
    if (t.test()) passing.insert(t.name);
  return passing;
}

}  // namespace

// Platform 1 rows are the 95/98/Me family and platform 2 rows NT. For 4.0, build 950 is plain 95
// and 951 through 1080 is SP1. For 4.10, 1998 is plain 98, 1999 through 2182 is SP1 and 2183 up is
// SE. Only build 3000 passes the ME test. NT 3.10 is named like 3.51 but passes only the NT test.
// 95 rows append the service-pack text to the name ('Windows 95 B'), while 98 and XP rows keep the
// bare name.
TEST(QbOsInfoVersion, NamesNumbersAndTestsFollowTheVersionRecord) {
  struct Case {
    const char* label;
    qbsys::OsVersionOverride answer;
    const char* platform;
    double number;
    int build;
    std::set<std::string> passing;
  };
  const Case cases[] = {
      {"95", Record(1, 4, 0, Build9x(4, 0, 950)), "Windows 95", 4.0, 950, {"Windows", "95"}},
      {"95 SP1 low", Record(1, 4, 0, 951), "Windows 95", 4.0, 951, {"Windows", "95SP1"}},
      {"95 SP1 high", Record(1, 4, 0, 1080), "Windows 95", 4.0, 1080, {"Windows", "95SP1"}},
      {"95 B",
       Record(1, 4, 0, Build9x(4, 0, 1111), " B"),
       "Windows 95 B",
       4.0,
       1111,
       {"Windows", "95OSR2"}},
      {"98", Record(1, 4, 10, Build9x(4, 10, 1998)), "Windows 98", 4.1, 1998, {"Windows", "98"}},
      {"98 SP1 low", Record(1, 4, 10, 1999), "Windows 98", 4.1, 1999, {"Windows", "98SP1"}},
      {"98 SP1 high", Record(1, 4, 10, 2182), "Windows 98", 4.1, 2182, {"Windows", "98SP1"}},
      {"98 SE first", Record(1, 4, 10, 2183), "Windows 98", 4.1, 2183, {"Windows", "98SE"}},
      {"98 SE",
       Record(1, 4, 10, Build9x(4, 10, 2222), " A "),
       "Windows 98",
       4.1,
       2222,
       {"Windows", "98SE"}},
      {"Me",
       Record(1, 4, 90, Build9x(4, 90, 3000)),
       "Windows Millennium",
       4.9,
       3000,
       {"Windows", "ME"}},
      {"Me other build", Record(1, 4, 90, 3001), "Windows Millennium", 4.9, 3001, {"Windows"}},
      {"9x other minor", Record(1, 4, 50, 0), "Windows 9x/Me", 4.5, 0, {"Windows"}},
      {"9x other major", Record(1, 3, 0, 2000), "Windows 9x/Me", 3.0, 2000, {"Windows"}},
      {"NT 3.51", Record(2, 3, 51, 1057), "Windows NT 3.51", 3.51, 1057, {"NT", "NT351"}},
      {"NT 3.10", Record(2, 3, 10, 528), "Windows NT 3.51", 3.1, 528, {"NT"}},
      {"NT 4.0", Record(2, 4, 0, 1381), "Windows NT 4.0", 4.0, 1381, {"NT", "NT4"}},
      {"2000", Record(2, 5, 0, 2195), "Windows 2000", 5.0, 2195, {"NT", "2000"}},
      {"XP", Record(2, 5, 1, 2600, "Service Pack 2"), "Windows XP", 5.1, 2600, {"NT", "XP"}},
      {"5.2", Record(2, 5, 2, 3790), "Windows NT/2000/XP", 5.2, 3790, {"NT", "DotNet"}},
      {"6.0", Record(2, 6, 0, 6000), "Windows NT/2000/XP", 6.0, 6000, {"NT"}},
      // The NT build is never masked.
      {"NT big build", Record(2, 5, 1, 0x10000A28), "Windows XP", 5.1, 0x10000A28, {"NT", "XP"}},
      {"Win32s", Record(0, 3, 10, 0), "", 3.1, 0, {}},
      {"Linux", Record(qbsys::kPlatformIdLinux, 6, 1, 55), "", 6.1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedVersion version(c.answer);
    EXPECT_STREQ(CQbOsInfo::GetOsPlatform(), c.platform);
    // The number reads major and minor as the text 'major.minor': 3 and 51 give 3.51, but 4 and 10
    // give 4.1, and Linux 6 and 1 give 6.1, not 6.01.
    EXPECT_DOUBLE_EQ(CQbOsInfo::GetOsVersionNumber(), c.number);
    // For the Linux platform id the build comes back as 0 although the record holds 55.
    EXPECT_EQ(CQbOsInfo::GetOsVersionBuildNumber(), c.build);
    EXPECT_STREQ(CQbOsInfo::GetOsAdditionalInfo(), c.answer.record.servicePack);
    EXPECT_EQ(PassingTests(), c.passing);
  }
}

TEST(QbOsInfoVersion, FailedQueryGivesTheNeutralResults) {
  // A true first field marks the query as failed, and every answer drops to its empty or zero
  // form.
  ScopedVersion version({true, {}});
  EXPECT_STREQ(CQbOsInfo::GetOsPlatform(), "");
  EXPECT_STREQ(CQbOsInfo::GetOsAdditionalInfo(), "");
  EXPECT_EQ(CQbOsInfo::GetOsVersionNumber(), 0.0);
  EXPECT_EQ(CQbOsInfo::GetOsVersionBuildNumber(), 0);
  EXPECT_TRUE(PassingTests().empty());
}

TEST(QbOsInfoVersion, ServicePackTextWithoutTerminatorStaysInsideItsField) {
  qbsys::OsVersionOverride answer = Record(1, 4, 0, 950);
  // Filling the whole field with 'x' leaves no terminator, yet the expected text stops one
  // character short of the field size, and the 95 name carries the same text.
  std::memset(answer.record.servicePack, 'x', sizeof answer.record.servicePack);
  ScopedVersion version(answer);
  const std::string expected(sizeof answer.record.servicePack - 1, 'x');
  EXPECT_EQ(CQbOsInfo::GetOsAdditionalInfo(), expected);
  EXPECT_EQ(CQbOsInfo::GetOsPlatform(), "Windows 95" + expected);
}

TEST(QbOsInfoVersion, RealRecordOnLinuxHasNoWindowsNameAndPassesNoTest) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  unsigned major = 0, minor = 0;
  // The first two numbers of the kernel release are read back as 'major.minor' to predict
  // GetOsVersionNumber.
  ASSERT_EQ(std::sscanf(names.release, "%u.%u", &major, &minor), 2);
  EXPECT_STREQ(CQbOsInfo::GetOsPlatform(), "");
  EXPECT_STREQ(CQbOsInfo::GetOsAdditionalInfo(), "");
  EXPECT_EQ(CQbOsInfo::GetOsVersionBuildNumber(), 0);
  EXPECT_DOUBLE_EQ(CQbOsInfo::GetOsVersionNumber(),
                   std::stod(std::to_string(major) + "." + std::to_string(minor)));
  EXPECT_TRUE(PassingTests().empty());
}

TEST(QbOsInfoFolders, EndWithTheSeparator) {
  // Each folder ends in '/'; the Windows and system folders are fixed values on this host.
  EXPECT_STREQ(CQbOsInfo::GetDirWindows(), "/");
  EXPECT_STREQ(CQbOsInfo::GetDirSystem(), "/usr/lib/");
  const std::string temp = CQbOsInfo::GetDirTemp();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
}

TEST(QbOsInfoFolders, TempFolderComesFromTmpdirWhenItFits) {
  const std::string longest(257, 'd');  // "/" + longest + "/" is 259 characters: just fits
  struct Case {
    const char* label;
    std::optional<std::string> tmpdir;
    std::string expected;
  };
  // An unset or empty TMPDIR gives '/tmp/'. A missing '/' is appended only if the result stays
  // within 259 characters. '/' plus 257 'd' plus the separator is exactly 259; one more 'd' leaves
  // no room, and that value, like the longer one, gives the empty text.
  const Case cases[] = {
      {"unset", std::nullopt, "/tmp/"},
      {"empty", std::string(), "/tmp/"},
      {"without separator", std::string("/var/tmp"), "/var/tmp/"},
      {"with separator", std::string("/var/tmp/"), "/var/tmp/"},
      {"259 with separator", "/" + longest, "/" + longest + "/"},
      {"no room for separator", "/" + longest + "d", ""},
      {"260 characters", "/" + longest + "dd/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ScopedEnv env("TMPDIR", c.tmpdir);
    EXPECT_EQ(CQbOsInfo::GetDirTemp(), c.expected);
  }
}

TEST(QbOsInfoPcName, IsTheHostNameCutTo15Characters) {
  char host[256] = {};
  // Passing size - 1 keeps the zeroed last byte as a terminator even if the name fills the buffer.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(CQbOsInfo::GetPcName(), std::string(host).substr(0, 15));
}

// Colors are 2 raised to the bit depth while that fits in an int: 30 gives 1 << 30, 31 and above
// give INT_MAX, and depth 0 gives 1. The remaining record fields feed refresh rate, width and
// height in that order.
TEST(QbOsInfoDisplay, ColorsAreTwoToTheDepth) {
  struct Case {
    int bpp;
    int colors;
  };
  const Case cases[] = {{1, 2},        {4, 16},       {8, 256},      {16, 65536},   {24, 16777216},
                        {30, 1 << 30}, {31, INT_MAX}, {32, INT_MAX}, {64, INT_MAX}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    ScopedDisplay display({false, {c.bpp, 75, 1280, 1024}});
    EXPECT_EQ(CQbOsInfo::GetDisplayBpp(), c.bpp);
    EXPECT_EQ(CQbOsInfo::GetDisplayColors(), c.colors);
    EXPECT_EQ(CQbOsInfo::GetDisplayRefreshFrequency(), 75);
    EXPECT_EQ(CQbOsInfo::GetDisplayResolutionWidth(), 1280);
    EXPECT_EQ(CQbOsInfo::GetDisplayResolutionHeight(), 1024);
  }
}

TEST(QbOsInfoDisplay, FailedQueryGivesTheFailureResults) {
  ScopedDisplay display({true, {}});
  // A failed display query gives -1 for depth and refresh but 0 for colors, width and height.
  EXPECT_EQ(CQbOsInfo::GetDisplayBpp(), -1);
  EXPECT_EQ(CQbOsInfo::GetDisplayColors(), 0);
  EXPECT_EQ(CQbOsInfo::GetDisplayRefreshFrequency(), -1);
  EXPECT_EQ(CQbOsInfo::GetDisplayResolutionWidth(), 0);
  EXPECT_EQ(CQbOsInfo::GetDisplayResolutionHeight(), 0);
}
