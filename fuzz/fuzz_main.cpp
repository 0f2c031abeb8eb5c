// One libFuzzer program per entry of FuzzEntries.h; the build names the entry with FUZZ_ENTRY.
#include <cstddef>
#include <cstdint>

#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzentry::FUZZ_ENTRY(data, size);
    return 0;
}
