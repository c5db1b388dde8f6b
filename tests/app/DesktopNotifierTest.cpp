// Runs on a private session bus of its own (dbus-run-session), where a stand-in takes the
// desktop notification service's name.
#include "DesktopNotifier.h"

#include "DialogFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QWidget>

#include <mutex>
#include <vector>

namespace {

// The name and object path of the freedesktop notification service.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

/// The notification service, as far as Notify goes: records every call and answers it.
class NotificationStandIn : public QDBusVirtualObject {
public:
  NotificationStandIn()
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stand-in")) {
    // True only if both steps succeed; && skips registering the object when the service name could
    // not be taken.
    registered_ = bus_.registerService(kService) &&
                  bus_.registerVirtualObject(kPath, this, QDBusConnection::SingleNode);
  }
  ~NotificationStandIn() override {
    bus_.unregisterObject(kPath);
    bus_.unregisterService(kService);
    QDBusConnection::disconnectFromBus("stand-in");
  }

  bool Registered() const { return registered_; }
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != kService || message.member() != "Notify") return false;
    {
      // The lock lets Calls() read the list while calls are still being recorded.
      const std::lock_guard lock(mutex_);
      calls_.push_back(message.arguments());
    }
    // Notify answers with a 32-bit notification id; the sender gets a reply instead of waiting for
    // a timeout.
    connection.send(message.createReply(QVariant::fromValue(1u)));
    return true;
  }
  // Returns a copy taken under the lock, so the caller can read it without holding the lock.
  std::vector<QList<QVariant>> Calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

private:
  QDBusConnection bus_;
  bool registered_ = false;
  mutable std::mutex mutex_;
  std::vector<QList<QVariant>> calls_;
};

/// Counts Qt's warnings while it lives.
class WarningCounter {
public:
  // The previous handler is kept so the destructor can put it back.
  WarningCounter() { previous_ = qInstallMessageHandler(&Count); }
  ~WarningCounter() { qInstallMessageHandler(previous_); }
  // Static because the handler is a plain function with no object; the count is never reset, which
  // works as long as each test runs in a process of its own.
  static int Warnings() { return warnings_; }

private:
  static void Count(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Debug messages and any text containing one of the two phrases are not counted; every other
    // message is, including info messages.
    if (type != QtDebugMsg && !text.contains("propagateSizeHints") && !text.contains("raise()"))
      ++warnings_;
  }
  static inline int warnings_ = 0;
  QtMessageHandler previous_ = nullptr;
};

TEST(DesktopNotifier, TheNoticeReachesTheNotificationServiceAsPixferrys) {
  StandardDialogs::EnsureApplication();
  NotificationStandIn service;
  ASSERT_TRUE(service.Registered()) << "no private session bus: run under dbus-run-session";
  CDesktopNotifier::Notify("The images are transferred to the folder '/p/'.", "3 copied");
  // qWaitFor runs the event loop until the condition holds or its timeout passes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.Calls().size() == 1u; }))
      << service.Calls().size();
  const QList<QVariant> call = service.Calls()[0];
  // The eight arguments of Notify are application name, id to replace, icon, summary, body,
  // actions, hints and timeout.
  ASSERT_EQ(call.size(), 8);
  EXPECT_EQ(call[0].toString(), "Pixferry");
  // An id of 0 asks for a new notice rather than replacing one.
  EXPECT_EQ(call[1].toUInt(), 0u);
  EXPECT_EQ(call[2].toString(), "pixferry");
  EXPECT_EQ(call[3].toString(), "The images are transferred to the folder '/p/'.");
  EXPECT_EQ(call[4].toString(), "3 copied");
  EXPECT_TRUE(call[5].toStringList().isEmpty());
  // A timeout of -1 leaves the expiry to the service.
  EXPECT_EQ(call[7].toInt(), -1);
}

/// Sends a notice and lets its delivery run: Qt's warnings meanwhile.
int WarningsOfANotice() {
  StandardDialogs::EnsureApplication();
  const WarningCounter warnings;
  CDesktopNotifier::Notify("Headline.", "1 copied");
  // Delivery is asynchronous, so the event loop runs for a while with the counter still installed,
  // letting any warning arrive.
  QTest::qWait(200);
  return WarningCounter::Warnings();
}

// Each test runs in a process of its own, so the bus is looked for afresh.
TEST(DesktopNotifier, WithoutAServiceNothingHappensAndNothingIsSaid) {
  // Nothing holds the service name on this process's bus.
  EXPECT_EQ(WarningsOfANotice(), 0);
}

TEST(DesktopNotifier, WithoutASessionBusNothingHappensAndNothingIsSaid) {
  // The address names a socket that does not exist, so no connection can be made.
  const ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  EXPECT_EQ(WarningsOfANotice(), 0);
}

TEST_F(PixferryDialogTest, ATransferEndingWhileTheWindowIsNotActiveIsNoticedOnTheDesktop) {
  NotificationStandIn service;
  ASSERT_TRUE(service.Registered());
  AddCamera("cam", "Canon PowerShot S45", 2);
  TempDir pictures;
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    QWidget other;
    other.show();
    // Another window is made active, so the dialog is not active when the transfer ends.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }));
    c.click(IDC_TRANSFER);
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.Calls().size() == 1u; }))
        << service.Calls().size();

    // With the dialog active again, the second transfer must not send a notice.
    dialog.m_hWnd->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog.m_hWnd; }));
    c.click(IDC_TRANSFER);
    // No notice can be waited for, so the test waits a fixed time before counting.
    QTest::qWait(200);
  });
  // Both transfers ended with a message, so the second transfer did end.
  ASSERT_EQ(responder_.messages.size(), 2u);
  ASSERT_EQ(service.Calls().size(), 1u) << "none while the window is active";
  const QList<QVariant> call = service.Calls()[0];
  EXPECT_EQ(call[3].toString().toStdString(),
            "The images are transferred to the folder '" + pictures.folder() + "'.");
  // The two pictures added to the camera give "2 copied".
  EXPECT_EQ(call[4].toString().toStdString(), "2 copied");
}

}  // namespace
