#pragma once

#include "QbExport.h"
#include "WinTypes.h"

/// The standard dialogs, shown modally over one owner window. The object remembers a file
/// mask and filter index for the file dialogs, the folder the dialogs start in, and the
/// path chosen in the last dialog.
class QB_API CQbDialogs {
public:
  /// Size of the file mask: pairs of NUL-terminated texts (description, then patterns
  /// separated by ';'), ended by an empty text.
  static constexpr int kFileMaskSize = 4096;

  /// owner: parent of every dialog this object shows; may be null.
  explicit CQbDialogs(HWND owner);
  CQbDialogs(const CQbDialogs& other);
  CQbDialogs& operator=(const CQbDialogs& other);
  virtual ~CQbDialogs();

  /// Sets the folder the dialogs start in. False (folder unchanged) for null or for a text
  /// of QB_MAX_PATH characters or more. The folder need not exist.
  bool SetInitialDir(const char* folder);
  /// The object's initial folder; valid as long as the object.
  const char* GetInitialDir() const;

  /// Shows the folder chooser, titled "Choose a folder:", at the initial folder. When the
  /// user chooses a folder, result (QB_MAX_PATH bytes) receives its path ending with '/'
  /// and the result is true. Cancelled, a null buffer, or a path with no room left for the
  /// '/': false, result untouched.
  bool BrowseForDir(char* result);

private:
  static bool IncludeTrailingBackslash(char* path);

  int filterIndex_ = 0;             ///< 0-based filter pair of the file mask
  char fileMask_[kFileMaskSize];    ///< filter pairs for the file dialogs
  char initialDir_[QB_MAX_PATH];    ///< where the dialogs start
  char selectedPath_[QB_MAX_PATH];  ///< the path chosen in the last dialog
  HWND owner_ = nullptr;
};
