#pragma once

#include "fileio/UniqueFd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// Where the program's starts by one user meet, so that one window serves them all. The
/// first start listens on a local socket in a folder only its user can enter
/// (`$XDG_RUNTIME_DIR/pixferry`, mode 0700, checked to be the user's own); a later start
/// hands its location (or nothing) to it and ends. A lock file held for the first start's
/// life decides which start is first, so a socket left behind by a start that crashed is
/// replaced, never taken for a running window.
class CInstanceChannel {
public:
  enum class Role {
    kFirst,       ///< no other start runs: this one listens
    kHandedOver,  ///< the location went to the running start
    kAlone,       ///< no safe folder for the channel: this start runs by itself
    kNoAnswer,    ///< another start holds the channel but does not take the location
  };

  /// The longest location handed over, in bytes.
  static constexpr std::size_t kMaxLocationBytes = 4096;

  /// `$XDG_RUNTIME_DIR/pixferry`; "" when the runtime folder is not set or not absolute.
  static std::string DefaultFolder();
  /// Whether `location` may be handed over: at most kMaxLocationBytes and no control
  /// characters. A location is only ever compared with the cameras' places, never run or
  /// opened.
  static bool IsPlainLocation(std::string_view location);

  /// A channel in `folder` (made when missing); nothing happens until Claim.
  explicit CInstanceChannel(std::string folder);
  /// Closes the channel; the first start removes its socket.
  ~CInstanceChannel();
  CInstanceChannel(const CInstanceChannel&) = delete;
  CInstanceChannel& operator=(const CInstanceChannel&) = delete;

  /// Becomes the first start, or hands `location` (may be "") to the running one; a location
  /// that is not plain goes as "". Waits at most about two seconds for a first start that is still
  /// setting up its socket.
  Role Claim(std::string_view location);

  /// The first start's listening socket (non-blocking; readable when a later start
  /// connects), or -1.
  int ListeningSocket() const { return m_listening.Get(); }
  /// Takes one waiting hand-over and gives its location ("" when the later start gave
  /// none). Nothing when none waits or it was refused: sent by another user, not a plain
  /// location, or not complete within a second.
  std::optional<std::string> Receive();

private:
  bool OpenFolder();
  Role Listen();
  Role HandOver(std::string_view location);

  std::string m_folder;
  fileio::UniqueFd m_folderFd;
  fileio::UniqueFd m_lock;
  fileio::UniqueFd m_listening;
};
