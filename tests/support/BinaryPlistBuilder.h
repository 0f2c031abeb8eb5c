#pragma once
#include <cstdint>
#include <string>
#include <vector>

/// Binary property lists assembled byte by byte, damaged ones included: objects are given encoded,
/// and object i is the i-th entry of the offset table.
namespace bplist {

inline void bigEndian(std::string& out, std::uint64_t v, int bytes) {
    // Wider than the value (a damaged size of 9 bytes): the bytes beyond it are zero.
    for (int s = (bytes - 1) * 8; s >= 0; s -= 8) {
        out += static_cast<char>(s < 64 ? (v >> s) & 0xff : 0);
    }
}

/// A container marker (0xA array, 0xD dictionary) with `refs` of `refSize` bytes; a dictionary
/// takes its keys' references first, then its values'.
inline std::string container(unsigned type, const std::vector<std::uint64_t>& refs, int refSize) {
    const std::size_t n = type == 0xD ? refs.size() / 2 : refs.size();
    std::string out;
    if (n < 15) {
        out += static_cast<char>((type << 4) | n);
    } else {
        out += static_cast<char>((type << 4) | 0xf);
        out += '\x13';
        bigEndian(out, n, 8);
    }
    for (const std::uint64_t r : refs) {
        bigEndian(out, r, refSize);
    }
    return out;
}

inline std::string ascii(const std::string& s) {
    return static_cast<char>(0x50 | s.size()) + s;
}

struct Trailer {
    int offsetSize = 4;
    int refSize = 1;
    std::uint64_t top = 0;
    // When set, these replace the true values.
    std::uint64_t objects = ~std::uint64_t{0};
    std::uint64_t table = ~std::uint64_t{0};
};

inline std::string assemble(const std::vector<std::string>& objects, const Trailer& t) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const std::uint64_t table = out.size();
    for (const std::uint64_t o : offsets) {
        bigEndian(out, o, t.offsetSize);
    }
    out += std::string(6, '\0');
    out += static_cast<char>(t.offsetSize);
    out += static_cast<char>(t.refSize);
    bigEndian(out, t.objects != ~std::uint64_t{0} ? t.objects : objects.size(), 8);
    bigEndian(out, t.top, 8);
    bigEndian(out, t.table != ~std::uint64_t{0} ? t.table : table, 8);
    return out;
}

/// `levels` arrays, each holding the next, the last one empty.
inline std::string nested(std::uint64_t levels) {
    std::vector<std::string> objects;
    for (std::uint64_t i = 0; i < levels; ++i) {
        objects.push_back(container(0xA, {i + 1}, 4));
    }
    objects.push_back(container(0xA, {}, 4));
    return assemble(objects, {.offsetSize = 4, .refSize = 4});
}

/// `levels` arrays, each referencing the next twice, over one string: a tree of 2^(levels+1) - 1
/// objects in a few bytes per level.
inline std::string shared(std::uint64_t levels) {
    std::vector<std::string> objects;
    for (std::uint64_t i = 0; i < levels; ++i) {
        objects.push_back(container(0xA, {i + 1, i + 1}, 1));
    }
    objects.push_back(ascii("x"));
    return assemble(objects, {.offsetSize = 1, .refSize = 1});
}

} // namespace bplist
