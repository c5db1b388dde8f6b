#pragma once

#include "Wnd.h"

/// A static text of a dialog.
class CStatic : public CWnd {};
