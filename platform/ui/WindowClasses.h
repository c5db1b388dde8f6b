#pragma once

#include "WinTypes.h"

// Window classes: a name CWnd::CreateEx is given, standing for how the window is drawn.

using HBRUSH = void*;

/// Registers a window class for CWnd::CreateEx and returns its name. A null background
/// means the window paints all of itself and the system erases nothing.
const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr,
                                HBRUSH background = nullptr, HICON icon = nullptr);
/// Whether the class named `className` was registered with a background brush.
bool WndClassHasBackground(const char* className);
