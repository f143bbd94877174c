/*
 * Replaces plain operator new and delete with malloc and free, so that each request can raise a
 * shared maximum that a test resets and reads.
 */
#include "largest_allocation.h"

#include <cstdlib>
#include <new>

namespace velmo::test {
std::atomic<size_t> largestAllocation{0};
}  // namespace velmo::test

void* operator new(size_t size) {
    size_t seen = velmo::test::largestAllocation.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once the stored maximum reaches size.
    while (size > seen && !velmo::test::largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
