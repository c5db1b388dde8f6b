#pragma once

#include "HostedWindow.h"
#include "MessageMap.h"
#include "WinTypes.h"

#include <map>
#include <memory>
#include <string>

class CMenu;
class QTimer;

/// A window: the object side of a Qt widget. Messages reach it through WindowProc, which
/// routes them through the class's message map and otherwise to DefWindowProc. Qt events of
/// the widget (paint, close, context menu, timers, control notifications) arrive as the
/// corresponding messages.
class CWnd : protected CHostedWindow {
public:
  CWnd();
  /// Destroys the window if it still exists (without PostNcDestroy).
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  /// The widget of the window, or null while none exists.
  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  /// The window object that owns `window`, or null.
  static CWnd* FromHandlePermanent(HWND window);

  /// Creates a top-level window of a class registered with AfxRegisterWndClass. With WS_POPUP
  /// the window has no frame. An owner keeps the window above it and destroys it with it.
  BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x,
                int y, int width, int height, HWND owner, void* menu, void* param = nullptr);
  /// Attaches the dialog control `id` of `parent` to this object; its notifications go to
  /// the parent. False when there is no such control or this object has a window already.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  /// Destroys the window: hides it, detaches it and deletes its widget (later, when called
  /// from inside one of its events), then calls PostNcDestroy.
  virtual BOOL DestroyWindow();

  /// Offered the input messages that a dialog's modal loop takes; TRUE when used up.
  virtual BOOL PreTranslateMessage(MSG* msg);
  /// Handles a message at once, as if the window had received it.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  BOOL ShowWindow(int command);
  /// Paints the window at once if it has pending paint work.
  void UpdateWindow();
  /// Returns TRUE when the window was disabled before.
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  void SetWindowText(const char* text);
  /// Copies at most `maxCount` - 1 bytes and a terminator; returns the bytes copied.
  int GetWindowText(char* buffer, int maxCount) const;
  std::string GetWindowText() const;
  /// The frame rectangle in screen coordinates.
  void GetWindowRect(RECT* rect) const;
  /// The client area: left and top are 0.
  void GetClientRect(RECT* rect) const;
  /// Centres the window over its owner (or `alternateOwner`) when that is visible and not
  /// minimised, else within the screen's work area; always keeps it inside the work area.
  void CenterWindow(CWnd* alternateOwner = nullptr);

  /// Starts or restarts timer `id`: WM_TIMER with `id` every `elapse` ms. Returns `id`, or 0
  /// without a window. The timer callback is not supported and must be null.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* timerProc);
  BOOL KillTimer(UINT_PTR id);

  /// Sets the large or small window icon; returns the previous one.
  HICON SetIcon(HICON icon, BOOL bigIcon);

  DWORD GetStyle() const { return m_style; }
  /// Changes the style bits; WS_MINIMIZEBOX and WS_VISIBLE take effect on the widget.
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  /// The window menu, shown as the window's context menu; null without WS_SYSMENU.
  CMenu* GetSystemMenu(BOOL revert);

  /// A message box owned by this window, through the standard dialogs; `extraButton` (may
  /// be null) adds a button of that text, answered with IDEXTRA.
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK,
                 const char* extraButton = nullptr);

protected:
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  /// DefWindowProc with the message being handled.
  LRESULT Default();
  /// WM_COMMAND: the message map's command rows.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  /// Called after the window is gone; a window object that lives on the heap deletes
  /// itself here.
  virtual void PostNcDestroy();

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

  void OnTimer(UINT_PTR id);
  void OnClose();
  void OnSysCommand(UINT id, LPARAM lParam);
  void OnPaint();

  /// Takes ownership of `widget` as this object's window.
  void AttachWidget(HWND widget, DWORD style, DWORD exStyle);
  void ApplyStyle();

  // What the window's widget asks of it.
  LRESULT OnHostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnHostGone() override;
  bool HasSystemMenu() const override;
  void OnHostSystemMenu(int globalX, int globalY) override;

private:
  friend class CWindowLink;

  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  /// The widget went away under this object (its owner destroyed it).
  void WindowGone();
  void ReleaseWindow(bool deleteWidget);
  void ShowSystemMenu(int globalX, int globalY);

  MSG m_currentMsg;
  DWORD m_style = 0;
  DWORD m_exStyle = 0;
  bool m_ownsWidget = false;
  HICON m_icons[2] = {nullptr, nullptr};
  std::map<UINT_PTR, QTimer*> m_timers;
  std::unique_ptr<CMenu> m_systemMenu;
  std::unique_ptr<class CWindowLink> m_link;
};
