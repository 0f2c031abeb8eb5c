#pragma once
#include "stage/actions/PercentageTarget.h"
#include "stage/scene/Node.h"
#include "stage/scene/Sprite.h"

namespace stage {

/// A progress bar: shows the part of a sprite's picture that the percentage asks for. The
/// midpoint is where the bar grows from (in units of the picture) and the change rate says along
/// which axes it grows: a rate of (1, 0) with midpoint (0, y) grows from the left edge to the
/// right, only in width. Progress actions drive it through PercentageTarget.
class ProgressTimer : public Node, public PercentageTarget {
public:
    /// Only the horizontal/vertical bar kind exists; the radial one is not needed by the game.
    enum class Type { Bar };

    /// A bar showing `sprite` (kept; its colour and opacity apply). Null without a sprite.
    static RefPtr<ProgressTimer> create(RefPtr<Sprite> sprite);

    void setType(Type type) { type_ = type; }
    Type getType() const { return type_; }
    /// Where the bar starts, (0, 0) bottom left to (1, 1) top right of the picture.
    void setMidpoint(Vec2 midpoint);
    Vec2 getMidpoint() const { return midpoint_; }
    /// Per axis: 1 grows with the percentage, 0 stays whole.
    void setBarChangeRate(Vec2 rate);
    Vec2 getBarChangeRate() const { return rate_; }
    /// 0..100; values outside are clamped.
    void setPercentage(float percentage) override;
    float getPercentage() const override { return percentage_; }
    Sprite* getSprite() const { return sprite_.get(); }

    /// The shown part of the picture in the bar's own space (bottom-left origin).
    Rect shownRect() const;

    void draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) override;
    const char* typeName() const override { return "ProgressTimer"; }
    /// "percentage", and "frame" of the sprite.
    void dumpExtra(nlohmann::json& out) const override;

    ProgressTimer() = default;

private:
    RefPtr<Sprite> sprite_;
    Type type_ = Type::Bar;
    Vec2 midpoint_{0.5f, 0.5f};
    Vec2 rate_{1, 1};
    float percentage_ = 0;
};

} // namespace stage
