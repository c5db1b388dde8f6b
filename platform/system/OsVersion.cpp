/*
 * Answers the system version query either from a process-wide override set by SetOsVersionOverride
 * or from the kernel release text that uname reports. QueryOsVersion checks the caller's size
 * field first, then either copies the override or parses the release through ParseKernelRelease,
 * which uses ReadNumber for each dotted number in turn.
 */
#include "OsVersion.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace qbsys {
namespace {

std::optional<OsVersionOverride> g_override;

std::uint32_t ReadNumber(const char*& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  text = end;
  // strtoul stops at the first non-digit and the cursor is moved there; for "6.1.55-amd64" this
  // reads 6 and leaves the cursor on ".1.55-amd64". Values above UINT32_MAX are clamped to it.
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

}  // namespace

bool ParseKernelRelease(const char* release, OsVersionRecord* record) {
  if (release == nullptr || record == nullptr || release[0] < '0' || release[0] > '9') return false;
  std::uint32_t numbers[3] = {};
  const char* cursor = release;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // A later number is read only when a dot directly followed by a digit comes next, so
      // "5.10-rc1" stops at '-' and gives 5, 10, build 0.
      if (cursor[0] != '.' || cursor[1] < '0' || cursor[1] > '9') break;
      ++cursor;
    }
    numbers[i] = ReadNumber(cursor);
  }
  // Only these three fields are written; the platform id and service-pack text are left as the
  // caller had them.
  record->majorVersion = numbers[0];
  record->minorVersion = numbers[1];
  record->buildNumber = numbers[2];
  return true;
}

bool QueryOsVersion(OsVersionRecord* record) {
  if (record == nullptr || record->recordSize != sizeof(OsVersionRecord)) return false;
  if (g_override) {
    if (g_override->fails) return false;
    *record = g_override->record;
    // The override's own size field may hold anything, so the size is set back to the one the
    // caller was checked against.
    record->recordSize = sizeof(OsVersionRecord);
    return true;
  }
  utsname names{};
  // Parsing goes into a zeroed local, so the caller's record is written only on success and its
  // service-pack text comes out empty.
  OsVersionRecord found{};
  if (uname(&names) != 0 || !ParseKernelRelease(names.release, &found)) return false;
  found.recordSize = sizeof(OsVersionRecord);
  found.platformId = kPlatformIdLinux;
  *record = found;
  return true;
}

void SetOsVersionOverride(const OsVersionOverride* override) {
  if (override == nullptr)
    g_override.reset();
  else
    g_override = *override;
}

}  // namespace qbsys
