// The size of the largest single operator new of this test program since the counter was
// last set to 0: an oversized picture must be refused before its pixel buffer exists.
// (Defined in its own file so that no allocation is inlined next to its release.)
#pragma once

#include <atomic>
#include <cstddef>

namespace velmo::test {
extern std::atomic<size_t> largestAllocation;
}  // namespace velmo::test
