#pragma once

#include "ui/WinApp.h"

/// The program: runs the main dialog modally and ends when it closes.
class CPixferryApp : public CWinApp {
public:
  BOOL InitInstance() override;
};
