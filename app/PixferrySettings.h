#pragma once

#include "Subfolders.h"
#include "registry/RegistryTypes.h"

#include <future>
#include <optional>
#include <string>

/// Pixferry's settings in the settings store, under the key an installer creates
/// (HKEY_CURRENT_USER\Software\Orvelle\Pixferry): ImageDirectory, the destination folder,
/// ImageAutoRotate, the orientation option, and Subfolders, the dated folders' layout (a
/// text: "none", "year/day", "day" or "year/month"; any other text reads as none). Without
/// the key nothing is read or written.
///
/// Settings that could not be read (another program holds the store, or the store is
/// damaged) are never written over: what the window shows meanwhile is a default, not the
/// user's setting. Reading goes on in the background until it succeeds; then what the user
/// changed in the meantime is stored, and the rest comes from the store.
class CPixferrySettings {
public:
  enum class State { NotInstalled, Read, Unreadable };
  /// What the store holds; a value that is missing or not of the expected kind is empty.
  struct Values {
    std::optional<std::string> folder;
    std::optional<bool> autoRotate;
    std::optional<Subfolders> subfolders;
  };

  CPixferrySettings() = default;
  /// Waits for a background read still under way (at most the store's read wait).
  ~CPixferrySettings() = default;
  CPixferrySettings(const CPixferrySettings&) = delete;
  CPixferrySettings& operator=(const CPixferrySettings&) = delete;

  /// Reads the settings now, waiting a moment for a busy store.
  State Read(Values& values);
  State GetState() const { return m_state; }
  /// Why the settings are unreadable, to follow "could not read its settings:".
  const char* UnreadableReason() const;

  /// While the settings are unreadable, looks at the background read and starts one when
  /// none runs. True once one has read the store: `values` then holds the stored values the
  /// user did not change meanwhile, and the ones the user changed have been stored.
  bool PollBackgroundRead(Values& values);

  /// Stores a value at once while the program's key exists; while the settings are
  /// unreadable, keeps it instead, to be stored once they are read.
  void StoreFolder(const std::string& folder);
  void StoreAutoRotate(bool on);
  void StoreSubfolders(Subfolders layout);

private:
  struct Attempt {
    State state = State::Unreadable;
    registry::RegStatus status = registry::RegStatus::Success;
    Values values;
  };
  /// One read of the store, on any thread.
  static Attempt ReadStore();
  void Take(const Attempt& attempt, Values& values);

  State m_state = State::NotInstalled;
  registry::RegStatus m_failure = registry::RegStatus::Success;
  Values m_unsaved;  // changed by the user while the settings were unreadable
  std::future<Attempt> m_backgroundRead;
};
