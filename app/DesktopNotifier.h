#pragma once

#include <string>

/// Notices through the desktop's notification service (org.freedesktop.Notifications on
/// the session bus), for things that end while the user looks elsewhere.
class CDesktopNotifier {
public:
  /// Sends a notice of Pixferry with `summary` and `body` and returns at once. Nothing
  /// happens, and nothing is reported, when no session bus or no notification service runs.
  static void Notify(const std::string& summary, const std::string& body);
};
