#include "ComputerName.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace qbsys {
namespace {

/// Windows derives its short computer name from the first 15 characters.
constexpr std::size_t kShortNameLength = 15;

}  // namespace

bool GetComputerName(char* buffer, unsigned* size) {
  if (buffer == nullptr || size == nullptr) return false;
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  const std::size_t length = strnlen(host, kShortNameLength);
  if (length + 1 > *size) return false;
  std::memcpy(buffer, host, length);
  buffer[length] = '\0';
  *size = static_cast<unsigned>(length);
  return true;
}

}  // namespace qbsys
