// Asks, through the camera session, what Erase's question asks: how many of the first
// camera's pictures are not safely in a folder, reading every recorded copy back. Prints the
// seconds the check took; connecting to the camera is not timed. Fails unless every picture
// was found whole, so a check that read nothing cannot look fast.
#include "CameraSession.h"
#include "SilentReceiver.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: CDSDK_SIMULATOR=BUS %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = FolderArgument(argv[1]);

  CCameraSession session;
  if (!session.Connect()) {
    std::fprintf(stderr, "no camera on the bus\n");
    return 1;
  }
  SilentReceiver receiver;
  FolderCheck check;
  const auto start = std::chrono::steady_clock::now();
  const bool opened = session.CheckFolder(folder, check, CopyCheck::kReadBack, &receiver);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  session.Disconnect();
  if (!opened || check.pictures == 0 || check.notInFolder != 0) {
    std::fprintf(stderr, "check failed: camera %s, %d of %d pictures not in the folder\n",
                 opened ? "opened" : "not opened", check.notInFolder, check.pictures);
    return 1;
  }
  std::printf("%.6f\n", elapsed.count());
  return 0;
}
