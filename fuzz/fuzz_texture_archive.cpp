// Feeds untrusted bytes to the readers of the texture archive and of picture headers. The first
// byte picks the reader:
//   0: the archive reader, straight (header, lengths, check value, key check);
//   1: the texture reader behind a valid seal, so mutations reach the PVR checks that the check
//      value would otherwise keep them from;
//   2: the PNG / JPEG header probe that guards picture decoding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stage/base/Log.h"
#include "stage/io/Image.h"
#include "stage/io/TextureArchive.h"

namespace {
constexpr stage::TextureArchive::Key kKey = {1u, 2u, 3u, 4u};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (stage::Log::setEcho(false), true);
    (void)quiet;
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        stage::TextureArchive::decode(data, size, kKey, "fuzz");
    } else if (mode == 1) {
        const std::vector<std::uint8_t> sealed =
            stage::TextureArchive::seal(std::vector<std::uint8_t>(data, data + size), kKey);
        stage::TextureArchive::decode(sealed.data(), sealed.size(), kKey, "fuzz");
    } else {
        stage::Image::probe(data, size);
    }
    return 0;
}
