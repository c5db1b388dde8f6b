#pragma once

#include <cstdint>

namespace qbsys {

/// Platform id of the version record on this system; neither of the two Windows families
/// (1 and 2), so code that tests for those sees neither.
constexpr std::uint32_t kPlatformIdLinux = 0x4C;

/// The system's version record, 148 bytes. A caller sets recordSize to sizeof(OsVersionRecord)
/// before the query.
struct OsVersionRecord {
  std::uint32_t recordSize;
  std::uint32_t majorVersion;
  std::uint32_t minorVersion;
  std::uint32_t buildNumber;
  std::uint32_t platformId;
  /// Service-pack text, NUL-terminated; empty on this system.
  char servicePack[128];
};
static_assert(sizeof(OsVersionRecord) == 148);

/// Fills the record from the running kernel's release ("6.1.55-amd64" gives 6, 1, build 55),
/// with kPlatformIdLinux and an empty service-pack text. False, record untouched apart from
/// its size field, when the record is null, its size field is not 148, or the release
/// cannot be read. While an override is set (tests), answers from that instead.
bool QueryOsVersion(OsVersionRecord* record);

/// Reads "major.minor.build" from the start of a kernel release text; missing or
/// unreadable numbers are 0. False when the text does not start with a digit.
bool ParseKernelRelease(const char* release, OsVersionRecord* record);

/// What QueryOsVersion answers while set: either a failure or the given record.
struct OsVersionOverride {
  bool fails;
  OsVersionRecord record;
};

/// Test seam: makes QueryOsVersion answer from a copy of *override for the whole process;
/// null goes back to the real query.
void SetOsVersionOverride(const OsVersionOverride* override);

}  // namespace qbsys
