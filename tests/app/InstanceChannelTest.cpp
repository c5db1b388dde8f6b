/*
 * Tests the single-instance channel. The first start claims a private folder and listens on a Unix
 * socket in it; later starts connect and hand their location over, and the first start reads it
 * with Receive. SendRaw plays any other program writing to the socket, to check what Receive
 * accepts. The tests cover the modes of the folder and the socket, handing over plain and
 * non-plain locations, replacing a socket left by a process that ended, the folders Claim refuses,
 * and the default folder taken from XDG_RUNTIME_DIR.
 */
#include "InstanceChannel.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using Role = CInstanceChannel::Role;

/// Connects to the channel's socket as any program could and sends `bytes`.
void SendRaw(const fs::path& socketPath, const std::string& bytes) {
  // The address is zeroed and strncpy copies at most one byte less than sun_path, so the path
  // always ends in a zero byte. MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE and
  // ending the test.
  const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
  ::close(peer);
}

TEST(InstanceChannel, TheFirstStartListensAndLaterOnesHandOverTheirLocation) {
  TempDir runtime;
  const std::string folder = (runtime / "pixferry").string();
  CInstanceChannel first(folder);
  // kFirst: this channel now owns the folder and listens on its socket.
  ASSERT_EQ(first.Claim("/media/me/CARD"), Role::kFirst);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "no other user may enter";
  ASSERT_EQ(::stat((folder + "/socket").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Receive does not block: with no start waiting it gives nullopt.
  EXPECT_EQ(first.Receive(), std::nullopt) << "nothing waits yet";

  // An empty location counts as a location too: the later start still hands it over and ends with
  // no listening socket (-1).
  for (const std::string location : {"gphoto2://[usb:001,004]/", "", "/media/me/My Card"}) {
    CInstanceChannel later(folder);
    EXPECT_EQ(later.Claim(location), Role::kHandedOver);
    EXPECT_EQ(later.ListeningSocket(), -1);
    EXPECT_EQ(first.Receive(), location);
  }
  CInstanceChannel controlled(folder);
  // A location with a newline is not sent as it stands; the first start receives an empty
  // location, not nullopt.
  EXPECT_EQ(controlled.Claim("/media/me/CARD\n--erase"), Role::kHandedOver);
  EXPECT_EQ(first.Receive(), "") << "a location that is not plain goes as none";
}

TEST(InstanceChannel, OnlyAPlainLocationIsTakenFromTheSocket) {
  TempDir runtime;
  CInstanceChannel first((runtime / "pixferry").string());
  ASSERT_EQ(first.Claim(""), Role::kFirst);
  const fs::path socketPath = runtime / "pixferry/socket";
  // The same check runs on the receiving side: bytes from any peer that hold an escape sequence
  // give nullopt.
  SendRaw(socketPath, "/media/me/CARD\x1b]0;title");
  EXPECT_EQ(first.Receive(), std::nullopt) << "control characters";
  // One byte over kMaxLocationBytes is refused, and exactly kMaxLocationBytes is accepted.
  SendRaw(socketPath, std::string(CInstanceChannel::kMaxLocationBytes + 1, 'a'));
  EXPECT_EQ(first.Receive(), std::nullopt) << "too long";
  SendRaw(socketPath, std::string(CInstanceChannel::kMaxLocationBytes, 'a'));
  EXPECT_EQ(first.Receive(), std::string(CInstanceChannel::kMaxLocationBytes, 'a'));
}

TEST(InstanceChannel, ASocketLeftByAStartThatEndedIsReplaced) {
  TempDir runtime;
  const std::string folder = (runtime / "pixferry").string();
  {
    CInstanceChannel crashed(folder);
    ASSERT_EQ(crashed.Claim(""), Role::kFirst);
    // Its socket stays behind, as after a crash; only the lock goes with the process.
    fs::rename(fs::path(folder) / "socket", runtime / "kept");
  }
  // Putting the socket back leaves a file that no process listens on; the next start must still
  // become first and listen again.
  fs::rename(runtime / "kept", fs::path(folder) / "socket");
  CInstanceChannel next(folder);
  EXPECT_EQ(next.Claim("/media/me/CARD"), Role::kFirst);
  CInstanceChannel later(folder);
  EXPECT_EQ(later.Claim("x"), Role::kHandedOver);
  EXPECT_EQ(next.Receive(), "x");
}

TEST(InstanceChannel, AFolderOthersCanEnterOrALinkIsNotUsed) {
  TempDir runtime;
  fs::create_directory(runtime / "open");
  fs::permissions(runtime / "open", fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
  // A folder that group and others can read and enter gives kAlone: no channel is used.
  EXPECT_EQ(CInstanceChannel((runtime / "open").string()).Claim(""), Role::kAlone);
  fs::create_directory(runtime / "real");
  fs::permissions(runtime / "real", fs::perms::owner_all);
  fs::create_directory_symlink(runtime / "real", runtime / "link");
  // A symbolic link is refused even though it points to a private folder.
  EXPECT_EQ(CInstanceChannel((runtime / "link").string()).Claim(""), Role::kAlone);
  // An empty folder name also gives kAlone, the case DefaultFolder returns when the runtime folder
  // is unusable.
  EXPECT_EQ(CInstanceChannel("").Claim(""), Role::kAlone);
  if (::getuid() == 0) {
    // A folder of another user, where root can make one.
    fs::create_directory(runtime / "theirs");
    fs::permissions(runtime / "theirs", fs::perms::owner_all);
    // 65534 is used here only as a user id other than root's, so the folder belongs to someone
    // else.
    ASSERT_EQ(::chown((runtime / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(CInstanceChannel((runtime / "theirs").string()).Claim(""), Role::kAlone);
  }
}

TEST(InstanceChannel, TheFolderIsInTheUsersRuntimeFolder) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(CInstanceChannel::DefaultFolder(), "/run/user/1000/pixferry");
  // A relative runtime folder or none at all gives "", which Claim turns into kAlone.
  runtime.Set("relative");
  EXPECT_EQ(CInstanceChannel::DefaultFolder(), "");
  runtime.Set(std::nullopt);
  EXPECT_EQ(CInstanceChannel::DefaultFolder(), "");
}

}  // namespace
