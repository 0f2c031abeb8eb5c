#pragma once
#include "IconAdBackend.h"
#include "stage/base/Ref.h"

namespace stage {
class Node;
}

namespace usagi {

/// The desktop's stand-in for the ad network: every icon view is a plain framed square, drawn over the
/// running scene (the director's overlay node) while its set is shown, so that a player sees where the
/// ads would be. A view's position is the top left corner of its icon. Nothing is fetched and the key
/// is not kept.
class PlaceholderIconAds final : public IconAdBackend {
public:
    /// Width and height of a centre icon and of the top icon, in design points.
    static constexpr float kCenterIconWidth = 140;
    static constexpr float kCenterIconHeight = 120;
    static constexpr float kTopIconSize = 80;

    PlaceholderIconAds();
    ~PlaceholderIconAds() override;

    void createLoader(IconSet set, const std::string& apiKey, const std::string& spotId) override;
    void createView(IconSet set, stage::Vec2 position) override;
    void load(IconSet set) override;
    void setShown(IconSet set, bool shown) override;
    void setPaused(IconSet set, bool paused) override;

    /// The node drawn over the scene: one child per set, holding one placeholder per view.
    stage::Node* overlay() const { return root_.get(); }

private:
    stage::Node* setNode(IconSet set) const;
    /// Puts the placeholders back over the scene when the director was reset since.
    void attach();

    stage::RefPtr<stage::Node> root_;
};

} // namespace usagi
