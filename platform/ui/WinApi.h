#pragma once

#include "WinTypes.h"

// The few free functions of the window system that the program calls.

using HBRUSH = void*;
constexpr int IDC_ARROW = 32512;

/// The child control `id` of `dialog`, or null.
HWND GetDlgItem(HWND dialog, int id);
/// Destroys `window` as the window system does: the object of the window, if any, is told
/// (PostNcDestroy), whatever its own DestroyWindow would do. FALSE for a null window.
BOOL DestroyWindow(HWND window);
/// Ends every running modal loop and any that would start later; the program ends with
/// `exitCode`.
void PostQuitMessage(int exitCode);
/// True once PostQuitMessage was called; `exitCode` receives its code.
bool IsQuitPosted(int* exitCode = nullptr);
/// Forgets a posted quit, so a later modal loop runs again (tests that let a program quit).
void ClearPostedQuit();
/// SM_CXICON/SM_CYICON: 32; SM_CXSCREEN/SM_CYSCREEN: the primary screen; else 0.
int GetSystemMetrics(int index);
/// A standard cursor (IDC_ARROW).
HCURSOR LoadCursor(void* instance, int cursorId);
/// Registers a window class for CWnd::CreateEx and returns its name. A null background
/// means the window paints all of itself and the system erases nothing.
const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr,
                                HBRUSH background = nullptr, HICON icon = nullptr);
/// Whether the class named `className` was registered with a background brush.
bool WndClassHasBackground(const char* className);
