#pragma once
// Measures the heap a fuzz input makes the library hold at its peak, through the
// sanitizer allocator's hooks, so that the reader targets can check the bound the README
// states: reading a file never holds more than kBytesPerInputByte times its size plus
// kConstantBytes (FuzzSupport.h). Only for the fuzz targets (clang, AddressSanitizer).

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

namespace fuzzing {

class AllocationMeter {
 public:
  // Starts a measurement: the peak is taken relative to what is live now.
  static void start() {
    install();
    s_base.store(s_live.load(std::memory_order_relaxed), std::memory_order_relaxed);
    s_peak.store(s_live.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  // Bytes held at the peak since start(), beyond what was live then.
  static std::size_t peak() {
    const std::int64_t base = s_base.load(std::memory_order_relaxed);
    const std::int64_t peak = s_peak.load(std::memory_order_relaxed);
    return peak > base ? static_cast<std::size_t>(peak - base) : 0;
  }
  // `copyBytes`: a private copy of the input that the reader was asked to hold on top.
  static bool withinBound(std::size_t inputSize, std::size_t copyBytes = 0) {
    return peak() <= kBytesPerInputByte * inputSize + kConstantBytes + copyBytes;
  }

 private:
  static void install() {
    static const bool installed = [] {
      __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
      return true;
    }();
    (void)installed;
  }
  // Blocks allocated before the hooks were installed are freed uncounted, so `live` may
  // drift below zero: only differences matter.
  static void onMalloc(const volatile void*, std::size_t size) {
    const auto n = static_cast<std::int64_t>(size);
    const std::int64_t live = s_live.fetch_add(n, std::memory_order_relaxed) + n;
    std::int64_t peak = s_peak.load(std::memory_order_relaxed);
    while (live > peak && !s_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
  }
  static void onFree(const volatile void* p) {
    if (p == nullptr) return;
    s_live.fetch_sub(
        static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p))),
        std::memory_order_relaxed);
  }

  static inline std::atomic<std::int64_t> s_live{0};
  static inline std::atomic<std::int64_t> s_base{0};
  static inline std::atomic<std::int64_t> s_peak{0};
};

}  // namespace fuzzing
