// Times, through the camera session, counting the first camera's pictures and transferring
// them into a folder that already holds them all, PAIRS times each in alternating order, and
// prints "<counting seconds> <transfer seconds> <ratio>": the medians over the pairs of each
// walk's time and of each pair's ratio of transfer to counting. SUBFOLDERS, as the setting
// names them, sorts the transfers into folders by date. A walk takes about a
// millisecond, so other programs' bursts reach single walks; the medians leave them out. A
// transfer before the clock runs fills the folder.
#include "CameraSession.h"
#include "SilentReceiver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

template <typename Walk>
double Seconds(Walk walk) {
  const auto start = std::chrono::steady_clock::now();
  walk();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 != 0) return *middle;
  return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: CDSDK_SIMULATOR=BUS %s DESTINATION-FOLDER PAIRS [SUBFOLDERS]\n",
                 argv[0]);
    return 2;
  }
  const std::string folder = FolderArgument(argv[1]);
  const int pairs = std::atoi(argv[2]);
  if (pairs <= 0) {
    std::fprintf(stderr, "PAIRS must be at least 1\n");
    return 2;
  }

  CCameraSession session;
  if (!session.Connect() || !session.SetImageDirectory(folder.c_str())) {
    std::fprintf(stderr, "no camera on the bus, or the folder is too long\n");
    return 1;
  }
  const std::optional<Subfolders> layout = SubfoldersNamed(argc > 3 ? argv[3] : "none");
  if (!layout) {
    std::fprintf(stderr, "SUBFOLDERS is none, year/day, day or year/month\n");
    return 2;
  }
  session.SetSubfolders(*layout);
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
  std::vector<double> counting;
  std::vector<double> transferring;
  std::vector<double> ratios;
  for (int pair = 0; pair < pairs; ++pair) {
    // Alternate which goes first, so neither always meets warmer caches.
    double countSeconds = 0;
    double transferSeconds = 0;
    if (pair % 2 == 0) {
      countSeconds = Seconds(count);
      transferSeconds = Seconds(transfer);
    } else {
      transferSeconds = Seconds(transfer);
      countSeconds = Seconds(count);
    }
    counting.push_back(countSeconds);
    transferring.push_back(transferSeconds);
    ratios.push_back(transferSeconds / countSeconds);
    const TransferResults& results = session.GetTransferResults();
    if (results.copied != 0 || results.alreadyThere != images) {
      std::fprintf(stderr, "the second transfer copied %d pictures and found %d of %d\n",
                   results.copied, results.alreadyThere, images);
      return 1;
    }
  }
  std::printf("%.6f %.6f %.6f\n", Median(counting), Median(transferring), Median(ratios));
  session.Disconnect();
  return 0;
}
