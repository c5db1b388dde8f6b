#pragma once

#include "fileio/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CFolderListings;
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
  /// What the reading does with temporary files that writers into the folder left behind.
  enum class Leftovers {
    kKeep,
    /// Removes, once listed, those whose process is gone (see fileio::AtomicFileWriter::
    /// IsLeftover) of the camera SDK's copies (`.cdsdk-<pid>-XXXXXX`) and of the turned
    /// pictures (`.qbimage-<pid>-XXXXXX`), and the SDK's older ones that carry no process id
    /// (`.cdsdk-XXXXXX`): regular files of this user, never a link.
    kRemove,
  };

  /// Starts reading the names in `folder` (which ends with '/') and then their sizes and
  /// times on `reader`; an unreadable folder gives an empty index. The calls below wait for
  /// the names. The names come from `listings` (may be null) while the folder is as it was
  /// listed there; the sizes and times are read every time.
  CFolderIndex(const std::string& folder, CTaskThread& reader,
               Leftovers leftovers = Leftovers::kKeep, CFolderListings* listings = nullptr);
  /// The same for the folder open as `folder` (for reading); none gives an empty index.
  /// Without a reader the folder is read by ReadTogether.
  CFolderIndex(fileio::UniqueFd folder, CTaskThread* reader, Leftovers leftovers = Leftovers::kKeep,
               CFolderListings* listings = nullptr);
  ~CFolderIndex();
  CFolderIndex(const CFolderIndex&) = delete;
  CFolderIndex& operator=(const CFolderIndex&) = delete;

  /// The name of an unmatched file in the folder that holds the camera picture `name`
  /// modified at `modifiedTime` (seconds since 1970; 0 never matches) of `sizeBytes`: the
  /// file `name` itself or a "stem (n).ext" copy of it, carrying that time to the second
  /// and that size (an untouched copy, whoever made it). The file found is taken: it
  /// matches no later picture.
  std::optional<std::string> TakeSamePicture(const std::string& name, std::int64_t modifiedTime,
                                             std::uint64_t sizeBytes);
  /// Takes the unmatched file `name` when it is still as a recorded copy was left: of
  /// `sizeBytes` and modified at `modifiedNs` (nanoseconds since 1970).
  bool TakeRecordedCopy(std::string_view name, std::uint64_t sizeBytes, std::int64_t modifiedNs);
  /// `name` when no file has it, else the first free "stem (2).ext", "stem (3).ext", ...
  std::string FreeName(const std::string& name);
  /// Records that `name` is in use: this walk wrote it, or another program took it.
  void AddTaken(const std::string& name);

  /// Reads the folders of `indexes` (made without a reader) on `reader` in one job: every
  /// folder's names first, in the order given, then the files' sizes and times, so that a
  /// walk going from folder to folder seldom waits for a listing. The indexes stay until
  /// the job is done (StopReading ends it early).
  static void ReadTogether(std::vector<CFolderIndex*> indexes, CTaskThread& reader);
  /// Lists the folder of an index made without a reader now, on the calling thread, before
  /// the index is handed to the walk's.
  void ListNow() { ListAndTell(); }
  /// The folder's descriptor (for lookups and fstatvfs), or -1 for an empty index.
  int Descriptor() const { return m_folderFd; }
  /// Reads each file's size and time the walk has not read, until StopReading (or `stop`,
  /// where given, is set), once the folder is listed (by the walk, when it came first;
  /// call it after ListNow, or where the index's listing was begun).
  void ReadFacts(const std::atomic<bool>* stop = nullptr);
  /// Asks the processor to fetch the fields a lookup reads, which the reading thread wrote,
  /// ahead of the walk's first look (a hint: nothing waits).
  void PrefetchFields() const;
  /// The same for the listed files' entries, once the folder is listed.
  void PrefetchFiles() const;
  /// Asks the reading thread to read no further file's size and time.
  void StopReading() { m_stopReading.store(true, std::memory_order_relaxed); }

  /// The name a "stem (n).ext" copy was made from ("IMG_0001 (2).JPG" -> "IMG_0001.JPG"), or
  /// nothing when `name` is not of that form.
  static std::optional<std::string> OriginalOf(const std::string& name);
  /// "stem (number).ext" for `name`; a name starting with its only '.' has no extension.
  static std::string NumberedName(const std::string& name, unsigned number);

private:
  /// What the walk compares of a file.
  struct Facts {
    bool regular = false;
    std::int64_t modifiedTime = 0;  // seconds
    std::int64_t modifiedNs = 0;
    std::uint64_t sizeBytes = 0;
  };
  /// Size and time of one file of the listing, read once by whichever thread comes first.
  struct FileFacts {
    enum State : std::uint8_t { kUnread, kReading, kRead };
    std::string name;
    std::atomic<std::uint8_t> state{kUnread};
    bool matched = false;  // matched a camera picture; only the walk's thread touches it
    Facts facts;           // once read
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  /// The facts of `file`: as the other thread read them, or read now (and kept, unless
  /// the other thread is reading them: it is not waited for, as it may have lost its
  /// processor).
  Facts Read(FileFacts& file) const;
  /// The thread's work: the listing, then the facts of every file in name order, the order
  /// in which cameras hand out their pictures, so that it keeps ahead of the walk.
  void ReadFolder();
  /// Lists the folder and tells the walk, even when listing fails; false (nothing done)
  /// when the other thread took the listing on.
  bool ListAndTell();
  void List();
  /// Removes the leftovers the listing found.
  void RemoveLeftovers();
  /// The walk's wait for the names: it lists the folder itself unless the reader began.
  void WaitUntilListed();
  /// Waits until whichever thread took the listing on has told it.
  void WaitForListing() const;
  /// The index of the first listed file whose name does not sort before `name`.
  std::size_t FirstNotBefore(std::string_view name) const;
  /// The index of the listed file `name`, or kNone.
  std::size_t Find(std::string_view name) const;
  /// Whether a listed file or one this walk added has `name`.
  bool Taken(const std::string& name) const;

  // What a walk's lookups read comes first, within 32 bytes, so that one or two cache lines
  // hold it (see PrefetchFields).
  int m_folderFd = -1;  // names are looked up relative to it, not path by path
  // The folder is listed by the reader or, when the walk needs the names first, by the
  // walk: whichever takes it on. Once listed, the walk touches the members below.
  enum ListState : std::uint8_t { kUnlisted, kListing, kListed };
  std::atomic<std::uint8_t> m_listState{kUnlisted};
  std::atomic<bool> m_stopReading{false};
  // One entry per file listed, in byte order of the names, so a name and its "(n)" copies
  // are found by binary search; never resized once listed, so the reading thread may walk it.
  std::unique_ptr<FileFacts[]> m_files;
  std::size_t m_fileCount = 0;
  mutable std::size_t m_nextGuess = 0;      // where Find looks first; the walk's thread only
  std::unordered_set<std::string> m_added;  // names in use beyond the listing: written ones
  std::unordered_map<std::string, unsigned> m_nextNumber;
  Leftovers m_leftovers = Leftovers::kKeep;
  CFolderListings* m_listings = nullptr;     // the listing thread's
  std::vector<std::string> m_leftoverNames;  // the listing thread's: candidates to remove
  std::future<void> m_read;                  // waited for before what the thread fills goes
};
