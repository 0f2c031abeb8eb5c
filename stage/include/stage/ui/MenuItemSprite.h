#pragma once
#include "stage/ui/MenuItem.h"

namespace stage {

/// A picture button: a normal picture, a pressed one and an optional disabled one (any nodes,
/// usually sprites). Exactly one of them is visible; the item is the size of the normal picture.
class MenuItemSprite : public MenuItem {
public:
    /// Null without a normal picture. `pressed` and `disabled` may be null (the normal one shows).
    static RefPtr<MenuItemSprite> create(RefPtr<Node> normal, RefPtr<Node> pressed, RefPtr<Node> disabled,
                                         Callback callback);
    static RefPtr<MenuItemSprite> create(RefPtr<Node> normal, RefPtr<Node> pressed, Callback callback) {
        return create(std::move(normal), std::move(pressed), nullptr, std::move(callback));
    }

    Node* getNormalImage() const { return normal_; }
    Node* getSelectedImage() const { return pressed_; }
    Node* getDisabledImage() const { return disabled_; }

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    /// "frame": that of the normal picture.
    void dumpExtra(nlohmann::json& out) const override;

    MenuItemSprite() = default;

private:
    void showImages();

    Node* normal_ = nullptr;
    Node* pressed_ = nullptr;
    Node* disabled_ = nullptr;
};

} // namespace stage
