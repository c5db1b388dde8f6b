#pragma once

#include "FolderIndex.h"
#include "Subfolders.h"
#include "fileio/UniqueFd.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CFolderListings;
class CTaskThread;

/// The folders one walk compares with and writes into: the chosen folder, or with
/// subfolders each picture's dated folder inside it. Each has its CFolderIndex, read on
/// the session's task thread. A dated folder is looked up and made inside the chosen
/// folder only, never through a link; a missing one is made (with the user's umask) when
/// the first picture goes into it.
class CDatedFolders {
public:
  /// One folder of the walk.
  struct Folder {
    std::string subfolder;  ///< relative to the chosen folder, with its '/'; "" for itself
    const std::string* chosen = nullptr;  ///< the chosen folder's path, ending with '/'
    CFolderIndex* index = nullptr;        ///< owned by the CDatedFolders
    bool exists = false;                  ///< a real folder inside, found or made
    int makeError = 0;                    ///< why making it failed (errno); 0 while it did not
    bool filled = false;                  ///< a copy was named in it
    bool turned = false;  ///< a copy an earlier transfer named in it went to be turned

    /// The chosen folder's path and `subfolder`.
    std::string Path() const { return *chosen + subfolder; }
  };

  /// Starts reading `folder` (its path, ending with '/') at once without subfolders. With
  /// them, the dated folders there are listed at once, newest first, while the camera is
  /// listed; which of them a walk needs is known only then (Prepare). Each index reads its
  /// folder with `leftovers`. The folders' names come from `listings` (may be null) while
  /// a folder is as it was listed there.
  CDatedFolders(std::string folder, Subfolders layout, CTaskThread& reader,
                CFolderIndex::Leftovers leftovers = CFolderIndex::Leftovers::kKeep,
                CFolderListings* listings = nullptr);
  ~CDatedFolders();
  CDatedFolders(const CDatedFolders&) = delete;
  CDatedFolders& operator=(const CDatedFolders&) = delete;

  /// The chosen folder's path, ending with '/'.
  const std::string& ChosenFolder() const { return m_folder; }
  /// Takes the folders of pictures taken at `times`: those listed meanwhile as they are, the
  /// others read from now on, in the order given. The listing of the rest ends.
  void Prepare(const std::vector<std::int64_t>& times);
  /// The folder of a picture taken at `time`, its reading started when it was not.
  Folder& Of(std::int64_t time);
  /// Makes `folder` when it is missing. False when it cannot be made or something else is
  /// in its place (a file, a link); its makeError says why, and it is not tried again.
  bool Make(Folder& folder);
  /// Ends every index, so the reading thread is free for other work once it has closed them
  /// (a job after those reading them). The folders go with them: nothing but the
  /// object's end is to follow.
  void EndReading();
  /// How many folders copies were named in.
  int Filled() const;
  /// Flushes each folder copies were named or turned in and the folders above it up to the
  /// chosen one, so their entries outlast a power cut: those on one file system with one
  /// flush of it where that stands for theirs (see fileio::FlushFolders).
  void Flush() const;
  /// The least room left in the file systems of the chosen folder and its dated folders
  /// (while their indexes are there).
  std::uint64_t FreeBytes() const;

private:
  using FolderMap = std::map<std::string, Folder>;  // a folder stays where it was made
  /// A new entry for `subfolder`, which sorts just before `at` (or at the end), without an index.
  Folder& Added(FolderMap::iterator at, std::string subfolder);
  /// The folder `subfolder`, made known; its index (made here, on the walk's thread) is read
  /// on the reader thread by a job of its own, or with `together` by the job Prepare starts.
  Folder& Start(const std::string& subfolder, bool together = false);
  /// The dated folder `subfolder` open for reading, when it is a real folder inside; its
  /// parent is looked up once for all its siblings.
  fileio::UniqueFd OpenDated(const std::string& subfolder);
  /// A dated folder listed before the walk knew it needed it. Its name is kept in the entry,
  /// so that looking at it costs the walk one trip to the listing thread's memory, not two:
  /// a dated folder's name is at most 10 characters (see DatedNamesIn), inside a year folder's.
  struct Listed {
    static constexpr std::size_t kLongest = 2 * (10 + 1);
    std::array<char, kLongest> name{};
    std::uint8_t size = 0;
    std::unique_ptr<CFolderIndex> index;

    Listed(std::string_view subfolder, std::unique_ptr<CFolderIndex> listedIndex);
    std::string_view Subfolder() const { return {name.data(), size}; }
  };
  /// What the listing job shares with the walk, beyond the walk's end.
  struct ListingJob {
    /// Taken by the job as it begins, or by StopListing first, when the job does nothing.
    std::atomic<bool> begun{false};
    std::atomic<bool> listed{false};       ///< m_listed is the walk's now
    std::atomic<bool> stopReading{false};  ///< no further file's size and time
  };
  /// The reader's job while the camera is listed: lists the dated folders in the chosen
  /// folder (by their names' form, real folders only), newest first, until told to stop.
  /// Then, with the listing handed over to the walk, it reads their files' sizes and times,
  /// the oldest folder first, touching nothing of this object, which may be gone by then:
  /// the indexes go with a job after this one.
  void ListExisting(ListingJob& job);
  /// Ends the listing: waits until the job has handed over what it listed when it began,
  /// else tells it to do nothing.
  void StopListing();

  std::string m_folder;
  Subfolders m_layout;
  CTaskThread& m_reader;
  CFolderIndex::Leftovers m_leftovers;
  CFolderListings* m_listings;                        // used on m_reader only
  FolderMap m_folders;                                // by subfolder
  SameDay m_sameDay;                                  // around the time last looked up,
  Folder* m_sameDayFolder = nullptr;                  // whose folder this is
  std::vector<std::pair<SameDay, Folder*>> m_days;    // each day's folder, once known
  std::map<std::string, fileio::UniqueFd> m_parents;  // the dated folders' parents, as looked up
  // ListExisting's, until it has handed them over; then the walk's, the indexes it needs
  // and those it does not (which the listing job may still be reading) alike. The walk
  // reads but never writes these entries: they stay in the reader's processor's cache.
  std::vector<Listed> m_listed;
  std::vector<std::unique_ptr<CFolderIndex>> m_started;  // the indexes Start made
  std::atomic<bool> m_stopListing{false};
  std::shared_ptr<ListingJob> m_listingJob = std::make_shared<ListingJob>();
};
