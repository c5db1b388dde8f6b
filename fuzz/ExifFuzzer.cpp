// Opens arbitrary bytes as a picture file and asks the EXIF reader everything it answers:
// every 16-bit number in the data as a tag, as a number and as text, and the report into
// buffers of several sizes. Any crash or sanitizer report is a finding.

#include "QbExifFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// A lookup scans the whole file, so the tags asked per input are capped to keep the
// executions per second high; the report asks the well-known tags besides.
constexpr size_t kMaxTags = 64;

std::string g_path;

void RemoveFile() {
  if (!g_path.empty()) unlink(g_path.c_str());
}

const std::string& TempPath() {
  if (g_path.empty()) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern =
        std::string(folder != nullptr && *folder ? folder : "/tmp") + "/exif-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    g_path = pattern;
    std::atexit(RemoveFile);
  }
  return g_path;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = TempPath();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);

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
