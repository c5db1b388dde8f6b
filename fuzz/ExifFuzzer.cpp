// Opens arbitrary bytes as a picture file and asks the EXIF reader everything it answers:
// every 16-bit number in the data as a tag, as a number and as text, and the report into
// buffers of several sizes. Any crash or sanitizer report is a finding.

#include "QbExifFile.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "FuzzScratch.h"

namespace {

// A lookup scans the EXIF segment (and a maker note wherever it points), so the tags asked
// per input are capped to keep the executions per second high; the report asks the
// well-known tags besides.
constexpr size_t kMaxTags = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::Check;
  const std::string path = fuzz::WriteScratchFile("picture.jpg", data, size);

  CQbExifFile file;
  if (file.Open(path.c_str())) {
    std::unordered_set<int> asked;
    for (size_t i = 0; i + 1 < size && asked.size() < kMaxTags; ++i) {
      for (int tag : {data[i] | (data[i + 1] << 8), (data[i] << 8) | data[i + 1]}) {
        if (!asked.insert(tag).second) continue;
        double value = 0;
        file.GetValueDouble(tag, value);
        const char* text = file.GetValueString(tag);
        Check(text != nullptr && std::strlen(text) < 1024);
      }
    }
    for (int capacity : {1, 64, 8192}) {
      std::vector<char> report(static_cast<size_t>(capacity), '\0');
      const bool any = file.GetExifInformation(report.data(), capacity);
      Check(std::memchr(report.data(), '\0', report.size()) != nullptr);
      Check(any || report[0] == '\0');
    }
    CQbExifFile copy(file);
    double orientation = 0;
    copy.GetValueDouble(274, orientation);
    copy.Close();
  }
  file.GetErrorCode();
  file.Close();
  return 0;
}
