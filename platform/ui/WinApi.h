#pragma once

#include "ControlIds.h"
#include "ModalLoops.h"
#include "WinTypes.h"
#include "WindowClasses.h"

// The few free functions of the window system that the program calls; the ones with a
// module of their own (control ids, modal loops and the posted quit, window classes) come
// with this header.

constexpr int IDC_ARROW = 32512;

/// Destroys `window` as the window system does: the object of the window, if any, is told
/// (PostNcDestroy), whatever its own DestroyWindow would do. FALSE for a null window.
BOOL DestroyWindow(HWND window);
/// SM_CXICON/SM_CYICON: 32; SM_CXSCREEN/SM_CYSCREEN: the primary screen; else 0.
int GetSystemMetrics(int index);
/// A standard cursor (IDC_ARROW).
HCURSOR LoadCursor(void* instance, int cursorId);
/// The program's window that has the keyboard focus, or null when another program's has it.
HWND GetForegroundWindow();
/// Brings the top-level `window` to the front and asks for the focus, restoring it when
/// minimised; the window manager may only mark it as asking for attention. FALSE for null.
BOOL SetForegroundWindow(HWND window);
