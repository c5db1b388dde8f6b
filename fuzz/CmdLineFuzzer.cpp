// Parses arbitrary bytes (up to the first NUL) as a command line and reads every argument,
// from the object and from a copy. Any crash or sanitizer report is a finding.

#include "QbCmdLine.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CQbCmdLine line;
  line.Parse(text.c_str());
  const int count = line.GetArgCount();
  fuzz::Check(count >= 0 && static_cast<std::size_t>(count) <= text.size());
  std::size_t total = 0;
  for (int i = -1; i <= count; ++i) {
    const char* argument = line.GetArg(i);
    fuzz::Check(argument != nullptr);
    const std::size_t length = std::strlen(argument);
    fuzz::Check((length > 0) == (i >= 0 && i < count));
    total += length;
  }
  fuzz::Check(total <= text.size());
  const CQbCmdLine copy(line);
  fuzz::Check(copy.GetArgCount() == count);
  for (int i = 0; i < count; ++i) fuzz::Check(std::strcmp(copy[i], line[i]) == 0);
  return 0;
}
