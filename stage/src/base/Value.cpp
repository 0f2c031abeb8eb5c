/*
 * Reads a variant value as whichever type the caller wants, converting or falling back to a
 * default where the held type differs. Integer reads go through asInt64(), and asDouble() uses it
 * for everything but reals and strings. Const container reads leave the value alone, while the
 * mutable ones replace a value of another type with an empty container.
 */
#include "stage/base/Value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace stage {

namespace {
// The const getters return references, so they need objects that outlive the call when the value
// is of another type.
const ValueVector kEmptyVector;
const ValueMap kEmptyMap;

// The depth sets only the indent of nested lines and the closing bracket; the caller has already
// indented the opening one.
void describe(const Value& v, std::ostringstream& out, int depth) {
    const std::string pad(static_cast<size_t>(depth) * 2, ' ');
    switch (v.type()) {
    case Value::Type::Vector:
        out << "[\n";
        for (const auto& e : v.asValueVector()) {
            out << pad << "  ";
            describe(e, out, depth + 1);
            out << "\n";
        }
        out << pad << "]";
        break;
    case Value::Type::Map:
        out << "{\n";
        for (const auto& [k, e] : v.asValueMap()) {
            out << pad << "  " << k << ": ";
            describe(e, out, depth + 1);
            out << "\n";
        }
        out << pad << "}";
        break;
    case Value::Type::Null:
        out << "null";
        break;
    default:
        out << v.asString();
    }
}
} // namespace

std::int64_t Value::saturatingInt64(double d) {
    // Casting a real outside the integer range is undefined, so the limits are checked first; 2^63
    // itself is the first real too large.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isnan(d)) {
        return 0;
    }
    if (d >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // Strictly less, because -2^63 itself fits. What remains is cut toward zero, so -2.7 gives -2.
    if (d < -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(d);
}

int Value::asInt() const {
    const std::int64_t v = asInt64();
    // Clamped instead of wrapped: with a 32-bit int, 3000000000 gives 2147483647.
    if (v > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (v < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v);
}

float Value::asFloat() const {
    const double d = asDouble();
    constexpr double kMax = std::numeric_limits<float>::max();
    // 1e39 is beyond float range and becomes infinity. NaN fails both comparisons and reaches the
    // cast as NaN.
    if (d > kMax) {
        return std::numeric_limits<float>::infinity();
    }
    if (d < -kMax) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(d);
}

std::int64_t Value::asInt64() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(data_) ? 1 : 0;
    case Type::Integer:
        return std::get<std::int64_t>(data_);
    case Type::Real:
        return saturatingInt64(std::get<double>(data_));
    case Type::String: {
        const std::string& s = std::get<std::string>(data_);
        std::int64_t out = 0;
        // Tried first because it is exact: 9007199254740993 would change if it went through a
        // double. Parsing stops at the first character that is no digit, so "12.7" gives 12.
        const auto res = std::from_chars(s.data(), s.data() + s.size(), out);
        if (res.ec == std::errc()) {
            return out;
        }
        // Reached when the text does not start with an integer or the integer is too large: " 42"
        // gives 42, "abc" gives 0, and "99999999999999999999" gives the largest 64-bit value.
        return saturatingInt64(std::strtod(s.c_str(), nullptr));
    }
    default:
        return 0;
    }
}

double Value::asDouble() const {
    switch (type()) {
    case Type::Real:
        return std::get<double>(data_);
    case Type::String:
        return std::strtod(std::get<std::string>(data_).c_str(), nullptr);
    default:
        return static_cast<double>(asInt64());
    }
}

bool Value::asBool() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(data_);
    case Type::Integer:
        return std::get<std::int64_t>(data_) != 0;
    case Type::Real:
        return std::get<double>(data_) != 0.0;
    case Type::String: {
        const std::string& s = std::get<std::string>(data_);
        // Other text is true if it starts with a nonzero number: "1" is true, "0" and "no" are
        // false.
        return s == "true" || s == "yes" || s == "YES" || asDouble() != 0.0;
    }
    default:
        return false;
    }
}

std::string Value::asString() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(data_) ? "true" : "false";
    case Type::Integer:
        return std::to_string(std::get<std::int64_t>(data_));
    case Type::Real: {
        std::ostringstream out;
        // The stream's default precision keeps six significant digits, so 3.14159265 becomes
        // "3.14159".
        out << std::get<double>(data_);
        return out.str();
    }
    case Type::String:
        return std::get<std::string>(data_);
    // Null and containers give an empty string; description() is what spells them out.
    default:
        return {};
    }
}

const ValueVector& Value::asValueVector() const {
    return isVector() ? std::get<ValueVector>(data_) : kEmptyVector;
}
const ValueMap& Value::asValueMap() const {
    return isMap() ? std::get<ValueMap>(data_) : kEmptyMap;
}

ValueVector& Value::asValueVector() {
    if (!isVector()) {
        // Whatever was held is discarded, which lets a null value become a list on first mutable
        // access.
        data_ = ValueVector{};
    }
    return std::get<ValueVector>(data_);
}
ValueMap& Value::asValueMap() {
    if (!isMap()) {
        data_ = ValueMap{};
    }
    return std::get<ValueMap>(data_);
}

std::string Value::description() const {
    std::ostringstream out;
    describe(*this, out, 0);
    return out.str();
}

} // namespace stage
