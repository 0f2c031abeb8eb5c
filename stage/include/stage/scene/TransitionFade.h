#pragma once
#include "stage/scene/TransitionScene.h"

namespace stage {

/// Fades the old scene to black over the first half, then the new one in from black; the old scene
/// leaves half way, once it no longer shows.
class TransitionFade : public TransitionScene {
public:
    static RefPtr<TransitionFade> create(float duration, RefPtr<Scene> scene);
    const char* transitionName() const override { return "fade"; }
    void visit(Renderer& renderer, const AffineTransform& parentWorld, std::uint8_t parentOpacity) override;

protected:
    bool showsOutScene() const override;

private:
    TransitionFade() = default;
};

} // namespace stage
