#pragma once

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

/// A fresh temporary folder for one test, removed with everything in it afterwards.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qbtest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only files behind; make them writable so they can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The folder as text with a trailing '/'.
  std::string folder() const { return path_.string() + "/"; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  /// Writes a file (creating parent folders) and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

private:
  std::filesystem::path path_;
};

/// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The names in a folder, sorted.
inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// Points XDG_CONFIG_HOME at a fresh folder for the life of the object, so the settings
/// store a test uses is its own.
class ScopedConfigHome {
public:
  const TempDir& dir() const { return dir_; }

private:
  TempDir dir_;
  ScopedEnv variable_{"XDG_CONFIG_HOME", dir_.path().string()};
};

/// Points QUILLBOX_DEFAULT_USER_STORE at a file in a fresh folder (`machine/default-user.db`,
/// not yet created) for the life of the object, as the machine-wide store an installer fills.
class ScopedDefaultUserStore {
public:
  const std::filesystem::path& path() const { return path_; }

private:
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "machine" / "default-user.db";
  ScopedEnv variable_{"QUILLBOX_DEFAULT_USER_STORE", path_.string()};
};
