#include "LaterStarts.h"

#include "InstanceChannel.h"

#include <QSocketNotifier>

CLaterStarts::CLaterStarts(CInstanceChannel& channel, LocationHandler onLocation)
    : m_channel(channel), m_onLocation(std::move(onLocation)) {
  if (m_channel.ListeningSocket() < 0) return;
  m_notifier =
      std::make_unique<QSocketNotifier>(m_channel.ListeningSocket(), QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
}

CLaterStarts::~CLaterStarts() = default;

void CLaterStarts::OnReadable() {
  // The handler may run a modal loop (a message box); starts meanwhile wait in the socket's
  // queue until it returns, so locations are taken one after another.
  m_notifier->setEnabled(false);
  while (const std::optional<std::string> location = m_channel.Receive()) m_onLocation(*location);
  m_notifier->setEnabled(true);
}
