#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CTaskThread;

/// What the destination folder holds, read once per walk, so that a transfer can tell which
/// pictures are already there and choose free "(n)" names without probing the disk name by
/// name. A file that matched one camera picture, or that this walk wrote, is never matched
/// again.
///
/// Reading the folder and telling a picture from another of its name (each file's size and
/// time, one stat per file) is done on a thread beside the walk: made before the camera is
/// listed, the index costs the walk little more than the listing.
class CFolderIndex {
public:
  /// Starts reading the names in `folder` (which ends with '/') and then their sizes and
  /// times on `reader`; an unreadable folder gives an empty index. The calls below wait for
  /// the names.
  CFolderIndex(std::string folder, CTaskThread& reader);
  ~CFolderIndex();
  CFolderIndex(const CFolderIndex&) = delete;
  CFolderIndex& operator=(const CFolderIndex&) = delete;

  /// The name of an unmatched file in the folder that holds the camera picture `name`
  /// modified at `modifiedTime` (seconds since 1970; 0 never matches) of `sizeBytes`: the
  /// file `name` itself or a "stem (n).ext" copy of it, carrying that time to the second
  /// and that size, or another size when it may be a copy this program turned upright (a
  /// JPEG whose EXIF orientation is 1, or without EXIF data). The file found is taken: it
  /// matches no later picture.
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
    bool uprightJpeg = false;
    std::int64_t modifiedTime = 0;
    std::uint64_t sizeBytes = 0;
  };
  /// The facts of `file`, read now unless the other thread has, or waited for when it is
  /// reading them.
  const FileFacts& Read(FileFacts& file) const;
  /// The thread's work: the listing, then the facts of every file in name order, the order
  /// in which cameras hand out their pictures, so that it keeps ahead of the walk.
  void ReadFolder();
  void List();
  void WaitUntilListed() const;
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
  // Set once the thread has listed the folder; only then does the walk touch the members above.
  std::atomic<bool> m_listed{false};
  std::atomic<bool> m_stopReading{false};
  std::future<void> m_read;  // waited for before what the thread fills goes
};
