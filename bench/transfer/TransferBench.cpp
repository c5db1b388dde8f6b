// Downloads every picture of the first camera on the bus (CDSDK_SIMULATOR) into a folder
// through the camera session, as the Transfer command does, and prints the seconds the
// transfer took. Only ProcessImages is timed: starting the program, finding the camera and
// disconnecting are not part of copying the pictures.
#include "CameraSession.h"
#include "SilentReceiver.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: CDSDK_SIMULATOR=BUS %s DESTINATION-FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = FolderArgument(argv[1]);

  CCameraSession session;
  if (!session.Connect() || !session.SetImageDirectory(folder.c_str())) {
    std::fprintf(stderr, "no camera on the bus, or the folder is too long\n");
    return 1;
  }
  SilentReceiver receiver;
  int images = 0, freeKB = 0, totalKB = 0;
  const auto start = std::chrono::steady_clock::now();
  const bool opened = session.ProcessImages(images, freeKB, totalKB, true, false, false, &receiver);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const int failed = session.GetFailedDownloads();
  session.Disconnect();
  if (!opened || failed != 0) {
    std::fprintf(stderr, "transfer failed: camera %s, %d pictures not copied\n",
                 opened ? "opened" : "not opened", failed);
    return 1;
  }
  std::printf("%.6f\n", elapsed.count());
  return 0;
}
