/*
 * Answers questions about the running system by reading a version record, a display mode, folder
 * paths and the computer name through the qbsys calls, freshly on every call. Every version answer
 * goes through ReadVersion, which zeroes and size-stamps the record and terminates its
 * service-pack text; BuildOf then picks the build the way the tables compare it. Text answers are
 * written into a static buffer that belongs to one operation, so the next call of that operation
 * overwrites what an earlier caller got.
 */
#include "QbOsInfo.h"

#include "QbFilename.h"
#include "system/ComputerName.h"
#include "system/DisplayMode.h"
#include "system/OsVersion.h"
#include "system/SystemFolders.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Values of the record's platformId; any other value matches neither family, so names stay empty
// and the family tests fail.
constexpr std::uint32_t kPlatform9x = 1;
constexpr std::uint32_t kPlatformNT = 2;
constexpr std::size_t kServicePackCapacity = sizeof(qbsys::OsVersionRecord::servicePack);

bool ReadVersion(qbsys::OsVersionRecord& record) {
  // Zeroing first makes any field the query leaves unset read as 0, and recordSize tells the query
  // which layout to fill.
  record = {};
  record.recordSize = sizeof(qbsys::OsVersionRecord);
  if (!qbsys::QueryOsVersion(&record)) return false;
  // The text is outside data: never read past its field, whatever it holds.
  record.servicePack[kServicePackCapacity - 1] = '\0';
  return true;
}

/// The build as the tables use it: the 95/98/Me family keeps the version in the high half.
std::uint32_t BuildOf(const qbsys::OsVersionRecord& record) {
  // Example: a 95/98/Me build field of 0x040A07CE is masked to 0x07CE, which is 1998, the value
  // IsWindows98 looks for; NT builds are used whole.
  return record.platformId == kPlatform9x ? (record.buildNumber & 0xFFFF) : record.buildNumber;
}

using FolderQuery = unsigned (*)(char*, unsigned);

const char* QueryFolder(FolderQuery query, char* buffer) {
  // The result is treated as the text's length: 0 means failure, and QB_MAX_PATH or more leaves no
  // room for a terminator.
  const unsigned length = query(buffer, QB_MAX_PATH);
  // The separator must still fit in front of the terminator.
  const bool fits =
      length > 0 && length < QB_MAX_PATH && (buffer[length - 1] == '/' || length + 1 < QB_MAX_PATH);
  // Example: a path of QB_MAX_PATH - 1 characters passes only when it already ends in '/', one of
  // QB_MAX_PATH - 2 passes either way; a failed query leaves empty text, never a partial path.
  if (fits)
    CQbFilename::IncludeTrailingBackslash(buffer);
  else
    buffer[0] = '\0';
  return buffer;
}

bool ReadDisplay(qbsys::DisplayMode& mode) {
  mode = {};
  return qbsys::QueryDisplayMode(&mode);
}

/// Runs one version test on a freshly read record; false when the record cannot be read.
/// The test gets the record and its build; comparisons are on the unsigned fields.
template <typename Test>
bool TestVersion(Test test) {
  qbsys::OsVersionRecord record;
  return ReadVersion(record) && test(record, BuildOf(record));
}

bool Is9x(const qbsys::OsVersionRecord& record, std::uint32_t minor) {
  return record.platformId == kPlatform9x && record.majorVersion == 4 &&
         record.minorVersion == minor;
}

bool IsNT(const qbsys::OsVersionRecord& record, std::uint32_t major, std::uint32_t minor) {
  return record.platformId == kPlatformNT && record.majorVersion == major &&
         record.minorVersion == minor;
}

}  // namespace

CQbOsInfo::CQbOsInfo() = default;
CQbOsInfo::CQbOsInfo(const CQbOsInfo&) = default;
CQbOsInfo& CQbOsInfo::operator=(const CQbOsInfo&) = default;
CQbOsInfo::~CQbOsInfo() = default;

const char* CQbOsInfo::GetDirSystem() {
  static char buffer[QB_MAX_PATH];
  return QueryFolder(qbsys::GetSystemFolder, buffer);
}

const char* CQbOsInfo::GetDirTemp() {
  static char buffer[QB_MAX_PATH];
  return QueryFolder(qbsys::GetTempFolder, buffer);
}

const char* CQbOsInfo::GetDirWindows() {
  static char buffer[QB_MAX_PATH];
  return QueryFolder(qbsys::GetWindowsFolder, buffer);
}

int CQbOsInfo::GetDisplayBpp() {
  qbsys::DisplayMode mode;
  return ReadDisplay(mode) ? mode.bitsPerPixel : -1;
}

int CQbOsInfo::GetDisplayColors() {
  const int bpp = GetDisplayBpp();
  // 2^31 and more do not fit an int; converting such a double would be undefined.
  if (bpp >= 31) return INT_MAX;
  // Without a display bpp is -1 and pow gives 0.5, which truncates to 0; 24 bits gives 16777216.
  return static_cast<int>(std::pow(2.0, bpp));
}

int CQbOsInfo::GetDisplayRefreshFrequency() {
  qbsys::DisplayMode mode;
  return ReadDisplay(mode) ? mode.refreshHz : -1;
}

int CQbOsInfo::GetDisplayResolutionWidth() {
  qbsys::DisplayMode mode;
  return ReadDisplay(mode) ? mode.width : 0;
}

int CQbOsInfo::GetDisplayResolutionHeight() {
  qbsys::DisplayMode mode;
  return ReadDisplay(mode) ? mode.height : 0;
}

const char* CQbOsInfo::GetPcName() {
  // Sixteen bytes hold at most 15 characters and a terminator; size passes that capacity to the
  // query.
  static char buffer[16];
  unsigned size = sizeof buffer;
  if (!qbsys::GetComputerName(buffer, &size)) buffer[0] = '\0';
  return buffer;
}

const char* CQbOsInfo::GetOsPlatform() {
  static char buffer[256];
  // Emptied first, so an unreadable version or an unknown platform yields empty text.
  buffer[0] = '\0';
  qbsys::OsVersionRecord record;
  if (!ReadVersion(record)) return buffer;
  const std::uint32_t major = record.majorVersion;
  const std::uint32_t minor = record.minorVersion;
  const char* name = "";
  if (record.platformId == kPlatform9x) {
    if (major == 4 && minor == 0) {
      // Only the 95 name carries the service-pack text, placed directly after "95"; snprintf cuts
      // the result to the buffer.
      std::snprintf(buffer, sizeof buffer, "Windows 95%s", record.servicePack);
      return buffer;
    }
    if (major == 4 && minor == 10)
      name = "Windows 98";
    else if (major == 4 && minor == 90)
      name = "Windows Millennium";
    else
      name = "Windows 9x/Me";
  } else if (record.platformId == kPlatformNT) {
    // Any NT major of 3 is named 3.51 and any major of 4 is named 4.0, whatever the minor; other
    // majors, and 5 with a minor other than 0 or 1, get the generic name.
    if (major == 3)
      name = "Windows NT 3.51";
    else if (major == 4)
      name = "Windows NT 4.0";
    else if (major == 5 && minor == 0)
      name = "Windows 2000";
    else if (major == 5 && minor == 1)
      name = "Windows XP";
    else
      name = "Windows NT/2000/XP";
  }
  std::snprintf(buffer, sizeof buffer, "%s", name);
  return buffer;
}

const char* CQbOsInfo::GetOsAdditionalInfo() {
  static char buffer[kServicePackCapacity];
  buffer[0] = '\0';
  qbsys::OsVersionRecord record;
  // Copying the whole field also copies the terminator that ReadVersion set in its last byte.
  if (ReadVersion(record)) std::memcpy(buffer, record.servicePack, sizeof buffer);
  return buffer;
}

double CQbOsInfo::GetOsVersionNumber() {
  qbsys::OsVersionRecord record;
  if (!ReadVersion(record)) return 0.0;
  char text[32];
  const int length =
      std::snprintf(text, sizeof text, "%d.%d", static_cast<int>(record.majorVersion),
                    static_cast<int>(record.minorVersion));
  // from_chars always reads '.' as the decimal point, whatever the process's locale says.
  double number = 0.0;
  // Example: major 4 and minor 10 give the text "4.10", read as 4.1; major 3 and minor 51 give
  // 3.51.
  std::from_chars(text, text + length, number);
  return number;
}

int CQbOsInfo::GetOsVersionBuildNumber() {
  qbsys::OsVersionRecord record;
  if (!ReadVersion(record)) return 0;
  if (record.platformId != kPlatform9x && record.platformId != kPlatformNT) return 0;
  return static_cast<int>(BuildOf(record));
}

bool CQbOsInfo::IsOsPlatformWindows() {
  return TestVersion([](const auto& r, std::uint32_t) { return r.platformId == kPlatform9x; });
}

bool CQbOsInfo::IsOsPlatformNT() {
  return TestVersion([](const auto& r, std::uint32_t) { return r.platformId == kPlatformNT; });
}

bool CQbOsInfo::IsWindows95() {
  // Minor 0 is split by build: exactly 950 here, 951 to 1080 for SP1; OSR2 takes any minor below
  // 10 with a build above 1080.
  return TestVersion([](const auto& r, std::uint32_t build) { return Is9x(r, 0) && build == 950; });
}

bool CQbOsInfo::IsWindows95SP1() {
  return TestVersion([](const auto& r, std::uint32_t build) {
    return Is9x(r, 0) && build > 950 && build <= 1080;
  });
}

bool CQbOsInfo::IsWindows95OSR2() {
  return TestVersion([](const auto& r, std::uint32_t build) {
    return r.platformId == kPlatform9x && r.majorVersion == 4 && r.minorVersion < 10 &&
           build > 1080;
  });
}

bool CQbOsInfo::IsWindows98() {
  return TestVersion(
      [](const auto& r, std::uint32_t build) { return Is9x(r, 10) && build == 1998; });
}

bool CQbOsInfo::IsWindows98SP1() {
  return TestVersion([](const auto& r, std::uint32_t build) {
    // Minor 10 is split the same way: 1998 exactly, 1999 to 2182 for SP1, 2183 and up for SE.
    return Is9x(r, 10) && build > 1998 && build < 2183;
  });
}

bool CQbOsInfo::IsWindows98SE() {
  return TestVersion(
      [](const auto& r, std::uint32_t build) { return Is9x(r, 10) && build >= 2183; });
}

bool CQbOsInfo::IsWindowsME() {
  // Only build 3000 counts; any other minor 90 build matches no test here.
  return TestVersion(
      [](const auto& r, std::uint32_t build) { return Is9x(r, 90) && build == 3000; });
}

bool CQbOsInfo::IsWindowsNT351() {
  // The NT tests compare major and minor only and ignore the build; 3.51 needs a minor field of
  // exactly 51.
  return TestVersion([](const auto& r, std::uint32_t) { return IsNT(r, 3, 51); });
}

bool CQbOsInfo::IsWindowsNT4() {
  return TestVersion([](const auto& r, std::uint32_t) { return IsNT(r, 4, 0); });
}

bool CQbOsInfo::IsWindows2000() {
  return TestVersion([](const auto& r, std::uint32_t) { return IsNT(r, 5, 0); });
}

bool CQbOsInfo::IsWindowsXP() {
  return TestVersion([](const auto& r, std::uint32_t) { return IsNT(r, 5, 1); });
}

bool CQbOsInfo::IsWindowsDotNet() {
  return TestVersion([](const auto& r, std::uint32_t) { return IsNT(r, 5, 2); });
}
