/*
 * Tests how the dialog takes a location given at start, and how later starts of the built program
 * hand theirs over. StartPixferry spawns the program with a changed environment; WaitForExit waits
 * while dispatching Qt events, so the window in this process can take the handover while the child
 * runs. The fixture lists three simulated cameras, the first of which refuses to open, so a window
 * that opened cameras in list order would record a message. The tests check that a location
 * selects its camera, that a second start ends with exit status 0 and moves the window to its
 * camera, and that a real first start keeps running.
 */
#include "DialogFixture.h"

#include "InstanceChannel.h"

#include <QWidget>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The process environment, declared by the program as POSIX requires; StartPixferry copies it.
extern char** environ;

namespace {

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

/// Starts the program with `arguments` and this process's environment changed by
/// `changes` (nothing unsets a variable); -1 when it cannot start.
pid_t StartPixferry(const std::vector<std::string>& arguments, const Environment& changes) {
  // Each variable named in `changes` is dropped from the copy and then added back only when its
  // value is set, so nullopt removes it.
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    bool changed = false;
    // Matching on name plus "=" keeps DISPLAY from also catching a variable such as DISPLAY_NAME.
    for (const auto& [name, value] : changes) changed |= text.starts_with(name + "=");
    if (!changed) variables.push_back(text);
  }
  for (const auto& [name, value] : changes)
    if (value) variables.push_back(name + "=" + *value);
  // envp and argv point into `variables` and `argumentTexts`, which stay alive until posix_spawn
  // returns.
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> argumentTexts{PIXFERRY_PATH};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argumentTexts) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns 0 on success; any other value means no child, so -1.
  return ::posix_spawn(&pid, PIXFERRY_PATH, nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid
                                                                                             : -1;
}

/// Waits for `pid` to end while the window's events are dispatched: its exit status, or
/// -1 when it still runs after `limit` (it is then killed).
int WaitForExit(pid_t pid, std::chrono::seconds limit) {
  // Polling with WNOHANG instead of a blocking waitpid keeps the window's events dispatched while
  // the child runs.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    QTest::qWait(20);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Past the deadline the child is killed and reaped before -1 is returned, so no process outlives
  // the test.
  return -1;
}

/// Without a display: a start that tried to open a window would fail.
Environment NoDisplay(const TempDir& runtime) {
  // Each display variable is removed, so a start that tried to open a window would fail instead of
  // showing one.
  return {{"XDG_RUNTIME_DIR", runtime.path().string()},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"QT_QPA_PLATFORM", std::nullopt}};
}

class LaterStartTest : public PixferryDialogTest {
protected:
  void SetUp() override {
    PixferryDialogTest::SetUp();
    // Listed first (by name), and another program holds it: opening it would say so.
    AddCamera("a-cam", "Canon PowerShot A40", 2, 4096000, 1024000, R"(, "open_refusal": "busy")");
    AddCamera("b-cam", "Nikon D90", 3);
    AddCamera("c-cam", "Olympus C-5050", 1);
  }
  // Each camera of the simulated bus is a folder under bus_.path(); its path is the location a
  // start can pass.
  std::string Location(const std::string& camera) const { return (bus_.path() / camera).string(); }
};

TEST_F(LaterStartTest, StartedWithALocationTheWindowOpensOnThatCamera) {
  CPixferryDlg dialog;
  // A file URL of a folder inside b-cam's folder still selects b-cam, and a-cam, which refuses to
  // open, is never tried.
  dialog.SelectLocation("file://" + Location("b-cam") + "/CF/DCIM");
  Run(dialog, [&](Controls& c) {
    EXPECT_EQ(c.cameras()->currentText().toStdString(), "Nikon D90");
    EXPECT_EQ(c.text(IDC_IMAGES), "3");
    c.Expect(DialogState::Ready);
  });
  EXPECT_TRUE(responder_.messages.empty()) << "the held camera was never opened";
}

TEST_F(LaterStartTest, ASecondStartHandsItsLocationToTheRunningWindowAndEnds) {
  TempDir runtime;
  const ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.path().string());
  // The test claims the first role in this process, so the spawned programs find the socket and
  // become later starts.
  CInstanceChannel first(CInstanceChannel::DefaultFolder());
  ASSERT_EQ(first.Claim(""), CInstanceChannel::Role::kFirst);
  CPixferryDlg dialog;
  dialog.SelectLocation(Location("b-cam"));
  dialog.ListenForLaterStarts(&first);
  Run(dialog, [&](Controls& c) {
    // Another window takes the focus first, so the dialog coming to the front afterwards can be
    // seen.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }));
    // The "--" ends the options, so the location that follows is taken as a location.
    const pid_t second = StartPixferry({"--", Location("c-cam")}, NoDisplay(runtime));
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitForExit(second, std::chrono::seconds(10)), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return c.cameras()->currentText().toStdString() == "Olympus C-5050";
    })) << c.cameras()->currentText().toStdString();
    EXPECT_EQ(c.text(IDC_IMAGES), "1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog.m_hWnd; }))
        << "the window came to the front";

    // A camera URL that matches no listed camera; the selection must not change.
    const pid_t third = StartPixferry({"gphoto2://[usb:001,004]/"}, NoDisplay(runtime));
    EXPECT_EQ(WaitForExit(third, std::chrono::seconds(10)), 0);
    // Nothing is expected to change, so a fixed wait gives any change time to show.
    QTest::qWait(100);
    EXPECT_EQ(c.cameras()->currentText().toStdString(), "Olympus C-5050")
        << "a location of no listed camera changes nothing";
  });
  EXPECT_TRUE(responder_.messages.empty());
}

TEST_F(LaterStartTest, TheInstalledProgramsSecondStartEndsAtOnceWhileTheFirstRuns) {
  TempDir runtime;
  // This first start keeps the test's display and uses the test's config folder, so it can open
  // its window.
  const pid_t first = StartPixferry({}, {{"XDG_RUNTIME_DIR", runtime.path().string()},
                                         {"XDG_CONFIG_HOME", config_.dir().path().string()}});
  ASSERT_GT(first, 0);
  const fs::path socket = runtime / "pixferry/socket";
  // Waits up to 500 times 20 ms, ten seconds, for the first start to make its socket.
  for (int i = 0; i < 500 && !fs::exists(socket); ++i) QTest::qWait(20);
  ASSERT_TRUE(fs::exists(socket)) << "the first start listens";
  const pid_t second = StartPixferry({Location("b-cam")}, NoDisplay(runtime));
  EXPECT_EQ(WaitForExit(second, std::chrono::seconds(10)), 0);
  // waitpid with WNOHANG returns 0 while the child still runs.
  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the first start still runs";
  ::kill(first, SIGTERM);
  ::waitpid(first, nullptr, 0);
}

}  // namespace
