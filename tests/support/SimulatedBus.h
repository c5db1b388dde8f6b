#pragma once

#include "ScopedEnv.h"
#include "TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

/// A private bus of simulated cameras for one test: CDSDK_SIMULATOR points at a fresh
/// folder for the life of the object. Each camera is a subfolder; camera.json is optional.
class SimulatedBus {
public:
  /// Plugs in a camera; `description` (JSON text) becomes its camera.json unless empty.
  std::filesystem::path AddCamera(const std::string& folder, const std::string& description = "") {
    std::filesystem::create_directories(dir_ / folder);
    if (!description.empty()) dir_.write(folder + "/camera.json", description);
    return dir_ / folder;
  }
  /// Puts a file on a camera (relative to the camera folder) and returns its path.
  std::filesystem::path AddFile(const std::string& camera, const std::string& path,
                                const std::string& content) {
    return dir_.write(camera + "/" + path, content);
  }
  /// Unplugs a camera with all it holds.
  void RemoveCamera(const std::string& folder) { std::filesystem::remove_all(dir_ / folder); }

  const std::filesystem::path& path() const { return dir_.path(); }

private:
  TempDir dir_;
  ScopedEnv variable_{"CDSDK_SIMULATOR", dir_.path().string()};
};

/// Distinct content of `size` bytes, so a copy that mixes up or cuts files shows.
inline std::string PictureBytes(std::size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u ^ seed;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

/// The whole content of a file, or nothing when it cannot be read.
inline std::optional<std::string> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}
