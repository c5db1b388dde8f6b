#pragma once

#include "DC.h"

class CWnd;

/// The device context of a window's WM_PAINT handler: paints the window while it lives.
class CPaintDC : public CDC {
public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;
};
