#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stage/base/Ref.h"
#include "stage/io/Image.h"

namespace stage {

/// The encrypted compressed texture archive of sprite sheets (".pvr.ccz").
///
/// Layout, all integers little-endian:
///
///     offset size
///      0     4   magic "SGTA"
///      4     2   format version (1)
///      6     2   reserved, 0
///      8     8   nonce: per file, derived from the content under the key (so packing is repeatable)
///     16     4   texture length: bytes of the PVR texture once inflated
///     20     4   payload length: bytes that follow the header
///     24     4   key check: first word of the keystream block at counter 0
///     28     4   check value: CRC-32 of bytes 0..27 and of the payload
///     32     n   payload: the zlib stream of the texture, XTEA in counter mode (block i of the
///                payload uses counter nonce + 1 + i)
///
/// The texture is PVR version 3, uncompressed RGBA 8888, one surface, one face, one mip level.
/// Reading checks structure, lengths, the check value and the key before inflating, so a damaged
/// file and a wrong key are told apart, each with one log line, and never yield a picture.
class TextureArchive {
public:
    /// The 128-bit key as four 32-bit words.
    using Key = std::array<std::uint32_t, 4>;

    /// Bytes in the fixed header.
    static constexpr std::size_t kHeaderSize = 32;
    /// The only format version written and read.
    static constexpr std::uint16_t kVersion = 1;
    /// Longest side of a texture inside an archive.
    static constexpr int kMaxSide = 4096;

    /// Sets word `index` (0-3) of the key used by decode(); the game sets all four at start-up,
    /// before the first sheet loads. An index outside 0-3 is logged and ignored.
    static void setKeyPart(int index, std::uint32_t value);
    /// True once all four words have been set.
    static bool hasKey();
    /// Forgets the key (tests; a build without a key).
    static void clearKey();

    /// True for names ending in ".pvr.ccz".
    static bool isArchiveName(const std::string& path);

    /// Decrypts, inflates and reads an archive with the key set through setKeyPart(). Null, with
    /// one log line naming `name` and the reason, when anything is wrong.
    static RefPtr<Image> decode(const std::uint8_t* data, std::size_t size, const std::string& name);
    /// The same with an explicit key.
    static RefPtr<Image> decode(const std::uint8_t* data, std::size_t size, const Key& key,
                                const std::string& name);

    /// Packs `image` into an archive under `key`. Deterministic: the same picture and key give the
    /// same bytes.
    static std::vector<std::uint8_t> encode(const Image& image, const Key& key);

    /// The PVR version 3 texture of `image` (RGBA 8888, no metadata).
    static std::vector<std::uint8_t> pvrTexture(const Image& image);
    /// Compresses and encrypts any texture bytes into an archive; encode() is pvrTexture + seal.
    static std::vector<std::uint8_t> seal(const std::vector<std::uint8_t>& texture, const Key& key);
};

} // namespace stage
