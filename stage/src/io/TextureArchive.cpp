/*
 * Packs a picture into a compressed, encrypted archive and unpacks it again. Encoding lays the
 * picture out as a PVR texture in memory, deflates it, derives a nonce from the compressed bytes,
 * XORs them with a keystream and puts a header in front. Decoding goes the other way, but tests
 * the header, the check value and the key before it inflates anything; a failed test is logged and
 * gives null. The decode overload without a key argument uses one key shared by the whole process,
 * which must first be set in four parts.
 */
#include "stage/io/TextureArchive.h"

#include <zlib.h>

#include <cstring>
#include <limits>

#include "stage/base/Log.h"

namespace stage {

namespace {

constexpr std::uint8_t kMagic[4] = {'S', 'G', 'T', 'A'};

// Bytes 0 to 51 hold the fields that readPvr and pvrTexture address by offset; the metadata
// follows, then the pixels.
constexpr std::size_t kPvrHeaderSize = 52;
constexpr std::uint32_t kPvrVersion = 0x03525650; // "PVR\3" read as a little-endian word
// Channel order r, g, b, a in the low word, 8 bits each in the high word.
constexpr std::uint64_t kPvrRgba8888 = (std::uint64_t{0x08080808} << 32) | (std::uint32_t{'a'} << 24) |
                                       (std::uint32_t{'b'} << 16) | (std::uint32_t{'g'} << 8) |
                                       std::uint32_t{'r'};
constexpr std::uint32_t kPvrUnsignedByteNormalised = 0;
// Room for a metadata block some other writer might add; we skip it.
constexpr std::uint32_t kMaxPvrMetadata = 64 * 1024;
// Header, largest metadata block and a square of kMaxSide at 4 bytes a pixel. The 64-bit operand
// comes first so that the whole product is computed in 64 bits.
constexpr std::uint64_t kMaxTextureLength =
    kPvrHeaderSize + kMaxPvrMetadata + std::uint64_t{TextureArchive::kMaxSide} * TextureArchive::kMaxSide * 4;

TextureArchive::Key gKey{};
// Bit i is set once part i has been given, so a part whose value is zero still counts as set.
unsigned gKeyPartsSet = 0;

// Built from single bytes, so the pointer needs no alignment and the machine's byte order does not
// matter: 34 00 00 00 in hex gives 52.
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::uint64_t get64(const std::uint8_t* p) {
    return get32(p) | (std::uint64_t{get32(p + 4)} << 32);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
void put64(std::uint8_t* p, std::uint64_t v) {
    put32(p, static_cast<std::uint32_t>(v));
    put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// One XTEA encryption of the 64-bit block `v` (low word first), 32 cycles.
std::uint64_t xtea(std::uint64_t v, const TextureArchive::Key& k) {
    std::uint32_t v0 = static_cast<std::uint32_t>(v);
    std::uint32_t v1 = static_cast<std::uint32_t>(v >> 32);
    constexpr std::uint32_t kDelta = 0x9E3779B9;
    std::uint32_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        // The sum grows between the two half-steps, so each half picks its key word from different
        // bits of a different sum. In the first cycle v0 uses k[0], and v1 uses k[3] because
        // (0x9E3779B9 >> 11) & 3 is 3. The additions are meant to wrap at 32 bits.
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
        sum += kDelta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
    }
    return v0 | (std::uint64_t{v1} << 32);
}

// Counter mode: encryption and decryption are the same XOR with the keystream.
void applyKeystream(std::uint8_t* data, std::size_t size, std::uint64_t nonce,
                    const TextureArchive::Key& key) {
    std::uint8_t block[8];
    for (std::size_t offset = 0, i = 0; offset < size; offset += 8, ++i) {
        // Block i of the keystream encrypts nonce + 1 + i. The bare nonce is left to keyCheck, so
        // the value in the header is not part of the first keystream block.
        put64(block, xtea(nonce + 1 + i, key));
        // The last block may be short: 20 bytes use two whole blocks and 4 bytes of a third.
        const std::size_t n = size - offset < 8 ? size - offset : 8;
        for (std::size_t j = 0; j < n; ++j) {
            data[offset + j] ^= block[j];
        }
    }
}

// The low half of the encrypted nonce, stored in the header so that a wrong key shows before
// anything is decrypted. About one wrong key in 2^32 still matches; the inflate and PVR tests come
// after it.
std::uint32_t keyCheck(std::uint64_t nonce, const TextureArchive::Key& key) {
    return static_cast<std::uint32_t>(xtea(nonce, key));
}

// A keyed CBC-MAC of the compressed texture: repeatable (the packer's output depends only on its
// input) while equal nonces for different content stay as unlikely as a 64-bit collision. The
// derived key keeps these blocks apart from the keystream's.
std::uint64_t deriveNonce(const std::vector<std::uint8_t>& compressed, const TextureArchive::Key& key) {
    TextureArchive::Key macKey = key;
    for (auto& word : macKey) {
        word ^= 0xA5C3F00Fu;
    }
    // The chain starts from the length because the last block is padded with zeros: without it, 5
    // bytes and the same 5 bytes followed by a zero would give the same nonce.
    std::uint64_t state = xtea(compressed.size(), macKey);
    std::uint8_t block[8];
    for (std::size_t offset = 0; offset < compressed.size(); offset += 8) {
        std::memset(block, 0, sizeof block);
        const std::size_t n = compressed.size() - offset < 8 ? compressed.size() - offset : 8;
        std::memcpy(block, compressed.data() + offset, n);
        state = xtea(state ^ get64(block), macKey);
    }
    return state;
}

// CRC-32 over the first 28 header bytes and then the payload as stored, that is, encrypted. Those
// bytes end just before the field that holds the result, so the value does not cover itself.
std::uint32_t checkValue(const std::uint8_t* header, const std::uint8_t* payload, std::size_t payloadSize) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, header, 28);
    // zlib takes uInt lengths; feed large payloads in pieces.
    while (payloadSize > 0) {
        const uInt n = payloadSize > (1u << 30) ? (1u << 30) : static_cast<uInt>(payloadSize);
        crc = crc32(crc, payload, n);
        payload += n;
        payloadSize -= n;
    }
    return static_cast<std::uint32_t>(crc);
}

// Inflates a zlib stream piece by piece into buffers the caller owns, so the pixels land in the
// picture's own memory instead of passing through a texture-sized scratch buffer.
class Inflater {
public:
    // Keeps only a pointer to the input, which must outlive this object. The zeroed z_ makes zlib
    // use its own allocator. If inflateInit fails, ok_ stays false and every read fails.
    Inflater(const std::uint8_t* in, std::size_t size) {
        ok_ = inflateInit(&z_) == Z_OK;
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(size);
    }
    ~Inflater() {
        if (ok_) {
            inflateEnd(&z_);
        }
    }
    // A copy would call inflateEnd a second time on the same zlib state.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Exactly `n` more bytes; false when the stream is damaged or ends first.
    bool read(std::uint8_t* out, std::size_t n) {
        // Each call gives zlib a new output buffer, while the input position and the window carry
        // on from the last call. When the input runs out, inflate makes no progress and returns
        // Z_BUF_ERROR, which clears ok_ and ends the loop. For n = 0 the loop is skipped, so a
        // null pointer does no harm.
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(n);
        while (ok_ && z_.avail_out > 0 && !ended_) {
            const int rc = inflate(&z_, Z_NO_FLUSH);
            ended_ = rc == Z_STREAM_END;
            ok_ = rc == Z_OK || ended_;
        }
        return ok_ && z_.avail_out == 0;
    }
    // True when the stream ends here, checked, with no input left over.
    bool atEnd() {
        // After the last pixel zlib may not have reported the end yet, since the stream's trailing
        // checksum is still unread. Asking for one more byte makes it finish; if that byte
        // arrives, the stream is longer than promised.
        std::uint8_t extra = 0;
        if (!ended_ && read(&extra, 1)) {
            return false;
        }
        return ok_ && ended_ && z_.avail_in == 0;
    }

private:
    z_stream z_{};
    // Once false after an inflate error it stays false, so later reads fail too.
    bool ok_ = false;
    bool ended_ = false;
};

// Reads the PVR texture out of the inflating stream; `textureLength` is what the archive header
// promised, and the texture must fill exactly that.
RefPtr<Image> readPvr(Inflater& in, std::uint32_t textureLength, const std::string& name) {
    const char* label = name.c_str();
    std::uint8_t h[kPvrHeaderSize];
    if (!in.read(h, sizeof h)) {
        Log::write("texture archive %s: damaged: the compressed texture does not inflate", label);
        return nullptr;
    }
    if (get32(h) != kPvrVersion) {
        Log::write("texture archive %s: the texture inside is not a PVR version 3 texture", label);
        return nullptr;
    }
    const std::uint32_t flags = get32(h + 4);
    const std::uint64_t pixelFormat = get64(h + 8);
    const std::uint32_t channelType = get32(h + 20);
    // Height comes before width in a PVR header.
    const std::uint32_t height = get32(h + 24);
    const std::uint32_t width = get32(h + 28);
    const std::uint32_t depth = get32(h + 32);
    const std::uint32_t surfaces = get32(h + 36);
    const std::uint32_t faces = get32(h + 40);
    const std::uint32_t mips = get32(h + 44);
    const std::uint32_t metadata = get32(h + 48);
    if (pixelFormat != kPvrRgba8888 || channelType != kPvrUnsignedByteNormalised || flags != 0) {
        Log::write("texture archive %s: the texture is not straight-alpha RGBA 8888", label);
        return nullptr;
    }
    if (width == 0 || height == 0 || width > TextureArchive::kMaxSide || height > TextureArchive::kMaxSide ||
        depth != 1 || surfaces != 1 || faces != 1 || mips != 1 || metadata > kMaxPvrMetadata) {
        Log::write(
            "texture archive %s: unsupported texture shape %ux%u (depth %u, %u surfaces, %u faces, %u mips)",
            label, width, height, depth, surfaces, faces, mips);
        return nullptr;
    }
    const std::size_t pixelBytes = std::size_t{width} * height * 4;
    // A 16x8 texture without metadata must be 52 + 0 + 512 = 564 bytes. Testing this first keeps
    // the two buffers below within the length the archive declared.
    if (textureLength != kPvrHeaderSize + metadata + pixelBytes) {
        Log::write("texture archive %s: texture holds %u bytes, %ux%u needs %zu", label, textureLength, width,
                   height, kPvrHeaderSize + metadata + pixelBytes);
        return nullptr;
    }
    std::vector<std::uint8_t> skipped(metadata);
    std::vector<std::uint8_t> pixels(pixelBytes);
    // The stream only moves forward, so the metadata has to be inflated to reach the pixels, and
    // these three calls must stay in this order.
    if (!in.read(skipped.data(), skipped.size()) || !in.read(pixels.data(), pixels.size()) || !in.atEnd()) {
        Log::write("texture archive %s: damaged: the compressed texture does not inflate to %u bytes", label,
                   textureLength);
        return nullptr;
    }
    return Image::createWithPixels(static_cast<int>(width), static_cast<int>(height), std::move(pixels));
}

} // namespace

// Parts may come in any order; a repeated index replaces the earlier value.
void TextureArchive::setKeyPart(int index, std::uint32_t value) {
    if (index < 0 || index > 3) {
        Log::write("texture archive: key part index %d is outside 0-3; ignored", index);
        return;
    }
    gKey[static_cast<std::size_t>(index)] = value;
    gKeyPartsSet |= 1u << index;
}

bool TextureArchive::hasKey() {
    return gKeyPartsSet == 0xF;
}

void TextureArchive::clearKey() {
    gKey = {};
    gKeyPartsSet = 0;
}

bool TextureArchive::isArchiveName(const std::string& path) {
    static constexpr char kSuffix[] = ".pvr.ccz";
    // Leaves out the closing zero that sizeof counts. The match is case-sensitive, and a path that
    // is just the suffix passes.
    constexpr std::size_t n = sizeof kSuffix - 1;
    return path.size() >= n && path.compare(path.size() - n, n, kSuffix) == 0;
}

RefPtr<Image> TextureArchive::decode(const std::uint8_t* data, std::size_t size, const std::string& name) {
    if (!hasKey()) {
        Log::write("texture archive %s: no texture key has been set", name.c_str());
        return nullptr;
    }
    return decode(data, size, gKey, name);
}

// Header layout: magic at 0, version at 4, reserved at 6, nonce at 8, texture length at 16,
// payload length at 20, key check at 24, check value at 28. The payload starts at kHeaderSize.
RefPtr<Image> TextureArchive::decode(const std::uint8_t* data, std::size_t size, const Key& key,
                                     const std::string& name) {
    const char* label = name.c_str();
    // The size test guards the memcmp, so data shorter than the magic is reported as bad magic,
    // not as truncated.
    if (!data || size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        Log::write("texture archive %s: not a texture archive (bad magic)", label);
        return nullptr;
    }
    if (size < kHeaderSize) {
        Log::write("texture archive %s: truncated: %zu bytes, the header alone is %zu", label, size,
                   kHeaderSize);
        return nullptr;
    }
    const unsigned version = data[4] | (data[5] << 8);
    const unsigned reserved = data[6] | (data[7] << 8);
    if (version != kVersion || reserved != 0) {
        Log::write("texture archive %s: unsupported format version %u (reserved %u); this build reads %u",
                   label, version, reserved, unsigned{kVersion});
        return nullptr;
    }
    const std::uint64_t nonce = get64(data + 8);
    const std::uint32_t textureLength = get32(data + 16);
    const std::uint32_t payloadLength = get32(data + 20);
    // Added in 64 bits, so a payload length near 2^32 cannot wrap to a small total where size_t
    // has 32 bits.
    const std::uint64_t expected = kHeaderSize + std::uint64_t{payloadLength};
    if (size < expected) {
        Log::write("texture archive %s: truncated: %zu of %llu bytes", label, size,
                   static_cast<unsigned long long>(expected));
        return nullptr;
    }
    if (size > expected) {
        Log::write("texture archive %s: damaged: %zu bytes where the header says %llu", label, size,
                   static_cast<unsigned long long>(expected));
        return nullptr;
    }
    // Needs no key and runs before the key check, so a damaged nonce is reported as damage and not
    // as a wrong key.
    if (checkValue(data, data + kHeaderSize, payloadLength) != get32(data + 28)) {
        Log::write("texture archive %s: damaged: check value does not match", label);
        return nullptr;
    }
    if (keyCheck(nonce, key) != get32(data + 24)) {
        Log::write("texture archive %s: wrong texture key", label);
        return nullptr;
    }
    // Lengths are sound only now that the check value vouches for the header; still refuse sizes
    // no sheet can have before allocating for them.
    if (textureLength < kPvrHeaderSize || textureLength > kMaxTextureLength ||
        payloadLength > compressBound(textureLength)) {
        Log::write("texture archive %s: implausible lengths (texture %u, payload %u)", label, textureLength,
                   payloadLength);
        return nullptr;
    }
    // Decryption works in place, so it gets a copy of the caller's const data. The inflater points
    // into this copy, which must live until readPvr returns.
    std::vector<std::uint8_t> compressed(data + kHeaderSize, data + kHeaderSize + payloadLength);
    applyKeystream(compressed.data(), compressed.size(), nonce, key);
    Inflater inflater(compressed.data(), compressed.size());
    return readPvr(inflater, textureLength, name);
}

// Writes the form readPvr accepts, with no metadata. The sides are not tested here; decode refuses
// a zero side or one above kMaxSide.
std::vector<std::uint8_t> TextureArchive::pvrTexture(const Image& image) {
    std::vector<std::uint8_t> out(kPvrHeaderSize + image.pixels().size());
    std::uint8_t* h = out.data();
    put32(h, kPvrVersion);
    put32(h + 4, 0); // straight alpha
    put64(h + 8, kPvrRgba8888);
    put32(h + 16, 0); // linear colour space
    put32(h + 20, kPvrUnsignedByteNormalised);
    put32(h + 24, static_cast<std::uint32_t>(image.height()));
    put32(h + 28, static_cast<std::uint32_t>(image.width()));
    // Depth, surfaces, faces and mips: one of each.
    put32(h + 32, 1);
    put32(h + 36, 1);
    put32(h + 40, 1);
    put32(h + 44, 1);
    put32(h + 48, 0);
    if (!image.pixels().empty()) {
        std::memcpy(h + kPvrHeaderSize, image.pixels().data(), image.pixels().size());
    }
    return out;
}

// An empty result means failure, since a finished archive holds at least its header. The texture
// bytes are not inspected here.
std::vector<std::uint8_t> TextureArchive::seal(const std::vector<std::uint8_t>& texture, const Key& key) {
    // The header stores this length in 32 bits.
    if (texture.size() > std::numeric_limits<std::uint32_t>::max()) {
        return {};
    }
    // Goes into compress2 as the buffer's capacity and comes back as the number of bytes written,
    // hence the resize.
    uLongf compressedSize = compressBound(static_cast<uLong>(texture.size()));
    std::vector<std::uint8_t> compressed(compressedSize);
    if (compress2(compressed.data(), &compressedSize, texture.data(), static_cast<uLong>(texture.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    compressed.resize(compressedSize);
    // Must come before applyKeystream, which overwrites the compressed bytes the nonce is derived
    // from.
    const std::uint64_t nonce = deriveNonce(compressed, key);
    applyKeystream(compressed.data(), compressed.size(), nonce, key);

    std::vector<std::uint8_t> out(kHeaderSize + compressed.size());
    std::uint8_t* h = out.data();
    std::memcpy(h, kMagic, sizeof kMagic);
    h[4] = static_cast<std::uint8_t>(kVersion);
    h[5] = static_cast<std::uint8_t>(kVersion >> 8);
    h[6] = h[7] = 0;
    put64(h + 8, nonce);
    put32(h + 16, static_cast<std::uint32_t>(texture.size()));
    put32(h + 20, static_cast<std::uint32_t>(compressed.size()));
    put32(h + 24, keyCheck(nonce, key));
    // Written last: it covers the fields before it, so changing one afterwards would make decode
    // report damage.
    put32(h + 28, checkValue(h, compressed.data(), compressed.size()));
    if (!compressed.empty()) {
        std::memcpy(h + kHeaderSize, compressed.data(), compressed.size());
    }
    return out;
}

std::vector<std::uint8_t> TextureArchive::encode(const Image& image, const Key& key) {
    return seal(pvrTexture(image), key);
}

} // namespace stage
