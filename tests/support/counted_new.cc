// The global operator new and delete replaced by ones that count the calls and take the memory
// from malloc, for support/allocations.h. Linked only into the test programs that count (see
// CMakeLists.txt), so the others keep the library's own, and a sanitizer's. The aligned forms stay
// the library's: they pair only with each other.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/allocations.h"

namespace {

std::atomic<uint64_t> allocations{0};
/// False while an UncountedAllocations of this thread lives.
thread_local bool counting = true;

void* Allocate(std::size_t size) noexcept {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

uint64_t tessivar::testing::AllocationsSoFar() {
  return allocations.load(std::memory_order_relaxed);
}

tessivar::testing::UncountedAllocations::UncountedAllocations() : counted_before(counting) {
  counting = false;
}

tessivar::testing::UncountedAllocations::~UncountedAllocations() {
  counting = counted_before;
}

void* operator new(std::size_t size) {
  if (void* memory = Allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* memory = Allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
