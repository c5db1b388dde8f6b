#pragma once

#include "WinTypes.h"

// A dialog control carries its id as a property of its widget; these read and write it.

/// The child control `id` of `dialog`, or null.
HWND GetDlgItem(HWND dialog, int id);
/// The id `control` was made with, or 0 for a widget that is no dialog control.
int ControlIdOf(HWND control);
/// Gives `control` the id `id`, by which GetDlgItem finds it.
void SetControlId(HWND control, int id);
