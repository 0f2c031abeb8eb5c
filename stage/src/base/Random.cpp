/*
 * Draws 32-bit numbers from one process-wide generator, seeded from the device on first use and
 * reseedable for repeatable runs.
 */
#include "stage/base/Random.h"

#include <random>

namespace stage {

namespace {
std::mt19937& engine() {
    static std::mt19937 e{std::random_device{}()};
    return e;
}
} // namespace

std::uint32_t Random::next() {
    return static_cast<std::uint32_t>(engine()());
}

void Random::seed(std::uint64_t seed) {
    // Both halves are fed in, so the upper 32 bits matter too.
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
    engine().seed(seq);
}

void Random::seedFromDevice() {
    engine().seed(std::random_device{}());
}

} // namespace stage
