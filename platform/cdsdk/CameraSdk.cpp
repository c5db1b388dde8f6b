// The C interface: a table of handles over the camera backends.
#include "cdsdk.h"

#include "CameraBackend.h"
#include "CopyFlusher.h"
#include "GPhotoBackend.h"
#include "SimulatorBackend.h"
#include "fileio/AtomicFileWriter.h"
#include "fileio/Utf8Cut.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

static_assert(sizeof(CDVersionRecord) == 40);
static_assert(sizeof(CDDeviceRecord) == 400);
static_assert(offsetof(CDDeviceRecord, name) == 8);
static_assert(sizeof(CDVolumeRecord) == 84);
static_assert(offsetof(CDVolumeRecord, totalBytes) == 4);
static_assert(offsetof(CDVolumeRecord, freeBytes) == 12);
static_assert(sizeof(CDItemRecord) == 544);
static_assert(offsetof(CDItemRecord, flags) == 0);
static_assert(offsetof(CDItemRecord, kind) == 1);
static_assert(offsetof(CDItemRecord, name) == 12);
static_assert(offsetof(CDItemRecord, modifiedTime) == 536);
static_assert(offsetof(CDDestinationRecord, path) == 4);
static_assert(offsetof(CDCopyRecord, hash) == 8);

namespace cdsdk {
namespace {

constexpr std::uint32_t kDeviceRecordMagic = 0x4B445343;  // "CSDK"
/// Hidden names of partly written pictures; kept, so leftovers of older versions go too.
constexpr char kTempPrefix[] = ".cdsdk-";
/// Writeback of a copy starts on what arrived during each this long. A copy that arrives
/// faster is written by the flush of its batch, on the SDK's thread, which leaves the
/// reading thread free for the data; a slow camera's copy has little left to write when the
/// caller waits for its flush.
constexpr std::chrono::milliseconds kWritebackInterval{100};

/// An open camera, shared by the handles under it so that closing the camera (even from
/// inside a progress callback) never frees it under a running call.
struct Source {
  std::unique_ptr<CameraDevice> device;
  bool open = true;
};

struct Item {
  std::shared_ptr<Source> source;
  std::size_t volume = 0;
  ItemDescription description;
  bool opened = false;
  std::uint64_t openCount = 0;  // tells a picture of an earlier opening from the current one
};

struct ListedDevice {
  DeviceDescription description;
  std::uint32_t backend = 0;
};
struct DeviceEnumeration {
  std::vector<ListedDevice> devices;
  std::size_t next = 0;
};
struct SourceHandle {
  std::shared_ptr<Source> source;
};
struct VolumeEnumeration {
  std::shared_ptr<Source> source;
  std::size_t next = 0;
};
struct VolumeHandle {
  std::shared_ptr<Source> source;
  std::size_t volume = 0;
};
struct ItemEnumeration {
  std::shared_ptr<Source> source;
  std::size_t volume = 0;
  std::vector<ItemDescription> items;
  std::size_t next = 0;
};
struct ItemHandle {
  std::shared_ptr<Item> item;
};
struct PictureHandle {
  std::shared_ptr<Item> item;
  std::uint64_t openCount = 0;
};
/// A complete copy being flushed and named beside the caller; needs no camera any more.
struct PendingCopy {
  std::future<int> named;  ///< 0, or the errno of the failure
  std::uint64_t sizeBytes = 0;
  fileio::ContentDigest hash{};
};

using Object = std::variant<DeviceEnumeration, SourceHandle, VolumeEnumeration, VolumeHandle,
                            ItemEnumeration, ItemHandle, PictureHandle, PendingCopy>;

bool Alive(const std::shared_ptr<Source>& source) { return source && source->open; }
bool Alive(const DeviceEnumeration&) { return true; }
bool Alive(const SourceHandle& h) { return Alive(h.source); }
bool Alive(const VolumeEnumeration& h) { return Alive(h.source); }
bool Alive(const VolumeHandle& h) { return Alive(h.source); }
bool Alive(const ItemEnumeration& h) { return Alive(h.source); }
bool Alive(const ItemHandle& h) { return Alive(h.item->source); }
bool Alive(const PictureHandle& h) {
  return Alive(h.item->source) && h.item->opened && h.item->openCount == h.openCount;
}
bool Alive(const PendingCopy&) { return true; }

/// Where the cameras come from, by name: a device record carries its backend's place in
/// this table. Adding a backend is adding a line here and a case to ChooseBackend.
struct BackendKind {
  const char* name;
  /// Makes the backend; `setting` is what ChooseBackend found for it.
  std::unique_ptr<CameraBackend> (*make)(const std::string& setting);
};
constexpr BackendKind kBackends[] = {
    {"simulated",
     [](const std::string& bus) -> std::unique_ptr<CameraBackend> {
       return std::make_unique<SimulatorBackend>(bus);
     }},
    {"libgphoto2",
     [](const std::string&) -> std::unique_ptr<CameraBackend> {
       return std::make_unique<GPhotoBackend>();
     }},
};
constexpr std::size_t kBackendCount = std::size(kBackends);

/// The place in kBackends of the backend `name`; a name not in the table does not build.
consteval std::uint32_t BackendNamed(std::string_view name) {
  for (std::uint32_t index = 0; index < kBackendCount; ++index)
    if (kBackends[index].name == name) return index;
  throw "no camera backend of that name";
}

/// The backend that serves the cameras now, with its setting.
struct BackendChoice {
  std::uint32_t index;
  std::string setting;
};

/// The one place that reads the environment: simulated cameras while CDSDK_SIMULATOR names
/// a folder (the bus), else what libgphoto2 finds. Asked at every call, so a test that points
/// the variable at a new bus is served from it.
BackendChoice ChooseBackend() {
  const char* bus = std::getenv("CDSDK_SIMULATOR");
  if (bus != nullptr && *bus != '\0') return {BackendNamed("simulated"), bus};
  return {BackendNamed("libgphoto2"), ""};
}

class Sdk {
public:
  std::recursive_mutex mutex;
  bool started = false;
  /// Kept for the life of the process, like the backends: its thread serves every session.
  CopyFlusher flusher;

  /// The backend ChooseBackend chooses, and its place in kBackends. Made on first use and
  /// kept while its setting holds: libgphoto2's holds what libgphoto2 loads once per
  /// process; a simulator is made again for another bus.
  CameraBackend& Chosen(std::uint32_t& index);

  CDHandle Add(Object object) {
    const CDHandle handle = ++lastHandle_;
    objects_.emplace(handle, std::move(object));
    return handle;
  }

  /// The live object of that kind behind the handle, or null.
  template <typename T>
  T* Find(CDHandle handle) {
    const auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    T* object = std::get_if<T>(&it->second);
    return object != nullptr && Alive(*object) ? object : nullptr;
  }

  template <typename T>
  bool Remove(CDHandle handle) {
    if (Find<T>(handle) == nullptr) return false;
    objects_.erase(handle);
    return true;
  }

  /// Forgets the handles that can never be used again (those under a closed camera), so a
  /// long session does not keep every item it ever listed. A call still running keeps what
  /// it uses alive itself.
  void DropStale() {
    std::erase_if(objects_, [](const auto& entry) {
      return !std::visit([](const auto& object) { return Alive(object); }, entry.second);
    });
  }

  /// Drops every handle and closes every camera, so a call still running on one (from
  /// inside a progress callback) sees it closed.
  void Clear() {
    for (auto& [handle, object] : objects_)
      if (auto* source = std::get_if<SourceHandle>(&object)) source->source->open = false;
    objects_.clear();
  }

private:
  std::unique_ptr<CameraBackend> backends_[kBackendCount];
  std::string settings_[kBackendCount];  // what each backend was made with
  // Handles keep counting across SDK sessions, so a handle of a finished session stays stale.
  CDHandle lastHandle_ = 0;
  std::unordered_map<CDHandle, Object> objects_;
};

Sdk& TheSdk() {
  static Sdk sdk;
  return sdk;
}

CameraBackend& Sdk::Chosen(std::uint32_t& index) {
  BackendChoice choice = ChooseBackend();
  index = choice.index;
  std::unique_ptr<CameraBackend>& backend = backends_[index];
  if (!backend || settings_[index] != choice.setting) {
    backend = kBackends[index].make(choice.setting);
    settings_[index] = std::move(choice.setting);
  }
  return *backend;
}

/// Copies text into a fixed field, cut at a character boundary so the field stays UTF-8.
void CopyText(char* field, std::size_t size, const std::string& text) {
  const std::size_t length = fileio::Utf8CutLength(text, size - 1);
  std::memcpy(field, text.data(), length);
  std::memset(field + length, 0, size - length);
}

/// Each result code with the cause it stands for, in words that can follow "because".
struct ResultText {
  CDResult result;
  const char* text;
};
constexpr ResultText kResultTexts[] = {
    {CD_OK, "nothing failed"},
    {CD_ERR_NOT_STARTED, "the camera software is not started"},
    {CD_ERR_VERSION, "the camera software is of another version"},
    {CD_ERR_BAD_HANDLE, "the camera software was asked about something it no longer knows"},
    {CD_ERR_BAD_ARGUMENT, "the camera software was asked something it cannot answer"},
    {CD_ERR_NO_MORE, "there is nothing more to list"},
    {CD_ERR_DEVICE_NOT_FOUND, "the camera was disconnected"},
    {CD_ERR_DEVICE_FAILED, "the camera refused the request"},
    {CD_ERR_READ, "a file on the camera could not be read"},
    {CD_ERR_SEQUENCE, "the camera software was asked things out of order"},
    {CD_ERR_NO_MEMORY, "there is not enough memory"},
    {CD_ERR_CANCELLED, "the transfer was stopped"},
    {CD_ERR_DEVICE_BUSY, "another program is using the camera"},
    {CD_ERR_PERMISSION, "permission denied"},
    {CD_ERR_DISK_FULL, "the disk is full"},
    {CD_ERR_INCOMPLETE, "the camera did not deliver the whole file"},
    {CD_ERR_DESTINATION, "the folder cannot be written"},
    {CD_ERR_NAME_TOO_LONG, "the path is too long for the folder"},
    {CD_ERR_WRITE, "the copy could not be written to the disk"},
};

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

/// The result code for a failure to create, flush or name the destination file.
CDResult ResultOfFileError(int error) {
  if (IsDiskFull(error)) return CD_ERR_DISK_FULL;
  switch (error) {
    case ENAMETOOLONG:
      return CD_ERR_NAME_TOO_LONG;
    case EEXIST:
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
      return CD_ERR_DESTINATION;
    default:
      return CD_ERR_WRITE;
  }
}

std::int32_t CountOf(std::size_t size) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(size, std::numeric_limits<std::int32_t>::max()));
}

/// What WritePicture hands on to the naming of the file.
struct WrittenPicture {
  std::int64_t modifiedTime = 0;
  std::uint64_t sizeBytes = 0;
  fileio::ContentDigest hash{};
};

/// Writes the picture's data into an unnamed file beside `destination`'s path, hashing it on
/// the way, and checks it holds exactly the listed size; `file` is then ready for its Commit.
/// Progress stops at 99: 100 is kept for the moment the file is complete under its name.
CDResult WritePicture(CDHandle picture, const CDDestinationRecord* destination,
                      CDProgressCallback progress, std::uint32_t context,
                      fileio::AtomicFileWriter& file, WrittenPicture& written) {
  Sdk& sdk = TheSdk();
  const PictureHandle* handle = sdk.Find<PictureHandle>(picture);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  if (destination == nullptr || destination->kind != 0) return CD_ERR_BAD_ARGUMENT;
  const char* path = destination->path;
  if (path == nullptr || *path == '\0') return CD_ERR_BAD_ARGUMENT;
  // The callback may release handles, even finish the SDK; keep what this call uses alive.
  const std::shared_ptr<Item> item = handle->item;
  const std::shared_ptr<Source> source = item->source;

  // A picture appears under its name only once whole and flushed, and never over a file.
  if (!file.Create(path, fileio::CommitMode::kNewName)) return ResultOfFileError(file.Error());
  const std::uint64_t listedSize = item->description.sizeBytes;
  // Claiming the room first makes a picture that cannot fit fail before any data moves.
  if (!file.Reserve(listedSize)) return CD_ERR_DISK_FULL;
  std::uint32_t reported = 0;
  bool anyReported = false;
  bool stopAsked = false;
  auto writebackStarted = std::chrono::steady_clock::now();
  const CopyProgress onChunk = [&](std::uint64_t done, std::uint64_t total) {
    const std::uint64_t percent = total == 0 ? 0 : std::min<std::uint64_t>(done * 100 / total, 99);
    // The disk starts on the data while more arrives.
    if (const auto now = std::chrono::steady_clock::now();
        now - writebackStarted >= kWritebackInterval) {
      file.StartWriteback();
      writebackStarted = now;
    }
    if (!anyReported || percent > reported) {
      reported = static_cast<std::uint32_t>(percent);
      anyReported = true;
      if (progress != nullptr && progress(reported, 0, context) != CD_OK) stopAsked = true;
    }
    return source->open && !stopAsked;
  };
  CopyTarget target(file.Descriptor());
  const CopyOutcome outcome =
      source->device->CopyItem(item->volume, item->description, target, onChunk);
  if (stopAsked) return CD_ERR_CANCELLED;  // the temporary file goes with `file`
  switch (outcome) {
    case CopyOutcome::kCopied:
      break;
    case CopyOutcome::kStopped:
    case CopyOutcome::kReadFailed:
      return CD_ERR_READ;  // a stop no caller asked for comes from a camera that went
    case CopyOutcome::kReadDenied:
      return CD_ERR_PERMISSION;
    case CopyOutcome::kWriteFailed:
      return IsDiskFull(target.WriteError()) ? CD_ERR_DISK_FULL : CD_ERR_WRITE;
  }
  if (!source->open) return CD_ERR_READ;
  if (target.Bytes() != listedSize) return CD_ERR_INCOMPLETE;
  written.modifiedTime = item->description.modifiedTime;
  written.sizeBytes = target.Bytes();
  written.hash = target.Digest();
  return CD_OK;
}

CDResult Commit(fileio::AtomicFileWriter& file, std::int64_t modifiedTime) {
  return file.Commit(modifiedTime) ? CD_OK : ResultOfFileError(file.Error());
}

}  // namespace
}  // namespace cdsdk

using namespace cdsdk;

// Every entry point takes the lock and checks that the SDK is started.
#define CDSDK_ENTER                \
  Sdk& sdk = TheSdk();             \
  std::lock_guard lock(sdk.mutex); \
  if (!sdk.started) return CD_ERR_NOT_STARTED

extern "C" {

CDResult CDStartSDK(const CDVersionRecord* version, uint32_t /*options*/) {
  Sdk& sdk = TheSdk();
  std::lock_guard lock(sdk.mutex);
  if (version == nullptr) return CD_ERR_BAD_ARGUMENT;
  if (version->size != sizeof(CDVersionRecord)) return CD_ERR_VERSION;
  std::uint32_t backend = 0;
  sdk.Chosen(backend);
  sdk.started = true;
  return CD_OK;
}

CDResult CDGetDeviceGeneration(uint32_t* generation) {
  Sdk& sdk = TheSdk();
  std::lock_guard lock(sdk.mutex);
  if (generation == nullptr) return CD_ERR_BAD_ARGUMENT;
  std::uint32_t backend = 0;
  // Another backend chosen is another set of cameras.
  const std::uint64_t combined = sdk.Chosen(backend).DeviceGeneration() * 1099511628211u + backend;
  *generation = static_cast<uint32_t>(combined ^ (combined >> 32));
  return CD_OK;
}

CDResult CDFinishSDK(void) {
  CDSDK_ENTER;
  sdk.Clear();
  // Copies begun and not finished are named all the same, before the SDK is done.
  sdk.flusher.WaitUntilIdle();
  sdk.started = false;
  return CD_OK;
}

CDResult CDEnumDeviceReset(uint32_t /*kind*/, CDHandle* deviceEnum) {
  CDSDK_ENTER;
  if (deviceEnum == nullptr) return CD_ERR_BAD_ARGUMENT;
  DeviceEnumeration enumeration;
  std::uint32_t backend = 0;
  for (DeviceDescription& device : sdk.Chosen(backend).Devices())
    enumeration.devices.push_back({std::move(device), backend});
  *deviceEnum = sdk.Add(std::move(enumeration));
  return CD_OK;
}

CDResult CDGetDeviceCount(CDHandle deviceEnum, int32_t* count) {
  CDSDK_ENTER;
  const DeviceEnumeration* enumeration = sdk.Find<DeviceEnumeration>(deviceEnum);
  if (enumeration == nullptr) return CD_ERR_BAD_HANDLE;
  if (count == nullptr) return CD_ERR_BAD_ARGUMENT;
  *count = CountOf(enumeration->devices.size());
  return CD_OK;
}

CDResult CDEnumDeviceNext(CDHandle deviceEnum, CDDeviceRecord* record) {
  CDSDK_ENTER;
  DeviceEnumeration* enumeration = sdk.Find<DeviceEnumeration>(deviceEnum);
  if (enumeration == nullptr) return CD_ERR_BAD_HANDLE;
  if (record == nullptr) return CD_ERR_BAD_ARGUMENT;
  if (enumeration->next >= enumeration->devices.size()) return CD_ERR_NO_MORE;
  const auto& [device, backend] = enumeration->devices[enumeration->next++];
  std::memset(record, 0, sizeof *record);
  record->magic = kDeviceRecordMagic;
  record->backend = backend;
  CopyText(record->name, sizeof record->name, device.name);
  if (device.port.size() >= sizeof record->port) return CD_ERR_DEVICE_NOT_FOUND;
  CopyText(record->port, sizeof record->port, device.port);
  return CD_OK;
}

CDResult CDEnumDeviceRelease(CDHandle deviceEnum) {
  CDSDK_ENTER;
  return sdk.Remove<DeviceEnumeration>(deviceEnum) ? CD_OK : CD_ERR_BAD_HANDLE;
}

CDResult CDOpenSource(const CDDeviceRecord* record, CDHandle* source) {
  CDSDK_ENTER;
  if (record == nullptr || source == nullptr || record->magic != kDeviceRecordMagic ||
      record->backend >= kBackendCount ||
      std::memchr(record->port, '\0', sizeof record->port) == nullptr)
    return CD_ERR_BAD_ARGUMENT;
  std::uint32_t backend = 0;
  CameraBackend& chosen = sdk.Chosen(backend);
  // A camera of a backend no longer chosen is no longer among the connected ones.
  if (record->backend != backend) return CD_ERR_DEVICE_NOT_FOUND;
  CameraBackend::OpenFailure failure = CameraBackend::OpenFailure::kGone;
  std::unique_ptr<CameraDevice> device = chosen.Open(record->port, failure);
  if (!device) {
    switch (failure) {
      case CameraBackend::OpenFailure::kGone:
        return CD_ERR_DEVICE_NOT_FOUND;
      case CameraBackend::OpenFailure::kBusy:
        return CD_ERR_DEVICE_BUSY;
      case CameraBackend::OpenFailure::kNoPermission:
        return CD_ERR_PERMISSION;
      case CameraBackend::OpenFailure::kRefused:
        break;
    }
    return CD_ERR_DEVICE_FAILED;
  }
  auto opened = std::make_shared<Source>();
  opened->device = std::move(device);
  *source = sdk.Add(SourceHandle{std::move(opened)});
  return CD_OK;
}

CDResult CDGetSourceInfo(CDHandle source, CDSourceRecord* record) {
  CDSDK_ENTER;
  const SourceHandle* handle = sdk.Find<SourceHandle>(source);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  if (record == nullptr) return CD_ERR_BAD_ARGUMENT;
  CopyText(record->serial, sizeof record->serial, handle->source->device->Serial());
  return CD_OK;
}

CDResult CDCloseSource(CDHandle source) {
  CDSDK_ENTER;
  SourceHandle* handle = sdk.Find<SourceHandle>(source);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  handle->source->open = false;  // makes every handle under it stale
  sdk.Remove<SourceHandle>(source);
  sdk.DropStale();
  return CD_OK;
}

CDResult CDEnumVolumeReset(CDHandle source, CDHandle* volumeEnum) {
  CDSDK_ENTER;
  const SourceHandle* handle = sdk.Find<SourceHandle>(source);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  if (volumeEnum == nullptr) return CD_ERR_BAD_ARGUMENT;
  *volumeEnum = sdk.Add(VolumeEnumeration{handle->source, 0});
  return CD_OK;
}

CDResult CDEnumVolumeNext(CDHandle volumeEnum, CDHandle* volume) {
  CDSDK_ENTER;
  VolumeEnumeration* enumeration = sdk.Find<VolumeEnumeration>(volumeEnum);
  if (enumeration == nullptr) return CD_ERR_BAD_HANDLE;
  if (volume == nullptr) return CD_ERR_BAD_ARGUMENT;
  if (enumeration->next >= enumeration->source->device->VolumeCount()) return CD_ERR_NO_MORE;
  VolumeHandle next{enumeration->source, enumeration->next++};
  *volume = sdk.Add(std::move(next));
  return CD_OK;
}

CDResult CDEnumVolumeRelease(CDHandle volumeEnum) {
  CDSDK_ENTER;
  return sdk.Remove<VolumeEnumeration>(volumeEnum) ? CD_OK : CD_ERR_BAD_HANDLE;
}

CDResult CDGetVolumeInfo(CDHandle volume, CDVolumeRecord* record) {
  CDSDK_ENTER;
  const VolumeHandle* handle = sdk.Find<VolumeHandle>(volume);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  if (record == nullptr) return CD_ERR_BAD_ARGUMENT;
  CameraDevice& device = *handle->source->device;
  const std::optional<VolumeCapacity> capacity = device.Capacity(handle->volume);
  if (!capacity) return CD_ERR_DEVICE_FAILED;
  std::memset(record, 0, sizeof *record);
  record->totalBytes = capacity->totalBytes;
  record->freeBytes = capacity->freeBytes;
  CopyText(record->name, sizeof record->name, device.VolumeName(handle->volume));
  return CD_OK;
}

CDResult CDEnumImageItemReset(CDHandle volume, uint32_t /*depth*/, uint32_t /*options*/,
                              CDHandle* itemEnum) {
  CDSDK_ENTER;
  const VolumeHandle* handle = sdk.Find<VolumeHandle>(volume);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  if (itemEnum == nullptr) return CD_ERR_BAD_ARGUMENT;
  std::optional<std::vector<ItemDescription>> items = handle->source->device->Items(handle->volume);
  if (!items) return CD_ERR_DEVICE_FAILED;
  *itemEnum = sdk.Add(ItemEnumeration{handle->source, handle->volume, std::move(*items), 0});
  return CD_OK;
}

CDResult CDGetImageItemCount(CDHandle itemEnum, int32_t* count) {
  CDSDK_ENTER;
  const ItemEnumeration* enumeration = sdk.Find<ItemEnumeration>(itemEnum);
  if (enumeration == nullptr) return CD_ERR_BAD_HANDLE;
  if (count == nullptr) return CD_ERR_BAD_ARGUMENT;
  *count = CountOf(enumeration->items.size());
  return CD_OK;
}

CDResult CDEnumImageItemNext(CDHandle itemEnum, CDHandle* item) {
  CDSDK_ENTER;
  ItemEnumeration* enumeration = sdk.Find<ItemEnumeration>(itemEnum);
  if (enumeration == nullptr) return CD_ERR_BAD_HANDLE;
  if (item == nullptr) return CD_ERR_BAD_ARGUMENT;
  if (enumeration->next >= enumeration->items.size()) return CD_ERR_NO_MORE;
  auto next = std::make_shared<Item>();
  next->source = enumeration->source;
  next->volume = enumeration->volume;
  next->description = enumeration->items[enumeration->next++];
  *item = sdk.Add(ItemHandle{std::move(next)});
  return CD_OK;
}

CDResult CDEnumItemRelease(CDHandle itemEnum) {
  CDSDK_ENTER;
  return sdk.Remove<ItemEnumeration>(itemEnum) ? CD_OK : CD_ERR_BAD_HANDLE;
}

CDResult CDGetItemInfo(CDHandle item, CDItemRecord* record) {
  CDSDK_ENTER;
  const ItemHandle* handle = sdk.Find<ItemHandle>(item);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  if (record == nullptr) return CD_ERR_BAD_ARGUMENT;
  const ItemDescription& description = handle->item->description;
  if (description.infoFails) return CD_ERR_DEVICE_FAILED;
  std::memset(record, 0, sizeof *record);
  record->flags = description.flags;
  switch (description.kind) {
    case MediaKind::kMovie:
      record->kind = CD_ITEM_KIND_MOVIE;
      break;
    case MediaKind::kSideFile:
      record->kind = CD_ITEM_KIND_SIDE_FILE;
      break;
    case MediaKind::kPicture:
    case MediaKind::kOther:
      record->kind = CD_ITEM_KIND_PICTURE;
      break;
  }
  record->sizeBytes = description.sizeBytes;
  record->modifiedTime = description.modifiedTime;
  CopyText(record->name, sizeof record->name, description.name);
  return CD_OK;
}

CDResult CDGetItemPath(CDHandle item, char* path, uint32_t size) {
  CDSDK_ENTER;
  const ItemHandle* handle = sdk.Find<ItemHandle>(item);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  const std::string& itemPath = handle->item->description.path;
  if (path == nullptr || itemPath.size() >= size) return CD_ERR_BAD_ARGUMENT;
  std::memcpy(path, itemPath.c_str(), itemPath.size() + 1);
  return CD_OK;
}

CDResult CDOpenImage(CDHandle item) {
  CDSDK_ENTER;
  const ItemHandle* handle = sdk.Find<ItemHandle>(item);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  Item& opened = *handle->item;
  if (!opened.source->device->OpenItem(opened.volume, opened.description))
    return CD_ERR_DEVICE_FAILED;
  if (!opened.opened) ++opened.openCount;
  opened.opened = true;
  return CD_OK;
}

CDResult CDCloseImage(CDHandle item) {
  CDSDK_ENTER;
  const ItemHandle* handle = sdk.Find<ItemHandle>(item);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  if (!handle->item->opened) return CD_ERR_SEQUENCE;
  handle->item->opened = false;  // makes its picture handles stale
  return CD_OK;
}

CDResult CDGetPicture(CDHandle item, CDHandle* picture) {
  CDSDK_ENTER;
  const ItemHandle* handle = sdk.Find<ItemHandle>(item);
  if (handle == nullptr) return CD_ERR_BAD_HANDLE;
  if (picture == nullptr) return CD_ERR_BAD_ARGUMENT;
  if (!handle->item->opened) return CD_ERR_SEQUENCE;
  *picture = sdk.Add(PictureHandle{handle->item, handle->item->openCount});
  return CD_OK;
}

CDResult CDGetImageData(CDHandle picture, const CDDestinationRecord* destination,
                        CDProgressCallback progress, uint32_t context, uint32_t /*options*/) {
  CDSDK_ENTER;
  fileio::AtomicFileWriter file(kTempPrefix);
  WrittenPicture written;
  CDResult result = WritePicture(picture, destination, progress, context, file, written);
  if (result == CD_OK) result = Commit(file, written.modifiedTime);
  // A stop asked now comes too late: the picture is complete under its name.
  if (result == CD_OK && progress != nullptr) progress(100, 0, context);
  return result;
}

CDResult CDStartImageData(CDHandle picture, const CDDestinationRecord* destination,
                          CDProgressCallback progress, uint32_t context, CDHandle* pending) {
  CDSDK_ENTER;
  if (pending == nullptr) return CD_ERR_BAD_ARGUMENT;
  auto file = std::make_unique<fileio::AtomicFileWriter>(kTempPrefix);
  WrittenPicture written;
  const CDResult result = WritePicture(picture, destination, progress, context, *file, written);
  if (result != CD_OK) return result;
  // The flush waits for the disk; the caller meanwhile reads the next picture from the camera.
  *pending = sdk.Add(
      PendingCopy{sdk.flusher.Submit(std::move(file), written.modifiedTime, written.sizeBytes),
                  written.sizeBytes, written.hash});
  return CD_OK;
}

CDResult CDFinishImageData(CDHandle pending) {
  CDSDK_ENTER;
  PendingCopy* copy = sdk.Find<PendingCopy>(pending);
  if (copy == nullptr) return CD_ERR_BAD_HANDLE;
  if (copy->named.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    sdk.flusher.Hurry();
  const int error = copy->named.get();
  sdk.Remove<PendingCopy>(pending);
  return error == 0 ? CD_OK : ResultOfFileError(error);
}

CDResult CDGetCopyInfo(CDHandle pending, CDCopyRecord* record) {
  CDSDK_ENTER;
  const PendingCopy* copy = sdk.Find<PendingCopy>(pending);
  if (copy == nullptr) return CD_ERR_BAD_HANDLE;
  if (record == nullptr) return CD_ERR_BAD_ARGUMENT;
  record->sizeBytes = copy->sizeBytes;
  std::memcpy(record->hash, copy->hash.data(), sizeof record->hash);
  return CD_OK;
}

CDResult CDDeleteImage(CDHandle volume, CDHandle item) {
  CDSDK_ENTER;
  const VolumeHandle* volumeHandle = sdk.Find<VolumeHandle>(volume);
  const ItemHandle* itemHandle = sdk.Find<ItemHandle>(item);
  if (volumeHandle == nullptr || itemHandle == nullptr) return CD_ERR_BAD_HANDLE;
  const Item& doomed = *itemHandle->item;
  if (doomed.source != volumeHandle->source || doomed.volume != volumeHandle->volume)
    return CD_ERR_BAD_ARGUMENT;
  return doomed.source->device->DeleteItem(doomed.volume, doomed.description)
             ? CD_OK
             : CD_ERR_DEVICE_FAILED;
}

CDResult CDGetPortFolder(const char* port, char* folder, uint32_t size) {
  Sdk& sdk = TheSdk();
  std::lock_guard lock(sdk.mutex);
  if (port == nullptr || folder == nullptr) return CD_ERR_BAD_ARGUMENT;
  std::uint32_t backend = 0;
  const std::optional<std::string> found = sdk.Chosen(backend).PortFolder(port);
  if (!found || found->size() >= size) return CD_ERR_BAD_ARGUMENT;
  std::memcpy(folder, found->c_str(), found->size() + 1);
  return CD_OK;
}

CDResult CDGetResultText(CDResult result, const char** text) {
  if (text == nullptr) return CD_ERR_BAD_ARGUMENT;
  for (const ResultText& known : kResultTexts) {
    if (known.result != result) continue;
    *text = known.text;
    return CD_OK;
  }
  return CD_ERR_BAD_ARGUMENT;
}

}  // extern "C"
