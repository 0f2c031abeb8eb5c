#include "stage/io/Plist.h"

#include <plist/plist.h>

#include <memory>

#include "stage/io/FileUtils.h"

namespace stage {

namespace {
struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Value toValue(plist_t node) {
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
        char* s = nullptr;
        plist_get_string_val(node, &s);
        Value v(std::string(s ? s : ""));
        free(s);
        return v;
    }
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_key_val(node, &s);
        Value v(std::string(s ? s : ""));
        free(s);
        return v;
    }
    case PLIST_ARRAY: {
        ValueVector out;
        const std::uint32_t n = plist_array_get_size(node);
        out.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            out.push_back(toValue(plist_array_get_item(node, i)));
        }
        return Value(std::move(out));
    }
    case PLIST_DICT: {
        ValueMap out;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!key) {
                break;
            }
            out.emplace(key, toValue(item));
            free(key);
        }
        free(it);
        return Value(std::move(out));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t len = 0;
        plist_get_data_val(node, &bytes, &len);
        Value v(std::string(bytes ? bytes : "", bytes ? len : 0));
        free(bytes);
        return v;
    }
    default:
        return Value();
    }
}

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
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), &root);
    if (!root) {
        return std::nullopt;
    }
    PlistPtr guard(root);
    return toValue(root);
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

std::string Plist::toXml(const Value& value) {
    PlistPtr root(fromValue(value));
    char* xml = nullptr;
    std::uint32_t len = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &len);
    std::string out(xml ? xml : "", xml ? len : 0);
    plist_to_xml_free(xml);
    return out;
}

bool Plist::writeFile(const Value& value, const std::string& path) {
    const std::string xml = toXml(value);
    return !xml.empty() && FileUtils::writeFileAtomically(path, xml);
}

} // namespace stage
