/*
 * Lays rectangles out in rows from the left, starting a new row when the next one would cross the
 * right border. pack() checks and sorts the items, then runs place() as a trial for one width
 * after another and judges each trial by the size it returns. The trials share the caller's items
 * and overwrite their x and y, so the winning width is laid out again at the end.
 */
#include "ShelfPacker.h"

#include <algorithm>

namespace texpack {

ShelfPacker::Result ShelfPacker::place(std::vector<Item>& items, int width) const {
    int x = padding_;
    int y = padding_;
    int shelfHeight = 0;
    int usedWidth = 0;
    for (Item& item : items) {
        // With padding 2 and width 20, items of 6x5, 6x4 and 6x3 land at x 2, x 10 and, as 18 + 6
        // + 2 passes 20, on a new row at x 2, y 9; the result is 18x14.
        if (x + item.width + padding_ > width && x > padding_) {
            y += shelfHeight + padding_;
            x = padding_;
            shelfHeight = 0;
        }
        // Too wide even at the start of a row, so no further row would help.
        if (x + item.width + padding_ > width) {
            return {};
        }
        item.x = x;
        item.y = y;
        x += item.width + padding_;
        shelfHeight = std::max(shelfHeight, item.height);
        usedWidth = std::max(usedWidth, x);
    }
    return {usedWidth, y + shelfHeight + padding_};
}

std::optional<ShelfPacker::Result> ShelfPacker::pack(std::vector<Item>& items, std::string& error) const {
    if (items.empty()) {
        error = "no frames to pack";
        return std::nullopt;
    }
    // Tallest first keeps shelves full; the name breaks ties so the order never depends on the file
    // system's listing.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.height != b.height) {
            return a.height > b.height;
        }
        if (a.width != b.width) {
            return a.width > b.width;
        }
        return a.name < b.name;
    });
    int widest = 0;
    for (const Item& item : items) {
        if (item.width <= 0 || item.height <= 0) {
            error = "frame " + item.name + " is empty";
            return std::nullopt;
        }
        if (item.width + 2 * padding_ > maxSide_ || item.height + 2 * padding_ > maxSide_) {
            error = "frame " + item.name + " (" + std::to_string(item.width) + "x" +
                    std::to_string(item.height) + ") does not fit a " + std::to_string(maxSide_) + "x" +
                    std::to_string(maxSide_) + " atlas with " + std::to_string(padding_) + "-pixel padding";
            return std::nullopt;
        }
        widest = std::max(widest, item.width);
    }
    std::optional<Result> best;
    int bestWidth = 0;
    // Starting from the widest item plus both borders, place() cannot fail on a single item here;
    // only the height rules a width out.
    for (int width = widest + 2 * padding_; width <= maxSide_; ++width) {
        const Result r = place(items, width);
        if (r.height == 0 || r.height > maxSide_) {
            continue;
        }
        const long long area = static_cast<long long>(r.width) * r.height;
        // Equal areas go to the shape whose longer side is shorter; a full tie keeps the narrower
        // width, tried first.
        const bool better = !best || area < static_cast<long long>(best->width) * best->height ||
                            (area == static_cast<long long>(best->width) * best->height &&
                             std::max(r.width, r.height) < std::max(best->width, best->height));
        if (better) {
            best = r;
            bestWidth = width;
        }
    }
    if (!best) {
        error = "the " + std::to_string(items.size()) + " frames do not fit one " + std::to_string(maxSide_) +
                "x" + std::to_string(maxSide_) + " atlas";
        return std::nullopt;
    }
    place(items, bestWidth);
    return best;
}

} // namespace texpack
