#pragma once

#include "ui/DialogRequests.h"

#include <optional>
#include <string>

// The standard dialogs need Qt Widgets, so they live in a part the library loads the first
// time a dialog is shown: programs that never show one never load Qt. Internal to the
// library.

/// The dialogs the part offers; each is its namesake in StandardDialogs.
struct QbDialogPart {
  std::optional<std::string> (*chooseFolder)(const FolderRequest& request);
  std::optional<FileAnswer> (*chooseFile)(const FileRequest& request);
  std::optional<COLORREF> (*chooseColor)(ColorRequest& request);
};

/// The part's file, in the private folder.
inline constexpr char kDialogPartFile[] = "quillbox-dialogs.so";
/// The part's one function, which returns its table (valid for the rest of the process).
inline constexpr char kDialogPartEntry[] = "QbDialogPartTable";
extern "C" const QbDialogPart* QbDialogPartTable();

// The dialogs, shown through the part. When the part is missing or broken (said once on
// standard error) each gives nothing, as a cancelled dialog does.
std::optional<std::string> QbChooseFolder(const FolderRequest& request);
std::optional<FileAnswer> QbChooseFile(const FileRequest& request);
std::optional<COLORREF> QbChooseColor(ColorRequest& request);
