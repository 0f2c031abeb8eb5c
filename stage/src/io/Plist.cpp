#include "stage/io/Plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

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

// Deepest nesting of <array> and <dict> in an XML document, or kMaxDepth + 1 as soon as it is passed.
// Comments, CDATA sections, declarations and processing instructions are skipped, so a closing tag
// written inside one cannot hide real depth.
int xmlDepth(const char* p, const char* end) {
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
    int depth = 0, deepest = 0;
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
                } else if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > kMaxDepth) {
                        return deepest;
                    }
                }
            }
            p = tagEnd ? tagEnd + 1 : end;
        }
    }
    return deepest;
}

// libplist trees to Values. The one rule for a NUL inside a string or key lives here: no text in
// our files holds one, and every C path would cut the text at it, so the document is refused.
struct Converter {
    bool failed = false;
    const char* why = "";

    Value fail(const char* reason) {
        failed = true;
        why = reason;
        return Value();
    }

    Value text(const char* s, std::uint64_t len) {
        if (!s) {
            return Value(std::string());
        }
        if (std::memchr(s, '\0', len)) {
            return fail("a string holds a NUL");
        }
        return Value(std::string(s, len));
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
        case PLIST_UINT: {
            // libplist keeps every integer as 64 unsigned bits; the XML reader stores negatives in
            // two's complement, so the signed view gives them back.
            std::uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return Value(static_cast<long long>(static_cast<std::int64_t>(v)));
        }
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
            ValueVector out;
            const std::uint32_t n = plist_array_get_size(node);
            out.reserve(n);
            for (std::uint32_t i = 0; i < n && !failed; ++i) {
                out.push_back(convert(plist_array_get_item(node, i), depth + 1));
            }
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
                out.emplace(key, convert(item, depth + 1));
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
    if (binary) {
        if (const auto fault = BinaryPlist::structureFault(data, size, kMaxDepth)) {
            Log::write("property list refused: %s", fault->c_str());
            return std::nullopt;
        }
    } else if (xmlDepth(text, text + size) > kMaxDepth) {
        Log::write("property list refused: nested deeper than %d levels", kMaxDepth);
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(text, static_cast<std::uint32_t>(size), &root);
    if (!root) {
        return std::nullopt;
    }
    PlistPtr guard(root);
    Converter converter;
    Value value = converter.convert(root, 0);
    if (converter.failed) {
        Log::write("property list refused: %s", converter.why);
        return std::nullopt;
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
