#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/// What the destination folder holds, read once per walk, so that a transfer can tell which
/// pictures are already there and choose free "(n)" names without probing the disk name by
/// name. A file that matched one camera picture, or that this walk wrote, is never matched
/// again.
///
/// Telling a picture from another of its name needs each file's size and time, one stat per
/// file: a thread starts reading them as soon as the names are known, so made before the
/// camera is listed, the index costs the walk little more than the listing.
class CFolderIndex {
public:
  /// Reads the names in `folder` (which ends with '/') and starts reading their sizes and
  /// times beside the caller; an unreadable folder gives an empty index.
  explicit CFolderIndex(std::string folder);
  ~CFolderIndex();
  CFolderIndex(const CFolderIndex&) = delete;
  CFolderIndex& operator=(const CFolderIndex&) = delete;

  /// The name of an unmatched file in the folder that holds the camera picture `name`
  /// modified at `modifiedTime` (seconds since 1970; 0 never matches) of `sizeBytes`: the
  /// file `name` itself or a "stem (n).ext" copy of it, carrying that time to the second
  /// and that size, or another size when it is a copy this program turned upright (a JPEG
  /// without EXIF data). The file found is taken: it matches no later picture.
  std::optional<std::string> TakeSamePicture(const std::string& name, std::int64_t modifiedTime,
                                             std::uint64_t sizeBytes);
  /// `name` when no file has it, else the first free "stem (2).ext", "stem (3).ext", ...
  std::string FreeName(const std::string& name);
  /// Records that `name` is in use: this walk wrote it, or another program took it.
  void AddTaken(const std::string& name);

  /// The name a "stem (n).ext" copy was made from ("IMG_0001 (2).JPG" -> "IMG_0001.JPG"), or
  /// nothing when `name` is not of that form.
  static std::optional<std::string> OriginalOf(const std::string& name);
  /// "stem (number).ext" for `name`; a name starting with its only '.' has no extension.
  static std::string NumberedName(const std::string& name, unsigned number);

private:
  /// Size and time of one file of the listing, read once by whichever thread comes first.
  struct FileFacts {
    enum State : std::uint8_t { kUnread, kReading, kRead };
    std::string name;
    std::atomic<std::uint8_t> state{kUnread};
    bool regular = false;
    bool jpegWithoutExif = false;
    std::int64_t modifiedTime = 0;
    std::uint64_t sizeBytes = 0;
  };
  /// The facts of `file`, read now unless the other thread has, or waited for when it is
  /// reading them.
  const FileFacts& Read(FileFacts& file) const;
  void ReadAhead(const std::stop_token& stop) const;
  bool Matches(std::size_t file, std::int64_t modifiedTime, std::uint64_t sizeBytes);

  std::string m_folder;
  int m_folderFd = -1;  // names are looked up relative to it, not path by path
  // One entry per file listed; never resized once listed, so the reading thread may walk it.
  std::unique_ptr<FileFacts[]> m_files;
  std::size_t m_fileCount = 0;
  std::unordered_set<std::string> m_taken;  // every name in use, written ones included
  // Unmatched files (indexes into m_files) by the name they may be a copy of: "IMG_0001.JPG"
  // lists itself and "IMG_0001 (2).JPG", ...
  std::unordered_map<std::string, std::vector<std::size_t>> m_candidates;
  std::unordered_map<std::string, unsigned> m_nextNumber;
  std::jthread m_readAhead;  // last member: joined before the facts it reads go
};
