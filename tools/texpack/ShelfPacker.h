#pragma once
#include <optional>
#include <string>
#include <vector>

namespace texpack {

/// Places rectangles in rows ("shelves") on one atlas, trying every atlas width and keeping the one
/// with the least area, so the result depends on the input alone.
class ShelfPacker {
public:
    /// One rectangle to place; x and y are filled in by pack().
    struct Item {
        std::string name;
        int width = 0;
        int height = 0;
        int x = 0;
        int y = 0;
    };
    /// The atlas size chosen.
    struct Result {
        int width = 0;
        int height = 0;
    };

    /// `padding` pixels are kept between items and along the atlas border; neither side of the
    /// atlas exceeds `maxSide`.
    ShelfPacker(int padding, int maxSide) : padding_(padding), maxSide_(maxSide) {}

    /// Places every item; nothing, with `error` set, when they cannot all fit.
    std::optional<Result> pack(std::vector<Item>& items, std::string& error) const;

private:
    // Places the items within `width`; the size used, or height 0 when an item does not fit.
    Result place(std::vector<Item>& items, int width) const;
    int padding_;
    int maxSide_;
};

} // namespace texpack
