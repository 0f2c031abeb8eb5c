#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace stage {

class Value;
using ValueVector = std::vector<Value>;
using ValueMap = std::map<std::string, Value>;

/// Dynamic value: null, bool, integer, real, string, array or string-keyed map. Property lists and
/// JSON documents are read into it.
class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Vector, Map };

    Value() = default;
    Value(bool v) : data_(v) {}
    Value(int v) : data_(static_cast<std::int64_t>(v)) {}
    Value(long v) : data_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : data_(static_cast<std::int64_t>(v)) {}
    Value(unsigned v) : data_(static_cast<std::int64_t>(v)) {}
    Value(double v) : data_(v) {}
    Value(float v) : data_(static_cast<double>(v)) {}
    Value(const char* v) : data_(std::string(v)) {}
    Value(std::string v) : data_(std::move(v)) {}
    Value(ValueVector v) : data_(std::move(v)) {}
    Value(ValueMap v) : data_(std::move(v)) {}

    Type type() const { return static_cast<Type>(data_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isVector() const { return type() == Type::Vector; }
    bool isMap() const { return type() == Type::Map; }

    /// Integer view: reals truncate, bools are 0/1, numeric strings parse, anything else is 0. A
    /// number beyond the range saturates at its end; NaN is 0.
    std::int64_t asInt64() const;
    /// asInt64() saturated to the range of int.
    int asInt() const;
    double asDouble() const;
    /// asDouble() as a float; beyond the float range it is an infinity of the same sign.
    float asFloat() const;
    /// A real truncated toward zero, saturated to the 64-bit range; NaN is 0.
    static std::int64_t saturatingInt64(double d);
    /// Bool view: numbers are true when non-zero, strings "true"/"yes"/non-zero numbers are true.
    bool asBool() const;
    /// Text view: numbers and bools in decimal/"true"/"false", containers empty.
    std::string asString() const;
    /// Container views: a copy-free reference, or a shared empty one for other types.
    const ValueVector& asValueVector() const;
    const ValueMap& asValueMap() const;
    ValueVector& asValueVector();
    ValueMap& asValueMap();

    /// Printable description, for logs.
    std::string description() const;

    bool operator==(const Value& o) const { return data_ == o.data_; }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, ValueVector, ValueMap> data_;
};

} // namespace stage
