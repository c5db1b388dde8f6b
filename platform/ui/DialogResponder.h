#pragma once

#include "DialogRequests.h"

#include <optional>

/// Answers the standard dialogs in place of a person. Tests install one with
/// StandardDialogs::SetResponder; without one, the real Qt dialogs appear.
class CDialogResponder {
public:
  virtual ~CDialogResponder() = default;
  /// Returns the IDOK/IDCANCEL/IDYES/IDNO answer, or IDEXTRA for the extra button.
  virtual int AnswerMessageBox(const MessageBoxRequest& request) = 0;
  /// The chosen folder, or nothing when cancelled.
  virtual std::optional<std::string> AnswerFolder(const FolderRequest& request) = 0;
  /// The chosen file and filter, or nothing when cancelled.
  virtual std::optional<FileAnswer> AnswerFile(const FileRequest& request) = 0;
  /// The chosen colour, or nothing when cancelled; may change the custom colours.
  virtual std::optional<COLORREF> AnswerColor(ColorRequest& request) = 0;
  /// True when the folder would be shown.
  virtual bool OpenFolder(const OpenFolderRequest& request) = 0;
};
