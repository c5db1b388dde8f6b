#pragma once

#include "QbExport.h"
#include "WinTypes.h"

/// The standard dialogs, shown modally over one owner window. The object remembers a file
/// mask and filter index for the file dialogs, the folder the dialogs start in, and the
/// path chosen in the last dialog. The dialogs are Qt's, reached through a part of the
/// library loaded the first time one is shown; where that part is missing, every dialog fails
/// as if cancelled and standard error says why, once.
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

  /// Sets the 0-based filter pair the file dialogs preselect. False (index unchanged) for a
  /// negative index; larger indexes are kept, and a dialog then starts on the first filter.
  bool SetFilterIndex(int index);
  /// The 0-based filter pair preselected, or the one in force when the last file dialog
  /// returned a file.
  int GetFilterIndex() const;
  /// Replaces the file mask: pairs of NUL-terminated texts (description, then patterns
  /// separated by ';'), ended by an empty text, e.g. "Pictures\0*.jpg;*.jpeg\0\0". False (mask
  /// unchanged) for null or for a mask that does not end within kFileMaskSize bytes.
  bool SetFileMask(const char* mask);

  /// The open dialog at the initial folder, with the mask's filters and the filter index
  /// preselected; only an existing file can be chosen. When a file is chosen, result
  /// (QB_MAX_PATH bytes) receives its full path, the filter index becomes the filter in force,
  /// and the result is true. Cancelled, a null buffer, or a path too long for QB_MAX_PATH:
  /// false, result and filter index unchanged.
  bool BrowseForFileOpen(char* result);
  /// As BrowseForFileOpen, for a file to save to: the chosen file must exist, and the user
  /// is asked before it is replaced.
  bool BrowseForFileSaveAs(char* result);
  /// The colour dialog, preselecting color (0x00BBGGRR), with 16 white custom colours on
  /// every call. True with the chosen colour in color; false (color unchanged) if cancelled.
  bool SelectColor(unsigned long& color) const;

private:
  static bool IncludeTrailingBackslash(char* path);
  bool BrowseForFile(char* result, bool save);

  int m_filterIndex = 0;             ///< 0-based filter pair of the file mask
  char m_fileMask[kFileMaskSize];    ///< filter pairs for the file dialogs
  char m_initialDir[QB_MAX_PATH];    ///< where the dialogs start
  char m_selectedPath[QB_MAX_PATH];  ///< the path chosen in the last dialog
  HWND m_owner = nullptr;
};
