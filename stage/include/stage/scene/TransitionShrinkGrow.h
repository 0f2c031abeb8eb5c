#pragma once
#include "stage/scene/TransitionScene.h"

namespace stage {

/// The old scene shrinks away while the new one grows in, both eased out.
class TransitionShrinkGrow : public TransitionScene {
public:
    static RefPtr<TransitionShrinkGrow> create(float duration, RefPtr<Scene> scene);
    const char* transitionName() const override { return "shrinkgrow"; }
    void visit(Renderer& renderer, const AffineTransform& parentWorld, std::uint8_t parentOpacity) override;

private:
    TransitionShrinkGrow() = default;
};

} // namespace stage
