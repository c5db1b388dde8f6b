#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/// What the destination folder holds, read once per walk, so that a transfer can tell which
/// pictures are already there and choose free "(n)" names without probing the disk name by
/// name. A file that matched one camera picture, or that this walk wrote, is never matched
/// again.
class CFolderIndex {
public:
  /// Reads the names in `folder` (which ends with '/'); an unreadable folder gives an empty
  /// index.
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
  struct Candidate {
    std::string name;
    bool examined = false;
    bool jpegWithoutExif = false;
    std::int64_t modifiedTime = 0;
    std::uint64_t sizeBytes = 0;
  };
  bool Matches(Candidate& candidate, std::int64_t modifiedTime, std::uint64_t sizeBytes) const;

  std::string folder_;
  int folderFd_ = -1;                      // names are looked up relative to it, not path by path
  std::unordered_set<std::string> taken_;  // every name in use, written ones included
  // Unmatched files by the name they may be a copy of: "IMG_0001.JPG" lists itself and
  // "IMG_0001 (2).JPG", ...
  std::unordered_map<std::string, std::vector<Candidate>> candidates_;
  std::unordered_map<std::string, unsigned> nextNumber_;
};
