#pragma once

#include "ui/Bitmap.h"
#include "ui/Wnd.h"

class CDC;

/// The bitmap popup: a borderless window of exactly the bitmap's size showing the bitmap
/// with the product name, version and a notice over it. Serves as the start-up splash and
/// as the About window. Lives on the heap and deletes itself when its window is gone; at
/// most one popup exists at a time.
class CSplashWindow : public CWnd {
public:
  /// Clears the current popup if it is this one.
  ~CSplashWindow() override;

  /// Shows bitmap `bitmapId` in a popup centred over `owner` (or on the screen while the
  /// owner is hidden or minimised), closed after `timeLimit` ms (0: only by a key or mouse
  /// press or with its owner). An older popup is closed first. Returns the new popup's
  /// window; null, with nothing changed, for bitmap 0 or a bitmap that cannot be loaded.
  static HWND ShowPopup(unsigned timeLimit, unsigned bitmapId, CWnd* owner);
  /// True when `msg`, a key or mouse-button press for any window, closed the current popup:
  /// the press is used up. False, changing nothing, for other messages or without a popup.
  static bool FilterMessage(MSG* msg);
  /// The popup on screen, or null.
  static CSplashWindow* Current() { return s_current; }

  /// Destroys the popup (which deletes it) and repaints the main window at once.
  void HidePopup();
  /// Draws `text` in bold Arial whose character cell is `height` pixels, black on a
  /// transparent background, with the cell's top-left corner at x, y. Draws nothing for a
  /// null text, a negative position or a height below 1.
  static void DrawTextLine(CDC* dc, int x, int y, const char* text, int height);

protected:
  void PostNcDestroy() override;
  void OnPaint();
  void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

private:
  CSplashWindow() = default;

  CBitmap m_bitmap;
  static inline CSplashWindow* s_current = nullptr;
};
