#pragma once
#include "stage/scene/Node.h"

namespace stage {

/// A node the size of the design canvas, positioned by its bottom-left corner; screens and
/// windows are layers.
class Layer : public Node {
public:
    static RefPtr<Layer> create();
    bool init() override;
    const char* typeName() const override { return "Layer"; }
};

} // namespace stage
