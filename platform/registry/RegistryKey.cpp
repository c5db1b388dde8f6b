/*
 * Holds the root, row id and path of one key; Close zeroes the id, which IsOpen tests.
 */
#include "RegistryKey.h"

#include <utility>

namespace registry {

CRegistryKey::CRegistryKey(RegRoot root, std::int64_t id, std::string path)
    : root_(root), id_(id), path_(std::move(path)) {}

void CRegistryKey::Close() {
  id_ = 0;
  path_.clear();
}

}  // namespace registry
