/*
 * Turns a simulated camera's folder and its optional camera.json into a SimulatedCameraConfig.
 * ReadSimulatedCamera reads the file through ReadDescription, parses it with nlohmann::json
 * without exceptions, then walks the root object through ReadVolume and ReadItem, which use the
 * small typed readers. Each reader gives a fallback or nullopt for a missing key and throws
 * Malformed for a wrong type or range. The single catch in ReadSimulatedCamera turns any Malformed
 * into the error text and an empty result, so a camera is read whole or not at all. Item and
 * volume paths pass StaysInside before they are stored.
 */
#include "SimulatedCameraConfig.h"
#include "fileio/UniqueFd.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace cdsdk {
namespace {

using nlohmann::json;

// Thrown by the readers below on wrong input and caught only in ReadSimulatedCamera, whose error
// then carries its text.
struct Malformed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Callers check is_object first, so find looks up a key; null tells a missing key apart from one
// of the wrong type.
const json* Member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool ReadBool(const json& object, const char* key, bool fallback) {
  const json* value = Member(object, key);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) throw Malformed(std::string("\"") + key + "\" is not true or false");
  return value->get<bool>();
}

std::optional<std::uint64_t> ReadCount(
    const json& object, const char* key,
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
  const json* value = Member(object, key);
  if (value == nullptr) return std::nullopt;
  // is_number_unsigned is false for negative or fractional numbers, so -1 or 1.5 throws; the bound
  // is checked after, e.g. "flags": 300 against 255 throws.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > max)
    throw Malformed(std::string("\"") + key + "\" is not a whole number from 0 to " +
                    std::to_string(max));
  return value->get<std::uint64_t>();
}

std::optional<std::string> ReadText(const json& object, const char* key) {
  const json* value = Member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) throw Malformed(std::string("\"") + key + "\" is not a text");
  return value->get<std::string>();
}

const json* ReadArray(const json& object, const char* key) {
  const json* value = Member(object, key);
  if (value != nullptr && !value->is_array())
    throw Malformed(std::string("\"") + key + "\" is not a list");
  return value;
}

// Whether a path from camera.json stays below the folder it is taken relative to: no root
// and no ".." step (the simulator must never read or delete anything outside its camera).
bool StaysInside(const std::filesystem::path& path) {
  // Walking the steps catches "a/../../b" even where a lexical result would look harmless; "/x"
  // fails on its root.
  if (path.has_root_path()) return false;
  for (const std::filesystem::path& step : path)
    if (step == "..") return false;
  return true;
}

SimulatedItemConfig ReadItem(const json& entry) {
  if (!entry.is_object()) throw Malformed("an item is not an object");
  SimulatedItemConfig item;
  const std::optional<std::string> path = ReadText(entry, "path");
  if (!path || path->empty()) throw Malformed("an item has no \"path\"");
  if (!StaysInside(*path))
    throw Malformed("item path \"" + *path + "\" is absolute or holds \"..\"");
  item.path = *path;
  // Without "name", "DCIM/IMG_1.JPG" is shown as "IMG_1.JPG".
  item.name = ReadText(entry, "name").value_or(std::filesystem::path(*path).filename().string());
  // The bound of 255 makes the narrowing cast exact.
  item.flags = static_cast<std::uint8_t>(ReadCount(entry, "flags", 255).value_or(2));
  // Bounded by the int64 maximum so the cast never wraps; negative times are refused by the
  // unsigned check.
  if (const std::optional<std::uint64_t> time =
          ReadCount(entry, "time", std::numeric_limits<std::int64_t>::max()))
    item.time = static_cast<std::int64_t>(*time);
  item.infoFails = ReadBool(entry, "info_fails", false);
  item.openFails = ReadBool(entry, "open_fails", false);
  item.dataFails = ReadBool(entry, "data_fails", false);
  item.readDenied = ReadBool(entry, "read_denied", false);
  return item;
}

SimulatedVolumeConfig ReadVolume(const json& entry, const std::filesystem::path& cameraFolder) {
  if (!entry.is_object()) throw Malformed("a volume is not an object");
  SimulatedVolumeConfig volume;
  volume.folder = cameraFolder;
  if (const std::optional<std::string> folder = ReadText(entry, "folder")) {
    // relative_path drops a leading "/", so "/card" and "card" both name cameraFolder/card; ".."
    // is still refused below.
    const std::filesystem::path relative = std::filesystem::path(*folder).relative_path();
    if (!StaysInside(relative)) throw Malformed("volume folder \"" + *folder + "\" holds \"..\"");
    volume.folder = cameraFolder / relative;
  }
  volume.totalBytes = ReadCount(entry, "total");
  volume.freeBytes = ReadCount(entry, "free");
  volume.infoFails = ReadBool(entry, "info_fails", false);
  volume.itemsFail = ReadBool(entry, "items_fail", false);
  // Any "items" list, even an empty one, engages volume.items, so [] means a volume with no items
  // rather than one whose files are scanned.
  if (const json* items = ReadArray(entry, "items")) {
    volume.items.emplace();
    for (const json& item : *items) volume.items->push_back(ReadItem(item));
  }
  return volume;
}

// Reads camera.json whole, only from a regular file of at most kMaxDescriptionBytes. It is
// opened without blocking and checked before reading, so a FIFO cannot hang the simulator
// and a link to a device such as /dev/zero cannot fill the memory.
bool ReadDescription(const std::filesystem::path& file, std::string& text, std::string& error) {
  // O_NONBLOCK lets opening a FIFO return at once; fstat then refuses it as no regular file.
  const fileio::UniqueFd fd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) {
    error = "cannot be read";
    return false;
  }
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "is not a regular file";
    return false;
  }
  if (info.st_size > kMaxDescriptionBytes) {
    error = "is larger than " + std::to_string(kMaxDescriptionBytes) + " bytes";
    return false;
  }
  // One byte more than fstat said is asked for, so a file that grew since shows.
  text.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t got = 0;
  // Asks for st_size + 1 bytes: with fstat at 100, a buffer of 101 is filled; 101 bytes read means
  // the file grew.
  while (got < text.size()) {
    const ssize_t n = read(fd.Get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot be read";
      return false;
    }
    // End of file before the size is accepted; resize then keeps only the bytes got, so a shrunk
    // file is parsed as read.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > static_cast<std::size_t>(info.st_size)) {
    error = "changed while it was read";
    return false;
  }
  text.resize(got);
  return true;
}

SimulatedVolumeConfig DefaultVolume(const std::filesystem::path& cameraFolder) {
  SimulatedVolumeConfig volume;
  volume.folder = cameraFolder;
  return volume;
}

}  // namespace

std::optional<SimulatedCameraConfig> ReadSimulatedCamera(const std::filesystem::path& folder,
                                                         std::string& error) {
  SimulatedCameraConfig camera;
  camera.folder = folder;
  camera.name = folder.filename().string();

  const std::filesystem::path file = folder / "camera.json";
  std::error_code ec;
  // exists with an error_code also gives false when the check itself fails, and that case too
  // yields the defaults.
  if (!std::filesystem::exists(file, ec)) {
    camera.volumes.push_back(DefaultVolume(folder));
    return camera;
  }

  std::string text;
  if (!ReadDescription(file, text, error)) return std::nullopt;
  // With exceptions off, invalid text gives a discarded value instead of throwing.
  const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) {
    error = "is not valid JSON";
    return std::nullopt;
  }
  try {
    if (!root.is_object()) throw Malformed("is not a JSON object");
    camera.name = ReadText(root, "name").value_or(camera.name);
    camera.serial = ReadText(root, "serial").value_or("");
    camera.openFails = ReadBool(root, "open_fails", false);
    camera.openRefusal = ReadText(root, "open_refusal").value_or("");
    // Only empty, "busy" or "permission" is accepted, matching what the backend maps to its open
    // failures.
    if (!camera.openRefusal.empty() && camera.openRefusal != "busy" &&
        camera.openRefusal != "permission")
      throw Malformed("\"open_refusal\" is not \"busy\" or \"permission\"");
    // A missing rate gives 0, which the simulator reads as no throttling.
    camera.bytesPerSecond = ReadCount(root, "bytes_per_second").value_or(0);
    // "volumes": [] gives a camera with no volumes, while a missing key gives one default volume.
    if (const json* volumes = ReadArray(root, "volumes")) {
      for (const json& volume : *volumes) camera.volumes.push_back(ReadVolume(volume, folder));
    } else {
      camera.volumes.push_back(DefaultVolume(folder));
    }
  } catch (const Malformed& malformed) {
    error = malformed.what();
    return std::nullopt;
  }
  return camera;
}

}  // namespace cdsdk
