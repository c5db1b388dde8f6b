#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

/// The entries of folders, kept from one walk to the next while each folder stays as it was
/// listed: a walk lists the destination and its dated folders every time, and most of them
/// have not changed since the last walk. Only the names and their types are kept; whatever
/// a walk needs of a file itself (its size and time) it reads again.
///
/// A folder is known by its device and inode, and is unchanged while its change and
/// modification times are: every entry added, removed or renamed sets the change time to
/// the clock's time at that moment. A listing is kept only where that time tells every later
/// change from the listing: on the local file systems that keep times to the nanosecond
/// (ext4, XFS, Btrfs, F2FS, tmpfs), of a folder last changed before the listing began by the
/// clock the file system stamps with; any other folder is listed at every call. Safe to
/// use from any thread.
class CFolderListings {
public:
  /// One entry of a folder: its name and its d_type (DT_UNKNOWN where not told).
  struct Entry {
    std::string name;
    unsigned char type = 0;
  };
  /// A folder's entries but "." and "..", in byte order of their names.
  using Listing = std::vector<Entry>;

  /// The entries of the folder open as `fd` (not read from yet): kept from an earlier call
  /// for the same folder while it is unchanged, else read now (as far as it could be read;
  /// only a listing read to its end is kept). Without `listings` the folder is always read.
  static std::shared_ptr<const Listing> Of(CFolderListings* listings, int fd);

  /// Whether the file system of `fd` is one whose times tell every change (see above).
  static bool KeepsNanoseconds(int fd);

  /// Folders kept at most; more are listed, and the oldest kept go.
  static constexpr std::size_t kMostKept = 4096;

private:
  struct Kept {
    std::int64_t changedNs = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t use = 0;  // when last used, for keeping the newest
    std::shared_ptr<const Listing> listing;
  };
  /// Whether the change times of folders on `device` (whose folder `fd` is) tell every
  /// change, as the class comment says.
  bool TellsChanges(dev_t device, int fd);
  void Keep(std::pair<dev_t, ino_t> folder, Kept kept);

  std::mutex m_mutex;
  std::map<std::pair<dev_t, ino_t>, Kept> m_kept;
  std::map<dev_t, bool> m_tellsChanges;
  std::uint64_t m_uses = 0;
};
