/*
 * Keeps a pointer to the single application object, set by its constructor and cleared by its
 * destructor, and drives the program's life in AfxWinMain. That function creates the Qt
 * application, then calls InitInstance, and then either ExitInstance or Run.
 */
#include "WinApp.h"

#include "ModalLoops.h"

#include <QApplication>

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() {
  int code = 0;
  // A posted quit supplies the exit code; without one the code is 0.
  return IsQuitPosted(&code) ? code : 0;
}

int CWinApp::Run() {
  // If a quit was posted during InitInstance, the event loop is never entered.
  if (IsQuitPosted()) return ExitInstance();
  QApplication::exec();
  return ExitInstance();
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

void AfxEnableControlContainer() {}

int AfxWinMain(int argc, char** argv) {
  QApplication application(argc, argv);
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
