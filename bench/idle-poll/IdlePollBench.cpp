// Polls for cameras as the dialog does while none is connected (start the SDK, list the
// cameras, finish the SDK) and prints how much the process grew and the processor time per
// poll after the first, which pays for loading libgphoto2's model list.
#include "cdsdk/cdsdk.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

long ResidentKilobytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double CpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

int Poll() {
  CDVersionRecord version{};
  version.size = sizeof version;
  version.major = 6;
  if (CDStartSDK(&version, 0) != CD_OK) return -1;
  CDHandle devices = 0;
  std::int32_t count = 0;
  CDEnumDeviceReset(1, &devices);
  CDGetDeviceCount(devices, &count);
  CDEnumDeviceRelease(devices);
  CDFinishSDK();
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const int polls = argc > 1 ? std::atoi(argv[1]) : 1800;
  if (polls < 2) return 2;
  const int cameras = Poll();
  const long firstKb = ResidentKilobytes();
  const double firstCpu = CpuMilliseconds();
  for (int i = 1; i < polls; ++i) Poll();
  const double cpuPerPoll = (CpuMilliseconds() - firstCpu) / (polls - 1);
  // cameras, growth in KB after the first poll, processor milliseconds per later poll
  std::printf("%d %ld %.4f\n", cameras, ResidentKilobytes() - firstKb, cpuPerPoll);
  return 0;
}
