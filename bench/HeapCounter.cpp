// Replaces the C allocator entry points so that every heap byte is seen, whether the
// library takes it through operator new or through malloc directly. Each call forwards to
// glibc's own implementation; during a measurement it also adds or removes the block's
// malloc_usable_size.

#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#if !defined(ISO8211_BENCH_NO_HEAP_COUNTING) && defined(__GLIBC__)
#define ISO8211_BENCH_HEAP_COUNTING 1
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_inUse{0};  // since the measurement began; may dip below 0
std::atomic<std::int64_t> g_peak{0};

#ifdef ISO8211_BENCH_HEAP_COUNTING
void added(void* p) {
  if (p == nullptr || !g_counting.load(std::memory_order_relaxed)) return;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t now = g_inUse.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void removed(void* p) {
  if (p == nullptr || !g_counting.load(std::memory_order_relaxed)) return;
  g_inUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}
#endif

}  // namespace

namespace bench {

bool heapCounting() {
#ifdef ISO8211_BENCH_HEAP_COUNTING
  return true;
#else
  return false;
#endif
}

std::uint64_t heapPeakOf(const std::function<void()>& work) {
  g_inUse.store(0, std::memory_order_relaxed);
  g_peak.store(0, std::memory_order_relaxed);
  g_counting.store(true, std::memory_order_relaxed);
  try {
    work();
  } catch (...) {
    g_counting.store(false, std::memory_order_relaxed);
    throw;
  }
  g_counting.store(false, std::memory_order_relaxed);
  return static_cast<std::uint64_t>(g_peak.load(std::memory_order_relaxed));
}

}  // namespace bench

#ifdef ISO8211_BENCH_HEAP_COUNTING
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  added(p);
  return p;
}

void free(void* p) {
  removed(p);
  __libc_free(p);
}

void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  added(p);
  return p;
}

void* realloc(void* old, std::size_t size) {
  const bool counting = g_counting.load(std::memory_order_relaxed);
  const std::size_t before = counting && old != nullptr ? malloc_usable_size(old) : 0;
  void* p = __libc_realloc(old, size);
  if (!counting) return p;
  // glibc frees the block for a size of 0; on failure the old block stays.
  if (p == nullptr && size != 0) return nullptr;
  g_inUse.fetch_sub(static_cast<std::int64_t>(before), std::memory_order_relaxed);
  added(p);
  return p;
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  added(p);
  return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif
