#pragma once

#include "UniqueFd.h"

#include <sys/stat.h>

#include <string>

namespace fileio {

/// A folder whose paths are looked up without ever leaving it, such as a memory card's: each
/// step of a path must be a real folder of the one before it, and the last step a real entry,
/// so a link anywhere in a path (pointing in or out) ends the lookup, and so does "..". The
/// folder itself is found as its path says. Nothing stays open between calls, so a card can
/// be unmounted at any time.
class ConfinedFolder {
public:
  explicit ConfinedFolder(std::string folder) : folder_(std::move(folder)) {}

  /// What a path names. kNotAFile: nothing that could be read as a file (missing, a link, a
  /// folder, a FIFO, a device, a socket); kUnreadable: what it is cannot be told (no
  /// permission, an I/O error; errno says which).
  enum class Entry { kFile, kNotAFile, kUnreadable };

  /// Looks at `relative` (steps separated by '/'; empty steps and "." are passed over) without
  /// opening it, so a FIFO or device is never opened. Fills `facts` for a regular file.
  Entry Look(const std::string& relative, struct stat& facts) const;
  /// The regular file at `relative`, open for reading; none for anything else. A FIFO or
  /// device put in its place after a Look is not opened.
  UniqueFd OpenFile(const std::string& relative) const;
  /// The folder at `relative` (an empty path: the folder itself), open for lookups and
  /// fstatvfs only; none when it is no real folder inside.
  UniqueFd OpenFolder(const std::string& relative) const;
  /// The folder at `relative`, made where missing, step by step, with the user's umask; open
  /// for lookups. None (errno set) when a step cannot be made or is something else than a
  /// real folder: a file, or a link even to a folder (ENOTDIR, ELOOP).
  UniqueFd MakeFolder(const std::string& relative) const;
  /// Removes the regular file at `relative`. False (errno set) when there is none or it
  /// cannot be removed.
  bool RemoveFile(const std::string& relative) const;

private:
  /// The folder holding the last step of `relative`, reached through real folders only, and
  /// that step's name in `name` (empty when the path has no step).
  UniqueFd OpenParent(const std::string& relative, std::string& name) const;

  std::string folder_;
};

}  // namespace fileio
