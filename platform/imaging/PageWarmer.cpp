#include "PageWarmer.h"

#include <sys/mman.h>

#include <algorithm>
#include <system_error>

namespace imaging {

namespace {

// One huge page at a time: small enough to stop soon, large enough to cost few calls.
constexpr std::size_t kStep = std::size_t{2} << 20;

}  // namespace

CPageWarmer::~CPageWarmer() { Finish(); }

void CPageWarmer::Start(std::uint8_t* data, std::size_t size) {
  Finish();
  data_ = data;
  size_ = size;
  stop_.store(false, std::memory_order_relaxed);
  try {
    worker_ = std::thread(&CPageWarmer::Run, this);
  } catch (const std::system_error&) {
    // No thread: the caller faults the pages in itself.
  }
}

void CPageWarmer::Run() {
  for (std::size_t offset = 0; offset < size_ && !stop_.load(std::memory_order_relaxed);
       offset += kStep) {
    if (madvise(data_ + offset, std::min(kStep, size_ - offset), MADV_POPULATE_WRITE) != 0)
      return;  // an older kernel, or no memory: the writer's own faults take over
  }
}

void CPageWarmer::Finish() {
  if (!worker_.joinable()) return;
  stop_.store(true, std::memory_order_relaxed);
  worker_.join();
}

}  // namespace imaging
