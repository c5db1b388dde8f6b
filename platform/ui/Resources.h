#pragma once

#include "DialogTemplate.h"
#include "WinTypes.h"

#include <QImage>

/// The program's resources by number. Dialog templates are tables the program registers;
/// icons and bitmaps are Qt resources the program compiles in:
///   :/qbres/icon/<id>/<any>.png   every image of icon <id> (one per size)
///   :/qbres/bitmap/<id>.png       bitmap <id>
class CResources {
public:
  /// Makes `dialog` findable by its id; the table must outlive every dialog made from it.
  static void RegisterDialog(const DialogTemplate* dialog);
  static const DialogTemplate* FindDialog(UINT id);
  /// The icon with all its sizes, shared for the whole process; null when there is none.
  static HICON LoadIcon(UINT id);
  /// The bitmap, in 24-bit RGB when its file has no alpha channel; null image when missing.
  static QImage LoadBitmap(UINT id);
};
