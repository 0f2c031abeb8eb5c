#pragma once
#include "stage/scene/Node.h"

namespace stage {

/// The root of what is on the stage: the size of the design canvas, positioned by its bottom-left
/// corner.
class Scene : public Node {
public:
    static RefPtr<Scene> create();
    bool init() override;
    const char* typeName() const override { return "Scene"; }
};

} // namespace stage
