/*
 * Reaches the dialog part's function table and forwards each dialog call to it. When no table is
 * available, each call gives nullopt.
 */
#include "QbDialogPart.h"

#include "system/PartLoader.h"

namespace {

/// The loaded part's table; null when it is missing or broken.
const QbDialogPart* Part() {
  static const char anchor = 0;
  // A static local runs the loader only on the first call; its result, null included, is kept for
  // the rest of the process.
  static const QbDialogPart* const table = qbsys::LoadPartTable<QbDialogPart>(
      &anchor, QB_PART_FOLDER, kDialogPartFile, kDialogPartEntry);
  return table;
}

}  // namespace

std::optional<std::string> QbChooseFolder(const FolderRequest& request) {
  const QbDialogPart* part = Part();
  return part != nullptr ? part->chooseFolder(request) : std::nullopt;
}

std::optional<FileAnswer> QbChooseFile(const FileRequest& request) {
  const QbDialogPart* part = Part();
  return part != nullptr ? part->chooseFile(request) : std::nullopt;
}

std::optional<COLORREF> QbChooseColor(ColorRequest& request) {
  const QbDialogPart* part = Part();
  return part != nullptr ? part->chooseColor(request) : std::nullopt;
}
