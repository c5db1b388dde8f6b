// Runs the orientation step on arbitrary bytes as a downloaded file: the walk of the header
// segments and the EXIF read, and for an orientation of 2 to 8 the editing of EXIF (its
// thumbnail turned too), XMP and JFIF, the lossless transform or the decoding (within the
// memory bound), the transforms and the encoding, and the copy of what follows the picture,
// back over the file. Any crash or sanitizer report is a finding, and so is a file
// changed when the step reports failure.

#include "OrientationAdjuster.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratchFile("IMG_0001.JPG", data, size);
  const bool adjusted = COrientationAdjuster::Adjust(path.c_str());
  if (!adjusted) {
    std::ifstream in(path, std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fuzz::Check(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
  }
  COrientationAdjuster::ReleaseMemory();
  return 0;
}
