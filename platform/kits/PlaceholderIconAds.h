#pragma once
#include <functional>
#include <string>
#include <vector>

#include "IconAdBackend.h"
#include "stage/base/Ref.h"

namespace stage {
class Node;
}

namespace usagi {

/// The desktop's and the page's stand-in for the ad network, drawn over the running scene (the
/// director's overlay node) while its set is shown, or among the scene's nodes where the game puts
/// a set (setLayer). No network serves icons there, so the views
/// show the maker's own apps: each view a card with the cached picture of one app, as the house-app
/// source lists them (the centre views first the first apps, the top view the first app); a view
/// left without an app shows nothing. A view's position is the top left corner of its icon. Nothing
/// is fetched and the key is not kept.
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
    void setPlacement(IconSet set, float scale, stage::Vec2 offset) override;
    void setLayer(IconSet set, stage::Node* parent, int z) override;

    /// Lists the files of the maker's own apps' pictures, asked again each time the centre views show
    /// (pictures arrive while the game runs). Files that do not decode are passed over.
    using HouseApps = std::function<std::vector<std::string>()>;
    void setHouseApps(HouseApps source) { houseApps_ = std::move(source); }

    /// The node drawn over the scene: one child per set that the game has not put among its own
    /// nodes, holding one placeholder per view.
    stage::Node* overlay() const { return root_.get(); }

private:
    stage::Node* setNode(IconSet set) const;
    /// Puts the placeholders back over the scene when the director was reset since.
    void attach();
    /// Gives each view of a set its card: the next house app's picture, or nothing.
    void fillCenterViews();
    void fillTopViews();
    void fillViews(IconSet set, const std::vector<stage::Vec2>& views, float width, float height);

    HouseApps houseApps_;
    std::vector<stage::Vec2> centerViews_;
    std::vector<stage::Vec2> topViews_;

    stage::RefPtr<stage::Node> root_;
    stage::RefPtr<stage::Node> sets_[2]; // centre, top
};

} // namespace usagi
