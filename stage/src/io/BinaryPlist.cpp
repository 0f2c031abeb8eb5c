#include "stage/io/BinaryPlist.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace stage {

namespace {
constexpr std::size_t kHeaderSize = 8;  // "bplist00"
constexpr std::size_t kTrailerSize = 32;
constexpr const char* kNulFault = "a key holds a NUL";

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// What the walk needs of an object: whether it holds references, and where they lie (`count` of the
// trailer's reference size from `refs`).
struct Object {
    bool container = false;
    bool dictionary = false;
    std::size_t refs = 0;
    std::uint64_t count = 0;
    // Where the object's marker lies.
    std::size_t at = 0;
    // A string's characters: `textCount` of `textUnit` bytes (1 ASCII, 2 UTF-16) from `text`.
    unsigned textUnit = 0;
    std::size_t text = 0;
    std::uint64_t textCount = 0;
};

class Checker {
public:
    Checker(const std::uint8_t* data, std::size_t size, int maxDepth, std::vector<std::size_t>* asciiWithNul)
        : data_(data), size_(size), maxDepth_(maxDepth), asciiWithNul_(asciiWithNul) {}

    std::optional<std::string> run() {
        if (!data_ || size_ < kHeaderSize + kTrailerSize) {
            return "too short for a binary property list";
        }
        const std::uint8_t* trailer = data_ + size_ - kTrailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        const std::uint64_t objects = readBigEndian(trailer + 8, 8);
        const std::uint64_t top = readBigEndian(trailer + 16, 8);
        const std::uint64_t table = readBigEndian(trailer + 24, 8);
        const std::size_t objectsEnd = size_ - kTrailerSize;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
            return "the trailer holds impossible offset or reference sizes";
        }
        if (table < kHeaderSize || table > objectsEnd || objects == 0 ||
            objects > (objectsEnd - table) / offsetSize_ || top >= objects) {
            return "the trailer does not describe the offset table";
        }
        tableAt_ = static_cast<std::size_t>(table);
        // Nine bytes per object, kept small since a table of one-byte offsets names an object
        // per byte.
        height_.assign(static_cast<std::size_t>(objects), kUnvisited);
        reached_.assign(height_.size(), 0);
        keyChecked_.assign(height_.size(), 0);
        return walk(static_cast<std::size_t>(top));
    }

private:
    static constexpr int kUnvisited = -2;
    static constexpr int kOnPath = -1;

    // Reads object `i`: its extent must lie between the header and the offset table.
    std::optional<std::string> parse(std::size_t i, Object& o) const {
        o = Object{};
        const std::uint64_t at = readBigEndian(data_ + tableAt_ + i * offsetSize_, offsetSize_);
        if (at < kHeaderSize || at >= tableAt_) {
            return "an offset points outside the objects";
        }
        std::size_t p = static_cast<std::size_t>(at);
        o.at = p;
        const std::size_t room = tableAt_ - p;
        const std::uint8_t marker = data_[p];
        const unsigned type = marker >> 4, info = marker & 0x0f;
        std::uint64_t count = info;
        std::size_t head = 1;
        const bool counted = type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA || type == 0xC || type == 0xD;
        if (counted && info == 0x0f) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (room < 2 || (data_[p + 1] >> 4) != 0x1 || (data_[p + 1] & 0x0f) > 3) {
                return "an object's length is damaged";
            }
            const std::size_t n = std::size_t{1} << (data_[p + 1] & 0x0f);
            if (room < 2 + n) {
                return "an object runs past the offset table";
            }
            count = readBigEndian(data_ + p + 2, n);
            head = 2 + n;
        }
        std::uint64_t unit = 0;  // bytes per counted element
        std::uint64_t fixed = 0; // payload bytes of an object without a count
        switch (type) {
        case 0x0:
            if (info != 0x0 && info != 0x8 && info != 0x9 && info != 0xf) {
                return "an unknown object type";
            }
            break;
        case 0x1:
            if (info > 4) {
                return "an integer of impossible size";
            }
            fixed = std::uint64_t{1} << info;
            break;
        case 0x2:
            if (info > 3) {
                return "a real of impossible size";
            }
            fixed = std::uint64_t{1} << info;
            break;
        case 0x3:
            if (info != 3) {
                return "a date of impossible size";
            }
            fixed = 8;
            break;
        case 0x4:
        case 0x5:
            unit = 1;
            break;
        case 0x6:
            unit = 2;
            break;
        case 0x8:
            fixed = info + 1;
            break;
        case 0xA:
        case 0xC:
            unit = refSize_;
            o.container = true;
            break;
        case 0xD:
            // Keys first, then as many values: twice the count in references.
            unit = 2 * std::uint64_t{refSize_};
            o.container = true;
            break;
        default:
            return "an unknown object type";
        }
        const std::uint64_t payloadRoom = room - head;
        if (unit != 0 ? count > payloadRoom / unit : fixed > payloadRoom) {
            return "an object runs past the offset table";
        }
        if (type == 0x5 || type == 0x6) {
            o.textUnit = static_cast<unsigned>(unit);
            o.text = p + head;
            o.textCount = count;
        }
        if (o.container) {
            o.dictionary = type == 0xD;
            o.refs = p + head;
            o.count = type == 0xD ? 2 * count : count;
        }
        return std::nullopt;
    }

    // The library's key getter asserts that a key's length is that of its C string (a UTF-16 key
    // starting with a NUL ends the game there), and where it does not assert it cuts the key at
    // the NUL without a word ("exp" and a NUL would set the experience). A string value may hold
    // one: it is read as its bytes. Each object is looked at once as a key, however many
    // dictionaries share it.
    std::optional<std::string> keyFault(std::size_t i) {
        if (keyChecked_[i]) {
            return std::nullopt;
        }
        keyChecked_[i] = 1;
        Object key;
        if (auto fault = parse(i, key)) {
            return fault;
        }
        const std::uint8_t* text = data_ + key.text;
        if (key.textUnit == 1 && std::memchr(text, 0, static_cast<std::size_t>(key.textCount))) {
            return std::string(kNulFault);
        }
        if (key.textUnit == 2) {
            for (std::uint64_t k = 0; k < key.textCount; ++k) {
                if (text[2 * k] == 0 && text[2 * k + 1] == 0) {
                    return std::string(kNulFault);
                }
            }
        }
        return std::nullopt;
    }

    std::size_t reference(const Object& o, std::uint64_t k) const {
        return static_cast<std::size_t>(readBigEndian(data_ + o.refs + k * refSize_, refSize_));
    }

    // Depth-first over the containers from the top object, every container finished once: its
    // height (containers on its deepest path) and the tree size below it are kept, so a shared
    // object costs its references and nothing more. The path is never longer than maxDepth + 1.
    std::optional<std::string> walk(std::size_t top) {
        struct Frame {
            std::size_t object;
            std::uint64_t next;
        };
        std::vector<Frame> path;
        Object o;
        auto enter = [&](std::size_t i) -> std::optional<std::string> {
            if (auto fault = parse(i, o)) {
                return fault;
            }
            if (!o.container) {
                height_[i] = 0;
                reached_[i] = 1;
                if (asciiWithNul_ && o.textUnit == 1 &&
                    std::memchr(data_ + o.text, 0, static_cast<std::size_t>(o.textCount))) {
                    asciiWithNul_->push_back(o.at);
                }
                return std::nullopt;
            }
            if (static_cast<int>(path.size()) >= maxDepth_) {
                return "nested deeper than " + std::to_string(maxDepth_) + " levels";
            }
            height_[i] = kOnPath;
            path.push_back({i, 0});
            return std::nullopt;
        };
        if (auto fault = enter(top)) {
            return fault;
        }
        while (!path.empty()) {
            Frame& f = path.back();
            parse(f.object, o);
            if (f.next < o.count) {
                // A dictionary's first half of references are its keys.
                const bool key = o.dictionary && f.next < o.count / 2;
                const std::size_t child = reference(o, f.next++);
                if (child >= height_.size()) {
                    return "a reference points past the objects";
                }
                if (height_[child] == kOnPath) {
                    return "a reference loop";
                }
                if (height_[child] == kUnvisited) {
                    if (auto fault = enter(child)) {
                        return fault;
                    }
                }
                if (key) {
                    if (auto fault = keyFault(child)) {
                        return fault;
                    }
                }
                continue;
            }
            // All children are finished: fold them into this container.
            std::int32_t height = 0;
            std::uint64_t reached = 1;
            for (std::uint64_t k = 0; k < o.count; ++k) {
                const std::size_t child = reference(o, k);
                height = std::max(height, height_[child]);
                reached += reached_[child];
                if (reached > BinaryPlist::kMaxObjectsReached) {
                    return "it reaches more than " + std::to_string(BinaryPlist::kMaxObjectsReached) + " objects";
                }
            }
            if (height + 1 > maxDepth_) {
                return "nested deeper than " + std::to_string(maxDepth_) + " levels";
            }
            height_[f.object] = height + 1;
            reached_[f.object] = static_cast<std::uint32_t>(reached);
            path.pop_back();
        }
        return std::nullopt;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    int maxDepth_;
    std::vector<std::size_t>* asciiWithNul_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::size_t tableAt_ = 0;
    std::vector<std::int32_t> height_;
    std::vector<std::uint32_t> reached_;
    std::vector<std::uint8_t> keyChecked_;
};
} // namespace

std::optional<std::string> BinaryPlist::structureFault(const std::uint8_t* data, std::size_t size, int maxDepth,
                                                       std::vector<std::size_t>* asciiWithNul) {
    return Checker(data, size, maxDepth, asciiWithNul).run();
}

} // namespace stage
