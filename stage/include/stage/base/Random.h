#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace stage {

/// The one source of chance: uniform 32-bit numbers, seedable for reproducible runs. A choice among
/// n things is next() % n.
class Random {
public:
    /// A fresh uniform 32-bit number.
    static std::uint32_t next();
    /// Restarts the sequence from `seed`.
    static void seed(std::uint64_t seed);
    /// Seeds from the operating system's entropy.
    static void seedFromDevice();

    /// Uniform in-place shuffle (Fisher-Yates) driven by next().
    template <class T> static void shuffle(std::vector<T>& v) {
        for (std::size_t i = v.size(); i > 1; --i) {
            const std::size_t j = next() % i;
            std::swap(v[i - 1], v[j]);
        }
    }
};

} // namespace stage
