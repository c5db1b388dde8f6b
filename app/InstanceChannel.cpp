#include "InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>

namespace {

constexpr const char* kSocketName = "socket";
constexpr const char* kLockName = "lock";
// A first start takes the lock a moment before its socket listens.
constexpr int kConnectAttempts = 20;
constexpr std::chrono::milliseconds kConnectPause{100};
constexpr std::chrono::milliseconds kReceiveTime{1000};

bool SocketAddress(const std::string& folder, sockaddr_un& address) {
  const std::string path = folder + "/" + kSocketName;
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

/// The user on the other end of a connected local socket is this process's user.
bool PeerIsThisUser(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

bool SendAll(int socket, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

std::string CInstanceChannel::DefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return "";
  return std::string(runtime) + "/pixferry";
}

bool CInstanceChannel::IsPlainLocation(std::string_view location) {
  if (location.size() > kMaxLocationBytes) return false;
  for (const char c : location) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

CInstanceChannel::CInstanceChannel(std::string folder) : m_folder(std::move(folder)) {}

CInstanceChannel::~CInstanceChannel() {
  if (m_listening.IsOpen()) ::unlinkat(m_folderFd.Get(), kSocketName, 0);
}

bool CInstanceChannel::OpenFolder() {
  if (m_folder.empty()) return false;
  if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // The folder must be the user's own and closed to everyone else: a folder another user
  // made (or a link to one) would let them listen in or hand over locations.
  m_folderFd.Reset(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  return m_folderFd.IsOpen() && ::fstat(m_folderFd.Get(), &info) == 0 &&
         info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

CInstanceChannel::Role CInstanceChannel::Claim(std::string_view location) {
  if (!OpenFolder()) return Role::kAlone;
  m_lock.Reset(
      ::openat(m_folderFd.Get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!m_lock.IsOpen()) return Role::kAlone;
  if (::flock(m_lock.Get(), LOCK_EX | LOCK_NB) == 0) return Listen();
  const bool held = errno == EWOULDBLOCK;
  m_lock.Reset();
  if (!held) return Role::kAlone;
  return HandOver(IsPlainLocation(location) ? location : std::string_view());
}

CInstanceChannel::Role CInstanceChannel::Listen() {
  sockaddr_un address{};
  if (!SocketAddress(m_folder, address)) return Role::kAlone;
  // Whatever socket is there was left by a start that ended: the lock was free.
  ::unlinkat(m_folderFd.Get(), kSocketName, 0);
  fileio::UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listening.IsOpen() ||
      ::bind(listening.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening.Get(), 8) != 0)
    return Role::kAlone;
  // The folder already keeps everyone else out; the socket itself is the user's alone too,
  // where the file system lets its mode change (else it keeps the one the umask gave it).
  std::ignore = ::fchmodat(m_folderFd.Get(), kSocketName, 0600, 0);
  m_listening = std::move(listening);
  return Role::kFirst;
}

CInstanceChannel::Role CInstanceChannel::HandOver(std::string_view location) {
  sockaddr_un address{};
  if (!SocketAddress(m_folder, address)) return Role::kAlone;
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kConnectPause);
    fileio::UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!peer.IsOpen()) return Role::kNoAnswer;
    if (::connect(peer.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      continue;
    if (!PeerIsThisUser(peer.Get()) || !SendAll(peer.Get(), location)) return Role::kNoAnswer;
    ::shutdown(peer.Get(), SHUT_WR);
    return Role::kHandedOver;
  }
  return Role::kNoAnswer;
}

std::optional<std::string> CInstanceChannel::Receive() {
  if (!m_listening.IsOpen()) return std::nullopt;
  fileio::UniqueFd peer(::accept4(m_listening.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!peer.IsOpen() || !PeerIsThisUser(peer.Get())) return std::nullopt;
  // The later start sends its location and closes its side at once.
  const auto deadline = std::chrono::steady_clock::now() + kReceiveTime;
  std::string location;
  char buffer[1024];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{peer.Get(), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&wait, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t got = ::recv(peer.Get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    location.append(buffer, static_cast<std::size_t>(got));
    if (location.size() > kMaxLocationBytes) return std::nullopt;
  }
  if (!IsPlainLocation(location)) return std::nullopt;
  return location;
}
