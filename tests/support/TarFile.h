#pragma once
#include <cstdio>
#include <cstring>
#include <string>

/// Archives made by hand, member by member, so that a test can make one no tar program would:
/// a path with "..", a link, a member whose header claims more bytes than it holds.
namespace tarfile {

/// One member: its ustar header (with `claimed` as its size when given) and its bytes, padded.
inline std::string member(const std::string& name, const std::string& bytes, char type = '0',
                          long long claimed = -1, const std::string& link = "") {
    char h[512] = {};
    std::snprintf(h, 100, "%s", name.c_str());
    std::snprintf(h + 100, 8, "%07o", type == '5' ? 0755 : 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    std::snprintf(h + 124, 12, "%011llo", claimed >= 0 ? claimed : static_cast<long long>(bytes.size()));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = type;
    std::snprintf(h + 157, 100, "%s", link.c_str());
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) {
        sum += c;
    }
    std::snprintf(h + 148, 8, "%06o", sum);
    std::string out(h, 512);
    out += bytes;
    out.append((512 - bytes.size() % 512) % 512, '\0');
    return out;
}

/// The two empty blocks that end an archive.
inline std::string end() {
    return std::string(1024, '\0');
}

} // namespace tarfile
