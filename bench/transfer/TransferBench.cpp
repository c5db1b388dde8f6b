// Downloads every picture of the first camera on the bus (CDSDK_SIMULATOR) into a folder (or
// into its folders by date, SUBFOLDERS as the setting names them) through the camera
// session, as the Transfer command does, and prints the seconds the transfer took. Only
// ProcessImages is timed: starting the program, finding the camera and disconnecting are not part
// of copying the pictures.
#include "CameraSession.h"
#include "SilentReceiver.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: CDSDK_SIMULATOR=BUS %s DESTINATION-FOLDER [SUBFOLDERS]\n",
                 argv[0]);
    return 2;
  }
  const std::string folder = FolderArgument(argv[1]);

  CCameraSession session;
  if (!session.Connect() || !session.SetImageDirectory(folder.c_str())) {
    std::fprintf(stderr, "no camera on the bus, or the folder is too long\n");
    return 1;
  }
  const std::optional<Subfolders> layout = SubfoldersNamed(argc > 2 ? argv[2] : "none");
  if (!layout) {
    std::fprintf(stderr, "SUBFOLDERS is none, year/day, day or year/month\n");
    return 2;
  }
  session.SetSubfolders(*layout);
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
