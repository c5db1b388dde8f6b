/*
 * Finds dialog templates registered by id and loads icons and bitmaps from the Qt resources under
 * :/qbres. Each icon is built once and cached for the process, so later calls return the same
 * handle.
 */
#include "Resources.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>

#include <map>

namespace {

// Both live for the process: icon handles stay valid as long as the program runs.
std::map<UINT, const DialogTemplate*>& Dialogs() {
  static auto* dialogs = new std::map<UINT, const DialogTemplate*>;
  return *dialogs;
}

std::map<UINT, QIcon*>& Icons() {
  static auto* icons = new std::map<UINT, QIcon*>;
  return *icons;
}

}  // namespace

void CResources::RegisterDialog(const DialogTemplate* dialog) {
  // A later template with the same id replaces the earlier one.
  if (dialog != nullptr) Dialogs()[dialog->id] = dialog;
}

const DialogTemplate* CResources::FindDialog(UINT id) {
  const auto found = Dialogs().find(id);
  return found == Dialogs().end() ? nullptr : found->second;
}

HICON CResources::LoadIcon(UINT id) {
  const auto found = Icons().find(id);
  if (found != Icons().end()) return found->second;
  // Each icon id is a folder whose images, taken in name order, become the sizes of one QIcon; an
  // id without images gives null and is not cached.
  const QDir folder(QStringLiteral(":/qbres/icon/%1").arg(id));
  const QStringList images = folder.entryList(QDir::Files, QDir::Name);
  if (images.isEmpty()) return nullptr;
  auto* icon = new QIcon;
  for (const QString& image : images) icon->addPixmap(QPixmap(folder.filePath(image)));
  Icons()[id] = icon;
  return icon;
}

QImage CResources::LoadBitmap(UINT id) {
  QImage image(QStringLiteral(":/qbres/bitmap/%1.png").arg(id));
  if (image.isNull()) return image;
  // Images with alpha become 32-bit ARGB, others 24-bit RGB.
  return image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                 : image.convertToFormat(QImage::Format_RGB888);
}
