// Counts every C++ heap allocation of the program that includes it, so benchmarks can show that a
// steady frame allocates nothing. Include it in exactly one file of a benchmark program: it replaces
// the global operator new and delete.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>

// The replaced operators pair malloc with free; GCC cannot see that once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bench {
/// Allocations made since the program started.
inline std::atomic<long> allocations{0};
} // namespace bench

void* operator new(std::size_t size) {
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
