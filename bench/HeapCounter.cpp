// Replaces the C allocator entry points so that every heap byte is seen, whether the
// library takes it through operator new or through malloc directly. Each call forwards to
// glibc's own implementation and adds or removes malloc_usable_size of the block.

#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#if !defined(ISO8211_BENCH_NO_HEAP_COUNTING) && defined(__GLIBC__)
#define ISO8211_BENCH_HEAP_COUNTING 1
#endif

namespace {

std::atomic<std::uint64_t> g_inUse{0};
std::atomic<std::uint64_t> g_peak{0};

#ifdef ISO8211_BENCH_HEAP_COUNTING

void added(void* p) {
  if (p == nullptr) return;
  const std::uint64_t now =
      g_inUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::uint64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void removed(void* p) {
  if (p != nullptr) g_inUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}
#endif

}  // namespace

namespace bench {

#ifdef ISO8211_BENCH_HEAP_COUNTING
bool heapCounting() {
  return true;
}
#else
bool heapCounting() {
  return false;
}
#endif
std::uint64_t heapInUse() {
  return g_inUse.load(std::memory_order_relaxed);
}
std::uint64_t heapPeak() {
  return g_peak.load(std::memory_order_relaxed);
}
void resetHeapPeak() {
  g_peak.store(heapInUse(), std::memory_order_relaxed);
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
  const std::size_t before = old != nullptr ? malloc_usable_size(old) : 0;
  void* p = __libc_realloc(old, size);
  if (p == nullptr) {
    // glibc frees the block for a size of 0; on failure the old block stays.
    if (size == 0) g_inUse.fetch_sub(before, std::memory_order_relaxed);
    return nullptr;
  }
  g_inUse.fetch_sub(before, std::memory_order_relaxed);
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
