/*
 * Keeps a process-wide list of the running modal event loops and a posted-quit flag with its exit
 * code. PostQuit sets the flag and quits every listed loop, and the flag stays set until
 * ClearQuit.
 */
#include "ModalLoops.h"

#include <QEventLoop>

#include <algorithm>
#include <vector>

namespace {

bool g_quitPosted = false;
int g_quitCode = 0;

std::vector<QEventLoop*>& RunningLoops() {
  static auto* loops = new std::vector<QEventLoop*>;  // lives for the process
  return *loops;
}

}  // namespace

CModalLoops::CScope::CScope(QEventLoop* loop) : m_loop(loop) { RunningLoops().push_back(loop); }

CModalLoops::CScope::~CScope() {
  // Removes only this scope's loop, so nested scopes may end in any order.
  RunningLoops().erase(std::find(RunningLoops().begin(), RunningLoops().end(), m_loop));
}

void CModalLoops::PostQuit(int exitCode) {
  g_quitPosted = true;
  g_quitCode = exitCode;
  for (QEventLoop* loop : RunningLoops()) loop->quit();
}

bool CModalLoops::QuitPosted(int* exitCode) {
  if (exitCode != nullptr) *exitCode = g_quitCode;
  return g_quitPosted;
}

void CModalLoops::ClearQuit() {
  g_quitPosted = false;
  g_quitCode = 0;
}

void PostQuitMessage(int exitCode) { CModalLoops::PostQuit(exitCode); }
bool IsQuitPosted(int* exitCode) { return CModalLoops::QuitPosted(exitCode); }
void ClearPostedQuit() { CModalLoops::ClearQuit(); }
