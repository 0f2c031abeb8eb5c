/*
 * Converts kept calls to stage values: toValues passes each through ServiceCall::toValue in order,
 * and none gives an empty vector.
 */
#include "ServiceCall.h"

namespace usagi {

stage::Value ServiceCall::toValue() const {
    return stage::ValueMap{{"op", op}, {"args", args}};
}

stage::ValueVector toValues(const std::vector<ServiceCall>& calls) {
    stage::ValueVector out;
    out.reserve(calls.size());
    for (const auto& call : calls) {
        out.push_back(call.toValue());
    }
    return out;
}

} // namespace usagi
