/*
 * Builds animations whose frame list holds no null entries: creation drops null frames, and adding
 * by name ignores a name for which the sprite lookup finds nothing.
 */
#include "stage/actions/Animation.h"

#include "stage/scene/Sprite.h"

namespace stage {

RefPtr<Animation> Animation::create(std::vector<RefPtr<SpriteFrame>> frames, float delayPerUnit, int loops) {
    RefPtr<Animation> animation(new Animation());
    animation->frames_ = std::move(frames);
    std::erase_if(animation->frames_, [](const RefPtr<SpriteFrame>& f) { return !f; });
    animation->delay_ = delayPerUnit;
    // Zero or a negative count means one loop.
    animation->loops_ = loops < 1 ? 1 : loops;
    return animation;
}

void Animation::addSpriteFrameWithName(const std::string& name) {
    if (RefPtr<SpriteFrame> frame = Sprite::findFrame(name)) {
        frames_.push_back(std::move(frame));
    }
}

} // namespace stage
