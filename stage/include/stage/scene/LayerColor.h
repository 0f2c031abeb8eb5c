#pragma once
#include "stage/scene/Layer.h"

namespace stage {

/// A layer filled with one colour at the node's opacity.
class LayerColor : public Layer {
public:
    /// Covers the design canvas.
    static RefPtr<LayerColor> create(Color4B color);
    static RefPtr<LayerColor> create(Color4B color, float width, float height);
    /// Sets colour, opacity (from `color.a`) and size.
    bool initWithColor(Color4B color, float width, float height);
    void draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) override;
    const char* typeName() const override { return "LayerColor"; }
};

} // namespace stage
