#pragma once
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "stage/base/Types.h"
#include "stage/scene/Node.h"

/// Where things are, read from the state dump instead of recomputed from positions and anchors: a
/// test taps what the dump says is there, as a player taps what they see.
namespace boxes {

using Match = std::function<bool(const nlohmann::json& node)>;

/// The first node of `tree` (the node itself, then its children in drawing order, depth first)
/// that `match` accepts, or null.
inline nlohmann::json find(const nlohmann::json& tree, const Match& match) {
    if (!tree.is_object()) {
        return nullptr;
    }
    if (match(tree)) {
        return tree;
    }
    for (const nlohmann::json& child : tree.value("children", nlohmann::json::array())) {
        nlohmann::json found = find(child, match);
        if (!found.is_null()) {
            return found;
        }
    }
    return nullptr;
}

/// Matches a node by its tag.
inline Match tagged(int tag) {
    return [tag](const nlohmann::json& n) { return n.value("tag", -2) == tag; };
}
/// Matches a node that shows `frame` (a sprite frame or picture file) and takes a touch there.
inline Match touchableFrame(const std::string& frame) {
    return [frame](const nlohmann::json& n) {
        return n.value("touchable", false) && n["frame"].is_string() && n["frame"] == frame;
    };
}
/// Matches a node of C++ class `name` that takes a touch at its middle.
inline Match touchableClass(const std::string& name) {
    return [name](const nlohmann::json& n) { return n.value("touchable", false) && n.value("class", "") == name; };
}

/// The box of a dumped node on the screen, in design points.
inline stage::Rect box(const nlohmann::json& node) {
    const nlohmann::json& w = node.at("world");
    return {w[0].get<float>(), w[1].get<float>(), w[2].get<float>(), w[3].get<float>()};
}
/// The middle of a dumped node's box.
inline stage::Vec2 middle(const nlohmann::json& node) {
    const stage::Rect b = box(node);
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
}
/// The box of a live node on the screen, from its own dump.
inline stage::Rect box(const stage::Node* node) {
    return box(node->dump());
}

} // namespace boxes
