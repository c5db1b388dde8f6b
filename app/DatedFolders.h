#pragma once

#include "FolderIndex.h"
#include "Subfolders.h"
#include "fileio/UniqueFd.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    std::string path;       ///< the chosen folder's path and `subfolder`
    std::unique_ptr<CFolderIndex> index;
    fileio::UniqueFd handle;  ///< the folder, once it is known to be a real one
    int makeError = 0;        ///< why making it failed (errno); 0 while it did not
    bool filled = false;      ///< a copy was named in it
  };

  /// Starts reading `folder` (its path, ending with '/') at once without subfolders: the
  /// dated folders are known only once the camera is listed (Prepare).
  CDatedFolders(std::string folder, Subfolders layout, CTaskThread& reader);
  ~CDatedFolders();
  CDatedFolders(const CDatedFolders&) = delete;
  CDatedFolders& operator=(const CDatedFolders&) = delete;

  /// The chosen folder's path, ending with '/'.
  const std::string& ChosenFolder() const { return m_folder; }
  /// Starts reading the folders of pictures taken at `times`, in the order given.
  void Prepare(const std::vector<std::int64_t>& times);
  /// The folder of a picture taken at `time`, its reading started when it was not.
  Folder& Of(std::int64_t time);
  /// Makes `folder` when it is missing. False when it cannot be made or something else is
  /// in its place (a file, a link); its makeError says why, and it is not tried again.
  bool Make(Folder& folder);
  /// Ends every index, so the reading thread is free for other work.
  void EndReading();
  /// How many folders copies were named in.
  int Filled() const;
  /// Flushes each folder copies were named in and the folders above it up to the chosen
  /// one, so their entries outlast a power cut.
  void Flush() const;
  /// The least room left in the file systems of the chosen folder and its dated folders.
  std::uint64_t FreeBytes() const;

private:
  Folder& Start(const std::string& subfolder);

  std::string m_folder;
  Subfolders m_layout;
  CTaskThread& m_reader;
  std::map<std::string, std::unique_ptr<Folder>> m_folders;  // by subfolder
};
