/*
 * Holds a resource bitmap as a QImage and describes it in a BITMAP record on request.
 */
#include "Bitmap.h"

#include "Resources.h"

#include <cstring>

BOOL CBitmap::LoadBitmap(UINT id) {
  m_image = CResources::LoadBitmap(id);
  return m_image.isNull() ? FALSE : TRUE;
}

int CBitmap::GetObject(int size, void* buffer) const {
  if (m_image.isNull() || buffer == nullptr || size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP record;
  record.bmWidth = m_image.width();
  record.bmHeight = m_image.height();
  // The row length is Qt's line stride, so it can be larger than the width times the bytes per
  // pixel.
  record.bmWidthBytes = static_cast<LONG>(m_image.bytesPerLine());
  record.bmPlanes = 1;
  record.bmBitsPixel = static_cast<WORD>(m_image.depth());
  std::memcpy(buffer, &record, sizeof(record));
  return sizeof(record);
}
