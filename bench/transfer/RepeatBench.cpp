// Times, through the camera session, counting the first camera's pictures and transferring
// them into a folder that already holds them all, PAIRS times each in alternating order, and
// prints "<counting seconds> <transfer seconds>", each summed over the pairs. A transfer
// before the clock runs fills the folder.
#include "CameraSession.h"
#include "SilentReceiver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

template <typename Walk>
double Seconds(Walk walk) {
  const auto start = std::chrono::steady_clock::now();
  walk();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: CDSDK_SIMULATOR=BUS %s DESTINATION-FOLDER PAIRS\n", argv[0]);
    return 2;
  }
  const std::string folder = FolderArgument(argv[1]);
  const int pairs = std::atoi(argv[2]);

  CCameraSession session;
  if (!session.Connect() || !session.SetImageDirectory(folder.c_str())) {
    std::fprintf(stderr, "no camera on the bus, or the folder is too long\n");
    return 1;
  }
  SilentReceiver receiver;
  int images = 0, freeKB = 0, totalKB = 0;
  if (!session.ProcessImages(images, freeKB, totalKB, true, false, false, &receiver) ||
      session.GetFailedDownloads() != 0) {
    std::fprintf(stderr, "the first transfer failed\n");
    return 1;
  }
  const auto count = [&] {
    session.ProcessImages(images, freeKB, totalKB, false, false, false, &receiver);
  };
  const auto transfer = [&] {
    session.ProcessImages(images, freeKB, totalKB, true, false, false, &receiver);
  };
  double counting = 0;
  double transferring = 0;
  for (int pair = 0; pair < pairs; ++pair) {
    // Alternate which goes first, so neither always meets warmer caches.
    if (pair % 2 == 0) {
      counting += Seconds(count);
      transferring += Seconds(transfer);
    } else {
      transferring += Seconds(transfer);
      counting += Seconds(count);
    }
    const TransferResults& results = session.GetTransferResults();
    if (results.copied != 0 || results.alreadyThere != images) {
      std::fprintf(stderr, "the second transfer copied %d pictures and found %d of %d\n",
                   results.copied, results.alreadyThere, images);
      return 1;
    }
  }
  std::printf("%.6f %.6f\n", counting, transferring);
  session.Disconnect();
  return 0;
}
