#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace imaging {

/// Faults in a block of fresh memory on a worker thread, from its start, while the caller
/// fills it from its start. On the machines this runs on, the first touch of fresh memory
/// can cost as much as decoding into it; done beside the decoder, it costs the decoder
/// nothing. The memory's contents are never changed (the kernel maps the pages as if they
/// were written, without writing), so the caller may write to it all the while. Where the
/// kernel cannot do that, or no thread can be had, nothing happens and the caller pays for
/// the pages as it touches them.
class CPageWarmer {
public:
  CPageWarmer() = default;
  /// Stops the worker.
  ~CPageWarmer();
  CPageWarmer(const CPageWarmer&) = delete;
  CPageWarmer& operator=(const CPageWarmer&) = delete;

  /// Starts faulting in `size` bytes at `data`, which must stay mapped until Finish.
  void Start(std::uint8_t* data, std::size_t size);
  /// Stops the worker where it is and waits for it.
  void Finish();

private:
  void Run();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace imaging
