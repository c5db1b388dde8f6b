/*
 * Shows a bitmap in a self-deleting popup with the product name, version and notice drawn over it.
 * ShowPopup loads the bitmap, closes any popup still up, creates the window over its owner and may
 * set a close timer. s_current holds the one popup, so a key or mouse press (through
 * FilterMessage), the timer or the next ShowPopup can close it. Closing always goes through
 * HidePopup: DestroyWindow ends in PostNcDestroy deleting the object, whose destructor clears
 * s_current.
 */
#include "SplashWindow.h"

#include "ui/PaintDC.h"
#include "ui/WinApi.h"
#include "ui/WinApp.h"

#include "ui/Font.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr const char* kProductName = "Pixferry";
constexpr const char* kVersion = PIXFERRY_VERSION;
constexpr const char* kNotice = "Copies your camera's pictures to your computer.";
constexpr UINT_PTR kCloseTimer = 1;

}  // namespace

BEGIN_MESSAGE_MAP(CSplashWindow, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

CSplashWindow::~CSplashWindow() {
  // An older popup going away must leave a newer one current, so it can still be closed.
  if (s_current == this) s_current = nullptr;
}

HWND CSplashWindow::ShowPopup(unsigned timeLimit, unsigned bitmapId, CWnd* owner) {
  if (bitmapId == 0) return nullptr;
  auto* popup = new (std::nothrow) CSplashWindow;
  if (popup == nullptr) return nullptr;
  // The bitmap is loaded before an older popup is closed, so a failure leaves the screen as it
  // was.
  if (!popup->m_bitmap.LoadBitmap(bitmapId)) {
    delete popup;
    return nullptr;
  }
  // One popup at a time: the About window replaces a splash that is still up.
  if (s_current != nullptr) s_current->HidePopup();
  s_current = popup;

  BITMAP bitmap;
  popup->m_bitmap.GetBitmap(&bitmap);
  int x = 0;
  int y = 0;
  if (owner != nullptr) {
    RECT ownerRect;
    owner->GetWindowRect(&ownerRect);
    // Centres the bitmap on the owner's window rectangle: an owner spanning 100 to 900 across and
    // a 520-pixel bitmap give x = 100 + 400 - 260 = 240.
    x = ownerRect.left + (ownerRect.right - ownerRect.left) / 2 - bitmap.bmWidth / 2;
    y = ownerRect.top + (ownerRect.bottom - ownerRect.top) / 2 - bitmap.bmHeight / 2;
  }
  const char* windowClass =
      AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  if (!popup->CreateEx(0, windowClass, nullptr, WS_POPUP | WS_VISIBLE, x, y, bitmap.bmWidth,
                       bitmap.bmHeight, owner != nullptr ? owner->GetSafeHwnd() : nullptr,
                       nullptr)) {
    // s_current already points here; the destructor clears it, so a failed window leaves no popup
    // current.
    delete popup;
    return nullptr;
  }
  popup->CenterWindow();
  popup->UpdateWindow();
  if (timeLimit != 0) popup->SetTimer(kCloseTimer, timeLimit, nullptr);
  return popup->m_hWnd;
}

bool CSplashWindow::FilterMessage(MSG* msg) {
  if (s_current == nullptr || msg == nullptr) return false;
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
      // Any press, for any window, closes the popup; returning true reports the press as used up.
      s_current->HidePopup();
      return true;
    default:
      return false;
  }
}

void CSplashWindow::HidePopup() {
  // After this line the object no longer exists, so nothing below may touch its members.
  DestroyWindow();  // deletes this object
  if (CWnd* mainWindow = AfxGetMainWnd()) mainWindow->UpdateWindow();
}

void CSplashWindow::PostNcDestroy() { delete this; }

void CSplashWindow::OnTimer(UINT_PTR /*id*/) { HidePopup(); }

void CSplashWindow::OnPaint() {
  CPaintDC dc(this);
  CDC memoryDc;
  if (!memoryDc.CreateCompatibleDC(&dc)) return;
  BITMAP bitmap;
  m_bitmap.GetBitmap(&bitmap);
  CBitmap* previous = memoryDc.SelectObject(&m_bitmap);
  dc.BitBlt(0, 0, bitmap.bmWidth, bitmap.bmHeight, &memoryDc, 0, 0, SRCCOPY);
  // The previous bitmap goes back into the memory DC before DeleteDC, so m_bitmap is not left
  // selected into a deleted DC.
  memoryDc.SelectObject(previous);

  // "Version " takes 8 of the 32 bytes, so snprintf cuts a version text longer than 23 characters.
  char version[32];
  std::snprintf(version, sizeof version, "Version %s", kVersion);
  DrawTextLine(&dc, 15, 95, kProductName, 42);
  DrawTextLine(&dc, 15, 135, version, 22);
  DrawTextLine(&dc, 15, 291, kNotice, 14);
  memoryDc.DeleteDC();
}

void CSplashWindow::DrawTextLine(CDC* dc, int x, int y, const char* text, int height) {
  if (dc == nullptr || text == nullptr || x < 0 || y < 0 || height <= 0) return;
  LOGFONT logFont;
  logFont.lfHeight = height;
  logFont.lfWeight = FW_BOLD;
  logFont.lfCharSet = DEFAULT_CHARSET;
  logFont.lfOutPrecision = OUT_TT_PRECIS;
  logFont.lfClipPrecision = CLIP_LH_ANGLES;
  logFont.lfQuality = DEFAULT_QUALITY;
  logFont.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
  std::strncpy(logFont.lfFaceName, "Arial", LF_FACESIZE - 1);
  CFont font;
  if (!font.CreateFontIndirect(&logFont)) return;
  CFont* previous = dc->SelectObject(&font);
  dc->SetTextColor(RGB(0, 0, 0));
  dc->SetBkMode(TRANSPARENT);
  dc->TextOut(x, y, text, static_cast<int>(std::strlen(text)));
  dc->SelectObject(previous);
  font.DeleteObject();
}
