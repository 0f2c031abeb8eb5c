#include "ServiceCall.h"

namespace usagi {

stage::Value ServiceCall::toValue() const {
    return stage::ValueMap{{"op", op}, {"args", args}};
}

} // namespace usagi
