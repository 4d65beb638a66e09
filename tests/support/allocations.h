// Counting the program's allocations, for the tests that a piece of work allocates nothing. A
// test program counts them when it links support/counted_new.cc, its replacement of the global
// operator new (see CMakeLists.txt); the counts are of operator new's calls, whatever their size.
#pragma once

#include <cstdint>

namespace tessivar::testing {

/// The calls of operator new (every form but the aligned ones) since the program started.
uint64_t AllocationsSoFar();

/// The allocations made from its making on.
struct AllocationCounter {
  uint64_t start = AllocationsSoFar();
  uint64_t Count() const { return AllocationsSoFar() - start; }
};

/// While one lives, the allocations that its thread makes are not counted: for what a test does
/// beside the work it counts (a system call of the table that it has replaced, say).
struct UncountedAllocations {
  UncountedAllocations();
  ~UncountedAllocations();
  UncountedAllocations(const UncountedAllocations&) = delete;
  UncountedAllocations& operator=(const UncountedAllocations&) = delete;
  bool counted_before;
};

}  // namespace tessivar::testing
