#pragma once
#include <string>
#include <vector>

#include "stage/base/Ref.h"
#include "stage/render/SpriteFrame.h"

namespace stage {

/// Frames to be shown one after another: a fixed delay per frame, played `loops` times.
class Animation : public Ref {
public:
    static RefPtr<Animation> create(std::vector<RefPtr<SpriteFrame>> frames = {}, float delayPerUnit = 0,
                                    int loops = 1);
    /// Appends a frame.
    void addSpriteFrame(RefPtr<SpriteFrame> frame) { frames_.push_back(std::move(frame)); }
    /// Appends the frame of that name from the sprite frame lookup (logs when missing).
    void addSpriteFrameWithName(const std::string& name);
    const std::vector<RefPtr<SpriteFrame>>& getFrames() const { return frames_; }
    void setDelayPerUnit(float delay) { delay_ = delay; }
    float getDelayPerUnit() const { return delay_; }
    void setLoops(int loops) { loops_ = loops; }
    int getLoops() const { return loops_; }
    /// Length of all loops in seconds.
    float getDuration() const {
        return delay_ * static_cast<float>(frames_.size()) * static_cast<float>(loops_);
    }

private:
    std::vector<RefPtr<SpriteFrame>> frames_;
    float delay_ = 0;
    int loops_ = 1;
};

} // namespace stage
