#pragma once
#include "stage/text/Label.h"
#include "stage/ui/MenuItem.h"

namespace stage {

/// A text button: a label that darkens while pressed and greys out when disabled.
class MenuItemLabel : public MenuItem {
public:
    /// Null without a label.
    static RefPtr<MenuItemLabel> create(RefPtr<Label> label, Callback callback);

    Label* getLabel() const { return label_; }
    /// Changes the text; the item takes the label's new size.
    void setString(const std::string& text);

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    /// "text": the label's text.
    void dumpExtra(nlohmann::json& out) const override;

    MenuItemLabel() = default;

private:
    void refreshLook();

    Label* label_ = nullptr;
    Color3B normalColor_;
};

} // namespace stage
