#pragma once

#include <functional>
#include <memory>
#include <string>

class CInstanceChannel;
class QSocketNotifier;

/// Hands the locations that later starts of the program send through the instance channel
/// to the window, on the window's thread, while the window's loop (or a modal loop inside
/// it) runs.
class CLaterStarts {
public:
  using LocationHandler = std::function<void(const std::string& location)>;

  /// Watches the first start's `channel` (kept by the caller, outliving this object);
  /// `onLocation` gets each location received ("" when a start gave none).
  CLaterStarts(CInstanceChannel& channel, LocationHandler onLocation);
  ~CLaterStarts();
  CLaterStarts(const CLaterStarts&) = delete;
  CLaterStarts& operator=(const CLaterStarts&) = delete;

private:
  void OnReadable();

  CInstanceChannel& m_channel;
  LocationHandler m_onLocation;
  std::unique_ptr<QSocketNotifier> m_notifier;
};
