#include "stage/io/Plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "stage/base/Log.h"
#include "stage/io/BinaryPlist.h"
#include "stage/io/FileUtils.h"

namespace stage {

namespace {
struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Deeper than any file of ours by far; bounded because libplist and the conversion below recurse
// per level, and a damaged file must not be able to exhaust the stack.
constexpr int kMaxDepth = Plist::kMaxDepth;

// Why an XML document cannot be read safely: nested deeper than kMaxDepth (arrays and dicts), or
// a key holding a NUL, which the library would cut short without a word (a key "exp" and NUL and
// anything would set the experience). Comments, CDATA sections, declarations and processing
// instructions are skipped, so a closing tag written inside one cannot hide real depth.
std::optional<std::string> xmlFault(const char* p, const char* end) {
    auto startsWith = [&](const char* at, const char* lit) {
        const std::size_t n = std::strlen(lit);
        return static_cast<std::size_t>(end - at) >= n && std::memcmp(at, lit, n) == 0;
    };
    auto skipPast = [&](const char* at, const char* lit) {
        const std::size_t n = std::strlen(lit);
        for (; at + n <= end; ++at) {
            if (std::memcmp(at, lit, n) == 0) {
                return at + n;
            }
        }
        return end;
    };
    // Where the next "</key>" starts, found once for all the keys before it (end: there is none),
    // so that the keys cost one pass over the document.
    const char* keyClose = nullptr;
    int depth = 0;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (!p) {
            break;
        }
        if (startsWith(p, "<!--")) {
            p = skipPast(p + 4, "-->");
        } else if (startsWith(p, "<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
        } else if (startsWith(p, "<?")) {
            p = skipPast(p + 2, "?>");
        } else if (startsWith(p, "<!")) {
            p = skipPast(p + 2, ">");
        } else {
            const bool closing = startsWith(p, "</");
            const char* name = p + (closing ? 2 : 1);
            const bool container = startsWith(name, "array") || startsWith(name, "dict");
            const char* tagEnd =
                static_cast<const char*>(std::memchr(name, '>', static_cast<std::size_t>(end - name)));
            const bool selfClosing = tagEnd && tagEnd > name && tagEnd[-1] == '/';
            if (container && !selfClosing) {
                if (closing) {
                    depth = depth > 0 ? depth - 1 : 0;
                } else if (++depth > kMaxDepth) {
                    return "nested deeper than " + std::to_string(kMaxDepth) + " levels";
                }
            }
            p = tagEnd ? tagEnd + 1 : end;
            if (!closing && !selfClosing && tagEnd == name + 3 && startsWith(name, "key")) {
                if (!keyClose || keyClose < p) {
                    keyClose = skipPast(p, "</key>");
                    keyClose = keyClose == end ? end : keyClose - 6;
                }
                if (std::memchr(p, '\0', static_cast<std::size_t>(keyClose - p))) {
                    return std::string("a key holds a NUL");
                }
            }
        }
    }
    return std::nullopt;
}

// libplist trees to Values. No text of ours holds a NUL, but refusing a whole document for one would
// throw away a save over a field the game may not even read: a string value holding one is read as
// its bytes where the library keeps them (a binary document's), and left out where it does not (the
// XML reader keeps the length but not the bytes after the NUL). Keys are another matter (the
// library keeps them as C strings and asserts on a NUL), so a key holding one was refused before
// the tree was built.
struct Converter {
    bool failed = false;
    const char* why = "";
    // Whether the library keeps every byte of a string (its binary reader does: the ASCII strings
    // holding a NUL were retyped as data, and UTF-16 is converted with its length).
    bool wholeStrings = false;
    // The value just converted is a string the library could not keep whole: its entry is left out.
    bool lost = false;
    int lostCount = 0;

    Value fail(const char* reason) {
        failed = true;
        why = reason;
        return Value();
    }

    Value text(const char* s, std::uint64_t len) {
        if (!s) {
            return Value(std::string());
        }
        // Else never more than the C string: the bytes the length claims past its NUL are not
        // there.
        if (!wholeStrings && static_cast<std::uint64_t>(strnlen(s, static_cast<std::size_t>(len))) != len) {
            lost = true;
            ++lostCount;
            return Value();
        }
        return Value(std::string(s, len));
    }

    // libplist 2.2 keeps every integer as 64 bits without a sign, and one of 2^63 or more is either
    // a negative number (8 bytes in a binary document; "-1" in XML) or a large unsigned one (16
    // bytes; "18446744073709551615"). The library tells them apart only by the length it keeps
    // beside the value, which its comparison looks at: a fresh node of the same bits has 8 bytes.
    static Value integer(plist_t node) {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        if (v <= static_cast<std::uint64_t>(INT64_MAX)) {
            return Value(static_cast<long long>(v));
        }
        const PlistPtr signedOne(plist_new_uint(v));
        if (plist_compare_node_value(node, static_cast<plist_t>(signedOne.get()))) {
            return Value(static_cast<long long>(static_cast<std::int64_t>(v)));
        }
        // Beyond what the value type holds: the largest value it holds, for the range rules of
        // whoever reads the field.
        return Value(static_cast<long long>(INT64_MAX));
    }

    Value convert(plist_t node, int depth) {
        if (failed) {
            return Value();
        }
        if (depth > kMaxDepth) {
            return fail("nested too deeply");
        }
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT:
            return integer(node);
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            std::uint64_t len = 0;
            const char* s = plist_get_string_ptr(node, &len);
            return text(s, len);
        }
        case PLIST_ARRAY: {
            // Walked with the iterator: the library finds an item by its index by stepping from the
            // first one in a tree it read from a binary document, so fetching each by its index
            // costs time in the square of the array's length.
            ValueVector out;
            out.reserve(plist_array_get_size(node));
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            while (!failed) {
                plist_t item = nullptr;
                plist_array_next_item(node, it, &item);
                if (!item) {
                    break;
                }
                Value value = convert(item, depth + 1);
                if (!std::exchange(lost, false)) {
                    out.push_back(std::move(value));
                }
            }
            free(it);
            return Value(std::move(out));
        }
        case PLIST_DICT: {
            ValueMap out;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            while (!failed) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                if (!key) {
                    break;
                }
                Value value = convert(item, depth + 1);
                if (!std::exchange(lost, false)) {
                    out.emplace(key, std::move(value));
                }
                free(key);
            }
            free(it);
            return Value(std::move(out));
        }
        case PLIST_DATA: {
            std::uint64_t len = 0;
            const char* bytes = plist_get_data_ptr(node, &len);
            return Value(std::string(bytes ? bytes : "", bytes ? len : 0));
        }
        default:
            return Value();
        }
    }
};

plist_t fromValue(const Value& v) {
    switch (v.type()) {
    case Value::Type::Bool:
        return plist_new_bool(v.asBool() ? 1 : 0);
    case Value::Type::Integer:
        return plist_new_uint(static_cast<std::uint64_t>(v.asInt64()));
    case Value::Type::Real:
        return plist_new_real(v.asDouble());
    case Value::Type::String:
        return plist_new_string(v.asString().c_str());
    case Value::Type::Vector: {
        plist_t a = plist_new_array();
        for (const auto& e : v.asValueVector()) {
            plist_array_append_item(a, fromValue(e));
        }
        return a;
    }
    case Value::Type::Map: {
        plist_t d = plist_new_dict();
        for (const auto& [k, e] : v.asValueMap()) {
            plist_dict_set_item(d, k.c_str(), fromValue(e));
        }
        return d;
    }
    default:
        return plist_new_string("");
    }
}
} // namespace

std::optional<Value> Plist::parse(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0 || size > 0x7fffffff) {
        return std::nullopt;
    }
    const char* text = reinterpret_cast<const char*>(data);
    const bool binary = plist_is_binary(text, static_cast<std::uint32_t>(size)) != 0;
    // libplist reads, frees and writes trees recursively, and a binary document may reference one
    // object many times: a deep or widely shared document is refused before any tree is built.
    std::vector<std::uint8_t> retyped;
    if (binary) {
        std::vector<std::size_t> asciiWithNul;
        if (const auto fault = BinaryPlist::structureFault(data, size, kMaxDepth, &asciiWithNul)) {
            Log::write("property list refused: %s", fault->c_str());
            return std::nullopt;
        }
        if (!asciiWithNul.empty()) {
            // The library would cut these values at their NUL: read as data (a string's bytes,
            // the same length encoded the same way), they arrive whole.
            retyped.assign(data, data + size);
            for (const std::size_t at : asciiWithNul) {
                retyped[at] = static_cast<std::uint8_t>(0x40 | (retyped[at] & 0x0f));
            }
            text = reinterpret_cast<const char*>(retyped.data());
        }
    } else if (const auto fault = xmlFault(text, text + size)) {
        Log::write("property list refused: %s", fault->c_str());
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(text, static_cast<std::uint32_t>(size), &root);
    if (!root) {
        return std::nullopt;
    }
    PlistPtr guard(root);
    Converter converter;
    converter.wholeStrings = binary;
    Value value = converter.convert(root, 0);
    if (converter.failed) {
        Log::write("property list refused: %s", converter.why);
        return std::nullopt;
    }
    if (converter.lostCount > 0) {
        Log::write("property list: %d string value(s) holding a NUL left out; the rest is read",
                   converter.lostCount);
    }
    return value;
}

std::optional<Value> Plist::readFile(const std::string& path) {
    const auto data = FileUtils::getInstance().getDataFromFile(path);
    if (!data) {
        return std::nullopt;
    }
    return parse(data->data(), data->size());
}

ValueMap Plist::readDictionary(const std::string& path) {
    auto v = readFile(path);
    if (!v || !v->isMap()) {
        return {};
    }
    return std::move(v->asValueMap());
}

namespace {
// Runs one of the library's writers over `value` and frees what it returns.
std::string serialize(PlistPtr root, void (*write)(plist_t, char**, std::uint32_t*), void (*release)(char*)) {
    char* bytes = nullptr;
    std::uint32_t len = 0;
    write(static_cast<plist_t>(root.get()), &bytes, &len);
    std::string out(bytes ? bytes : "", bytes ? len : 0);
    release(bytes);
    return out;
}
} // namespace

std::string Plist::toXml(const Value& value) {
    return serialize(PlistPtr(fromValue(value)), &plist_to_xml, &plist_to_xml_free);
}

std::string Plist::toBinary(const Value& value) {
    return serialize(PlistPtr(fromValue(value)), &plist_to_bin, &plist_to_bin_free);
}

std::optional<std::string> Plist::setAsideUnreadable(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        return std::nullopt;
    }
    if (std::filesystem::is_regular_file(status)) {
        const auto data = FileUtils::getInstance().getDataFromFile(path);
        if (!data) {
            return std::nullopt;
        }
        const auto value = parse(data->data(), data->size());
        if (value && value->isMap()) {
            return std::nullopt;
        }
    }
    return FileUtils::moveAside(path);
}

bool Plist::writeFile(const Value& value, const std::string& path) {
    const std::string xml = toXml(value);
    return !xml.empty() && FileUtils::writeFileAtomically(path, xml);
}

} // namespace stage
