#pragma once

#include "WinTypes.h"

#include <QImage>

/// A bitmap of the program's resources, drawn through a memory device context.
class CBitmap {
public:
  /// Loads bitmap resource `id`; FALSE when there is none.
  BOOL LoadBitmap(UINT id);
  /// Fills a BITMAP record (`size` must be at least sizeof(BITMAP)); returns the bytes
  /// written, 0 without a bitmap.
  int GetObject(int size, void* buffer) const;
  int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
  bool IsNull() const { return m_image.isNull(); }

  QImage& Image() { return m_image; }
  const QImage& Image() const { return m_image; }

private:
  QImage m_image;
};
