#include "QbRegistry.h"

#include "registry/RegistryStore.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace registry;

namespace {

// Texts are read through a buffer of this capacity, as the original platform code does;
// anything larger fails the query before the caller's buffer is looked at.
constexpr std::uint32_t kStringQueryCapacity = 65536;

bool IsMissing(const char* text) { return text == nullptr || text[0] == '\0'; }

RegRoot ResolveRoot(const char* name) {
  if (std::strcmp(name, "HKEY_CLASSES_ROOT") == 0) return RegRoot::ClassesRoot;
  if (std::strcmp(name, "HKEY_LOCAL_MACHINE") == 0) return RegRoot::LocalMachine;
  return RegRoot::CurrentUser;
}

bool ArgumentsMissing(const char* root, const char* subKey, const char* name, const void* data) {
  return IsMissing(root) || IsMissing(subKey) || IsMissing(name) || data == nullptr;
}

/// Reads one value of the expected type into buffer (capacity in *size, actual size out).
bool Query(const char* root, const char* subKey, const char* name, std::uint32_t expectedType,
           std::uint8_t* buffer, std::uint32_t* size) {
  CRegistryStore store;
  CRegistryKey key;
  if (store.OpenKey(ResolveRoot(root), subKey, key) != RegStatus::Success) return false;
  std::uint32_t type = 0;
  return store.QueryValue(key, name, &type, buffer, size) == RegStatus::Success &&
         type == expectedType;
}

bool Write(const char* root, const char* subKey, const char* name, std::uint32_t type,
           const std::uint8_t* bytes, std::uint32_t count) {
  CRegistryStore store;
  CRegistryKey key;
  if (store.CreateKey(ResolveRoot(root), subKey, key) != RegStatus::Success) return false;
  return store.SetValue(key, name, type, bytes, count) == RegStatus::Success;
}

}  // namespace

CQbRegistry::CQbRegistry() = default;
CQbRegistry::CQbRegistry(const CQbRegistry&) = default;
CQbRegistry& CQbRegistry::operator=(const CQbRegistry&) = default;
CQbRegistry::~CQbRegistry() = default;

bool CQbRegistry::GetValueBinary(const char* root, const char* subKey, const char* name,
                                 unsigned char* buffer, int size) {
  // A negative size would become an enormous capacity and let a value overrun the buffer.
  if (ArgumentsMissing(root, subKey, name, buffer) || size < 0) return false;
  std::uint32_t capacity = static_cast<std::uint32_t>(size);
  return Query(root, subKey, name, REG_BINARY, buffer, &capacity);
}

bool CQbRegistry::SetValueBinary(const char* root, const char* subKey, const char* name,
                                 const unsigned char* bytes, int count) {
  if (ArgumentsMissing(root, subKey, name, bytes) || count < 0) return false;
  return Write(root, subKey, name, REG_BINARY, bytes, static_cast<std::uint32_t>(count));
}

bool CQbRegistry::GetValueInt(const char* root, const char* subKey, const char* name, int* value) {
  if (ArgumentsMissing(root, subKey, name, value)) return false;
  // Zeroed, so a stored number shorter than 4 bytes reads as itself, not with stray bytes.
  std::array<std::uint8_t, 4> bytes{};
  std::uint32_t size = bytes.size();
  if (!Query(root, subKey, name, REG_DWORD, bytes.data(), &size)) return false;
  const std::uint32_t number =
      bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  *value = static_cast<int>(number);
  return true;
}

bool CQbRegistry::SetValueInt(const char* root, const char* subKey, const char* name, int value) {
  if (ArgumentsMissing(root, subKey, name, &value)) return false;
  const auto number = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
      static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
  return Write(root, subKey, name, REG_DWORD, bytes, sizeof bytes);
}

bool CQbRegistry::GetValueString(const char* root, const char* subKey, const char* name,
                                 char* text) {
  if (ArgumentsMissing(root, subKey, name, text)) return false;
  std::vector<std::uint8_t> stored(kStringQueryCapacity);
  std::uint32_t size = kStringQueryCapacity;
  if (!Query(root, subKey, name, REG_SZ, stored.data(), &size)) return false;
  if (size >= kStringQueryCapacity) return false;
  // The caller's buffer holds QB_MAX_PATH bytes, and the stored bytes are outside input:
  // anything that would not fit with its terminator is refused, not cut.
  if (size >= QB_MAX_PATH) return false;
  // Copy up to the first NUL and pad the rest of the stored size with NULs. A text stored
  // without its terminator still ends within the buffer: size < QB_MAX_PATH.
  const void* nul = std::memchr(stored.data(), 0, size);
  const std::size_t length =
      nul != nullptr ? static_cast<const std::uint8_t*>(nul) - stored.data() : size;
  std::memcpy(text, stored.data(), length);
  std::memset(text + length, 0, size - length);
  text[length] = '\0';
  return true;
}

bool CQbRegistry::SetValueString(const char* root, const char* subKey, const char* name,
                                 const char* text) {
  if (ArgumentsMissing(root, subKey, name, text)) return false;
  const std::size_t bytes = std::strlen(text) + 1;
  if (bytes > UINT32_MAX) return false;
  return Write(root, subKey, name, REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
               static_cast<std::uint32_t>(bytes));
}
