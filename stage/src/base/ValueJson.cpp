/*
 * Turns a value into JSON by walking it recursively, so nested lists and maps become arrays and
 * objects at any depth.
 */
#include "stage/base/ValueJson.h"

namespace stage {

nlohmann::json toJson(const Value& value) {
    switch (value.type()) {
    case Value::Type::Bool:
        return value.asBool();
    case Value::Type::Integer:
        return value.asInt64();
    case Value::Type::Real:
        return value.asDouble();
    case Value::Type::String:
        return value.asString();
    case Value::Type::Vector: {
        // Made an array up front so that an empty list comes out as [] and not null; maps do
        // likewise.
        nlohmann::json out = nlohmann::json::array();
        for (const auto& v : value.asValueVector()) {
            out.push_back(toJson(v));
        }
        return out;
    }
    case Value::Type::Map: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [k, v] : value.asValueMap()) {
            out[k] = toJson(v);
        }
        return out;
    }
    default:
        return nullptr;
    }
}

} // namespace stage
