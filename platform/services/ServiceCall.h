#pragma once
#include <string>
#include <vector>

#include "stage/base/Value.h"

namespace usagi {

/// One call made to the device services: the operation's name and its arguments in order.
struct ServiceCall {
    std::string op;
    stage::ValueVector args;

    /// {"op": op, "args": [...]}, the form the state dump lists calls in.
    stage::Value toValue() const;

    bool operator==(const ServiceCall&) const = default;
};

/// The calls in the state dump's form, oldest first.
stage::ValueVector toValues(const std::vector<ServiceCall>& calls);

} // namespace usagi
