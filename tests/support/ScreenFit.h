#pragma once
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DumpBoxes.h"
#include "stage/base/Types.h"

/// Whether what a player reads and taps lies where the screen shows it, judged from a state dump
/// alone: its `view` section (the visible and the safe rectangle) and the nodes' `world` boxes.
namespace fit {

/// A dumped rectangle ([left, bottom, width, height]) as a Rect.
inline stage::Rect rect(const nlohmann::json& r) {
    return {r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()};
}
/// The part of the canvas the screen showed when `dump` was taken.
inline stage::Rect visibleRect(const nlohmann::json& dump) {
    return rect(dump.at("view").at("visible"));
}
/// The visible rectangle less the screen's unsafe edges.
inline stage::Rect safeRect(const nlohmann::json& dump) {
    return rect(dump.at("view").at("safe"));
}

/// `r` made smaller by `by` points on every side.
inline stage::Rect inset(const stage::Rect& r, float by) {
    return {r.minX() + by, r.minY() + by, r.size.width - 2 * by, r.size.height - 2 * by};
}

/// Whether `inner` lies wholly in `outer`, give or take half a point of rounding.
inline bool within(const stage::Rect& inner, const stage::Rect& outer) {
    constexpr float kSlack = 0.5f;
    return inner.minX() >= outer.minX() - kSlack && inner.maxX() <= outer.maxX() + kSlack &&
           inner.minY() >= outer.minY() - kSlack && inner.maxY() <= outer.maxY() + kSlack;
}

inline bool overlap(const stage::Rect& a, const stage::Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

/// What a player must see whole: texts (labels), buttons (menu items) and window frames (nine-slice
/// sprites). Pictures, backgrounds and containers are not asked about.
inline bool isReadable(const nlohmann::json& n) {
    const std::string type = n.value("type", "");
    const std::string cls = n.value("class", "");
    return type == "Label" || cls == "Scale9Sprite" || cls.rfind("MenuItem", 0) == 0;
}
/// Everything drawn: those and every picture (a sprite with a frame or file).
inline bool isDrawn(const nlohmann::json& n) {
    return isReadable(n) || (n.value("type", "") == "Sprite" && n["frame"].is_string());
}

/// A node found outside the rectangle it should lie in.
struct Stray {
    std::string what;
    stage::Rect box;
};

/// Describes `node` for a message: its class, tag, text or picture.
inline std::string describe(const nlohmann::json& n) {
    std::ostringstream out;
    out << n.value("class", "?") << " tag " << n.value("tag", -1);
    if (n["text"].is_string()) {
        out << " \"" << n["text"].get<std::string>() << '"';
    }
    if (n["frame"].is_string()) {
        out << " " << n["frame"].get<std::string>();
    }
    return out.str();
}

inline std::string text(const stage::Rect& r) {
    std::ostringstream out;
    out << "(" << r.minX() << ", " << r.minY() << ") - (" << r.maxX() << ", " << r.maxY() << ")";
    return out.str();
}

/// Every shown node of `tree` (itself and all beneath it) that `which` accepts, has a size, and
/// does not lie wholly in `area`. Nodes that are not shown (`visible` false with their parents) and
/// nodes of no size are not looked at.
inline std::vector<Stray> outside(const nlohmann::json& tree, const stage::Rect& area,
                                  const boxes::Match& which = isReadable) {
    std::vector<Stray> out;
    if (!tree.is_object() || !tree.value("visible", true)) {
        return out;
    }
    const nlohmann::json& w = tree["world"];
    if (which(tree) && w.is_array() && w.size() == 4 && w[2].get<float>() > 0 && w[3].get<float>() > 0) {
        const stage::Rect box = boxes::box(tree);
        if (!within(box, area)) {
            out.push_back({describe(tree), box});
        }
    }
    for (const nlohmann::json& child : tree.value("children", nlohmann::json::array())) {
        for (Stray& s : outside(child, area, which)) {
            out.push_back(std::move(s));
        }
    }
    return out;
}

/// The strays as lines for a failure message; empty when there are none.
inline std::string report(const std::vector<Stray>& strays, const stage::Rect& area) {
    std::ostringstream out;
    for (const Stray& s : strays) {
        out << "  " << s.what << " at " << text(s.box) << " leaves " << text(area) << "\n";
    }
    return out.str();
}

/// Every node of `tree` that `which` accepts, shown and of some size, with its box.
inline std::vector<Stray> collect(const nlohmann::json& tree, const boxes::Match& which) {
    std::vector<Stray> out;
    if (!tree.is_object() || !tree.value("visible", true)) {
        return out;
    }
    const nlohmann::json& w = tree["world"];
    if (which(tree) && w.is_array() && w.size() == 4 && w[2].get<float>() > 0 && w[3].get<float>() > 0) {
        out.push_back({describe(tree), boxes::box(tree)});
    }
    for (const nlohmann::json& child : tree.value("children", nlohmann::json::array())) {
        for (Stray& s : collect(child, which)) {
            out.push_back(std::move(s));
        }
    }
    return out;
}

} // namespace fit
