#pragma once

#include "WinTypes.h"

class CWnd;

/// The program's application object; exactly one exists while the program runs.
class CWinApp {
public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  /// Sets the program up; FALSE ends the program at once (after ExitInstance).
  virtual BOOL InitInstance();
  /// Returns the program's exit code: the one PostQuitMessage gave, else 0.
  virtual int ExitInstance();
  /// Runs the application's event loop until the program quits.
  virtual int Run();

  /// Kept for the framework's contract: Qt draws every control in the desktop's style.
  BOOL Enable3dControlsStatic() { return TRUE; }

  CWnd* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();
/// The application's main window, or null.
CWnd* AfxGetMainWnd();
/// Kept for the framework's contract; Qt needs no control container.
void AfxEnableControlContainer();
/// The program's entry: makes the Qt application, runs InitInstance and then Run or
/// ExitInstance, and returns the exit code.
int AfxWinMain(int argc, char** argv);
