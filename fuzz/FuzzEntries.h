#pragma once
// What each fuzz target does with one input. The libFuzzer programs call these, and the unit tests
// replay the seed corpora and every crash input kept under fuzz/regressions/ through the same calls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzentry {

/// Property-list conversion: parse, and write back what was read.
void plist(const std::uint8_t* data, std::size_t size);
/// The input as data.plist, the stored settings or exp.plist (first byte picks), then a start-up's
/// load and the operations a first frame makes.
void save(const std::uint8_t* data, std::size_t size);
/// The input as a sprite sheet over a small texture.
void sheet(const std::uint8_t* data, std::size_t size);
/// The texture archive reader and the picture header probe (first byte picks).
void textureArchive(const std::uint8_t* data, std::size_t size);
/// Picture decoding.
void image(const std::uint8_t* data, std::size_t size);
/// The script interface, line by line, against a small headless scene.
void script(const std::uint8_t* data, std::size_t size);
/// The input as the body of a successful info answer, then everything the cross-promotion window
/// reads; aborts on a state that no document may produce.
void infoDocument(const std::uint8_t* data, std::size_t size);

/// The input as the session file of a recording (beside an empty start and one empty answer
/// body), read and checked; aborts on a refusal that does not say why or a reading that breaks
/// what the reader promises.
void recording(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;
    void (*run)(const std::uint8_t*, std::size_t);
};
/// Every target by the name of its corpus and regression folders.
const std::vector<Target>& targets();

} // namespace fuzzentry

// A new target: an entry here and in targets(), its name in fuzz/CMakeLists.txt and in the
// Makefile's FUZZ_TARGETS, and real files to start from in fuzz/seeds/<name>/.
