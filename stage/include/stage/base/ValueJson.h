#pragma once
#include <nlohmann/json.hpp>

#include "stage/base/Value.h"

namespace stage {

/// A Value as JSON (maps become objects, vectors arrays), for the state dump.
nlohmann::json toJson(const Value& value);

} // namespace stage
