#pragma once
#include <vector>

#include "stage/ui/MenuItem.h"

namespace stage {

/// A button that cycles through a list of items (e.g. sound off / on): a tap shows the next item
/// and then runs the handler, which reads getSelectedIndex() to learn the new state.
class MenuItemToggle : public MenuItem {
public:
    /// Null without items. Starts at index 0.
    static RefPtr<MenuItemToggle> create(std::vector<RefPtr<MenuItem>> items, Callback callback);

    /// Shows item `index` (ignored when out of range); runs no handler.
    void setSelectedIndex(std::size_t index);
    std::size_t getSelectedIndex() const { return index_; }
    MenuItem* getSelectedItem() const { return items_.empty() ? nullptr : items_[index_].get(); }
    const std::vector<RefPtr<MenuItem>>& getSubItems() const { return items_; }

    /// Moves to the next item, then runs the handler.
    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    /// "frame" and "text" of the item shown.
    void dumpExtra(nlohmann::json& out) const override;

    MenuItemToggle() = default;

private:
    void attachSelected();

    std::vector<RefPtr<MenuItem>> items_;
    std::size_t index_ = 0;
};

} // namespace stage
