#pragma once

#include "WinTypes.h"

class CBitmap;
class CFont;
class QPaintDevice;

/// A device context: draws on a window (CPaintDC) or, as a memory device context, on the
/// bitmap selected into it.
class CDC {
public:
  CDC();
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC GetSafeHdc() const { return m_painter; }
  /// Makes this a memory device context; draw on it after selecting a bitmap.
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();

  /// Selects a bitmap (memory device contexts only) or a font; returns the previous one
  /// (null for the initial one, which selecting null restores).
  CBitmap* SelectObject(CBitmap* bitmap);
  CFont* SelectObject(CFont* font);

  COLORREF SetTextColor(COLORREF color);
  /// TRANSPARENT or OPAQUE; returns the previous mode.
  int SetBkMode(int mode);

  /// Draws `length` bytes of `text` with the cell's top-left corner at x, y.
  BOOL TextOut(int x, int y, const char* text, int length);
  /// Copies a w x h block from `source` (a memory device context) at sx, sy to x, y.
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
              DWORD rop);
  /// Draws the 32 x 32 image of `icon` at x, y.
  BOOL DrawIcon(int x, int y, HICON icon);

protected:
  /// Starts painting on `device`; the context ends it when done.
  void Begin(QPaintDevice* device);
  void End();

private:
  QPainter* Painter();

  QPainter* m_painter = nullptr;
  bool m_memory = false;
  CBitmap* m_bitmap = nullptr;
  CFont* m_font = nullptr;
  COLORREF m_textColor = RGB(0, 0, 0);
  COLORREF m_bkColor = RGB(255, 255, 255);
  int m_bkMode = OPAQUE;
};
