#pragma once

class QEventLoop;

/// The modal loops running on the program's thread, and the posted quit that ends them.
class CModalLoops {
public:
  /// Counts `loop` as running until its scope ends; the loop must outlive the scope.
  class CScope {
  public:
    explicit CScope(QEventLoop* loop);
    ~CScope();
    CScope(const CScope&) = delete;
    CScope& operator=(const CScope&) = delete;

  private:
    QEventLoop* m_loop;
  };

  /// Ends every running modal loop and any that would start later; the program ends with
  /// `exitCode`.
  static void PostQuit(int exitCode);
  /// True once PostQuit was called; `exitCode` receives its code.
  static bool QuitPosted(int* exitCode = nullptr);
  /// Forgets a posted quit, so a later modal loop runs again.
  static void ClearQuit();
};

/// CModalLoops::PostQuit, as the window system names it.
void PostQuitMessage(int exitCode);
/// CModalLoops::QuitPosted.
bool IsQuitPosted(int* exitCode = nullptr);
/// CModalLoops::ClearQuit (tests that let a program quit).
void ClearPostedQuit();
