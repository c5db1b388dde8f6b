#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

void CDesktopNotifier::Notify(const std::string& summary, const std::string& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage notice = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
  const QVariantMap hints{{"desktop-entry", QString("com.orvelle.Pixferry")}};
  // Application, no notice to replace, icon, summary, body, no actions, hints, the
  // service's own timeout.
  notice << QString("Pixferry") << 0u << QString("pixferry") << QString::fromStdString(summary)
         << QString::fromStdString(body) << QStringList() << hints << -1;
  // Sent without asking for the reply, so a missing service costs nothing and says nothing.
  bus.send(notice);
}
