#pragma once

#include "Wnd.h"

/// An edit box of a dialog; its text goes through SetWindowText/GetWindowText.
class CEdit : public CWnd {};
