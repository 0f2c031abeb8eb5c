/*
 * Draws a filled rectangle in one colour. It takes the window size unless a size is given;
 * initWithColor stores colour, opacity and size in the node, and draw reads colour and size back
 * each time, so later changes to them show up.
 */
#include "stage/scene/LayerColor.h"

#include "stage/render/Renderer.h"
#include "stage/scene/Director.h"

namespace stage {

RefPtr<LayerColor> LayerColor::create(Color4B color) {
    const Size size = Director::getInstance()->getWinSize();
    return create(color, size.width, size.height);
}

RefPtr<LayerColor> LayerColor::create(Color4B color, float width, float height) {
    RefPtr<LayerColor> layer(new LayerColor());
    if (!layer->initWithColor(color, width, height)) {
        return nullptr;
    }
    return layer;
}

bool LayerColor::initWithColor(Color4B color, float width, float height) {
    if (!Layer::init()) {
        return false;
    }
    setColor({color.r, color.g, color.b});
    setOpacity(color.a);
    // Has to follow Layer::init, which has just set the window size.
    setContentSize({width, height});
    return true;
}

void LayerColor::draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) {
    const Size s = getContentSize();
    // The alpha is the opacity handed down by visit, with the parents' share already multiplied
    // in.
    const Color4B c(getColor(), displayedOpacity);
    const Vertex quad[4] = {{world.apply({0, s.height}), c, {0, 0}},
                            {world.apply({0, 0}), c, {0, 1}},
                            {world.apply({s.width, s.height}), c, {1, 0}},
                            {world.apply({s.width, 0}), c, {1, 1}}};
    renderer.drawQuad(nullptr, quad, BlendFunc::normal());
}

} // namespace stage
