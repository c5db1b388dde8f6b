#pragma once

// A private scratch folder for one fuzzing process, for targets whose parser reads files:
// made on first use under $TMPDIR (else /tmp), removed with everything in it at exit.

#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline std::string& ScratchPath() {
  static std::string path;
  return path;
}

inline void RemoveScratch() {
  if (ScratchPath().empty()) return;
  nftw(
      ScratchPath().c_str(),
      [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

/// The scratch folder, ending with '/'.
inline const std::string& ScratchFolder() {
  if (ScratchPath().empty()) {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp != nullptr && *temp ? temp : "/tmp") + "/qbfuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    ScratchPath() = pattern + "/";
    std::atexit(RemoveScratch);
  }
  return ScratchPath();
}

/// Writes the bytes to `name` in the scratch folder, replacing it; returns the file's path.
inline std::string WriteScratchFile(const std::string& name, const std::uint8_t* data,
                                    std::size_t size) {
  const std::string path = ScratchFolder() + name;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
  return path;
}

/// Stops the run as a finding when an invariant of the parser's results does not hold.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace fuzz
