/*
 * Wraps a QPainter as a device context. A derived window context starts painting through Begin. A
 * memory context creates its painter lazily on the selected bitmap's image at the first drawing
 * call, and selecting another bitmap or deleting the context ends it. Font, text colour and
 * background mode are only stored and are applied on each drawing call.
 */
#include "DC.h"

#include "Bitmap.h"
#include "Font.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>

#include <utility>

namespace {
QColor ToColor(COLORREF color) {
  return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}
}  // namespace

CDC::CDC() = default;

CDC::~CDC() { End(); }

void CDC::Begin(QPaintDevice* device) {
  // Any open painter is ended first, so at most one painter is active per context.
  End();
  m_painter = new QPainter(device);
}

void CDC::End() {
  delete m_painter;
  m_painter = nullptr;
}

QPainter* CDC::Painter() {
  // A memory device context paints on its bitmap only when something is drawn into it.
  if (m_painter == nullptr && m_memory && m_bitmap != nullptr && !m_bitmap->IsNull())
    Begin(&m_bitmap->Image());
  return m_painter;
}

// The given context is not used; a memory context needs only the bitmap selected into it later.
BOOL CDC::CreateCompatibleDC(CDC* /*dc*/) {
  End();
  m_memory = true;
  m_bitmap = nullptr;
  return TRUE;
}

BOOL CDC::DeleteDC() {
  End();
  m_memory = false;
  m_bitmap = nullptr;
  return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  if (!m_memory) return nullptr;
  CBitmap* previous = m_bitmap;
  // The painter on the old image is ended, so the next drawing call begins one on the new bitmap.
  End();
  m_bitmap = bitmap;
  return previous;
}

// The font is not owned; the caller keeps it alive while it is selected.
CFont* CDC::SelectObject(CFont* font) { return std::exchange(m_font, font); }

COLORREF CDC::SetTextColor(COLORREF color) { return std::exchange(m_textColor, color); }

int CDC::SetBkMode(int mode) { return std::exchange(m_bkMode, mode); }

BOOL CDC::TextOut(int x, int y, const char* text, int length) {
  QPainter* painter = Painter();
  if (painter == nullptr || text == nullptr || length < 0) return FALSE;
  // Without a usable selected font, the default QFont is used.
  const QFont font = m_font != nullptr && !m_font->IsNull() ? m_font->Font() : QFont();
  const QString value = QString::fromUtf8(text, length);
  // Metrics are taken for the painter's device, so the box sizes match the device's resolution.
  const QFontMetrics metrics(font, painter->device());
  painter->setFont(font);
  // In OPAQUE mode the text's cell, its advance width by the line height, is first filled with the
  // background colour.
  if (m_bkMode == OPAQUE)
    painter->fillRect(QRect(x, y, metrics.horizontalAdvance(value), metrics.height()),
                      ToColor(m_bkColor));
  painter->setPen(ToColor(m_textColor));
  // drawText places the baseline at the point, so y is moved down by the ascent to keep x, y as
  // the cell's top-left corner.
  painter->drawText(QPoint(x, y + metrics.ascent()), value);
  return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                 DWORD /*rop*/) {
  QPainter* painter = Painter();
  if (painter == nullptr || source == nullptr || source->m_bitmap == nullptr ||
      source->m_bitmap->IsNull())
    return FALSE;
  // Source and target rectangles have the same size, so nothing is scaled; the raster operation is
  // ignored and the image is always copied.
  painter->drawImage(QRect(x, y, width, height), source->m_bitmap->Image(),
                     QRect(sourceX, sourceY, width, height));
  return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  QPainter* painter = Painter();
  if (painter == nullptr || icon == nullptr) return FALSE;
  painter->drawPixmap(x, y, icon->pixmap(32, 32));
  return TRUE;
}
