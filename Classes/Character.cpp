#include "Character.h"

#include <algorithm>
#include <optional>

#include "stage/base/Random.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/scene/Director.h"

namespace {
std::array<stage::Vec2, Character::_posSize> makeGrid() {
    std::array<stage::Vec2, Character::_posSize> grid{};
    // The remainder by 19 picks the column and the quotient the row: index 20 is column 1, row 1,
    // at (128, 576), and the last, 227, is at (672, 256).
    for (int i = 0; i < Character::_posSize; ++i) {
        grid[static_cast<size_t>(i)] = {96.0f + 32.0f * static_cast<float>(i % 19),
                                        608.0f - 32.0f * static_cast<float>(i / 19)};
    }
    return grid;
}
} // namespace

const std::array<stage::Vec2, Character::_posSize> Character::_positions = makeGrid();

int Character::randomGridIndex() {
    return static_cast<int>(stage::Random::next() % _posSize);
}

namespace {

// The grid's outer points, and a cabbage's half width: the grid is mapped so that a cabbage on
// its outer columns keeps the margin to the area's edges.
constexpr float kGridLeft = 96, kGridRight = 672, kGridBottom = 256, kGridTop = 608;
constexpr float kCabbageHalfWidth = 38;

std::optional<stage::Rect>& meadowAreaSet() {
    static std::optional<stage::Rect> area;
    return area;
}

// [lo, hi] of the grid mapped into [low, high] where it does not fit there, as one linear map.
float mapAxis(float v, float lo, float hi, float low, float high) {
    const float a = std::max(lo, low), b = std::min(hi, high);
    if (a <= lo && b >= hi) {
        return v;
    }
    if (b <= a) {
        return (low + high) / 2;
    }
    return a + (v - lo) * (b - a) / (hi - lo);
}

// `v` kept in [low, high]; the middle where the range is empty.
float keepIn(float v, float low, float high) {
    return low <= high ? std::clamp(v, low, high) : (low + high) / 2;
}

} // namespace

void Character::setMeadowArea(stage::Rect area) {
    if (area.size.width > 0 && area.size.height > 0) {
        meadowAreaSet() = area;
    } else {
        meadowAreaSet().reset();
    }
}

stage::Rect Character::meadowArea() {
    if (meadowAreaSet()) {
        return *meadowAreaSet();
    }
    const stage::Director* director = stage::Director::getInstance();
    const stage::Vec2 origin = director->getVisibleOrigin();
    const stage::Size visible = director->getVisibleSize();
    // Without a heads-up display's bands: the rows the grid has on the canvas.
    const float bottom = std::max(origin.y, kGridBottom - kMeadowMargin);
    return {origin.x, bottom, visible.width, origin.y + visible.height - bottom};
}

stage::Vec2 Character::gridPoint(int i, stage::Size footprint, stage::Rect area) {
    const stage::Vec2 p = _positions[static_cast<size_t>(std::clamp(i, 0, _posSize - 1))];
    const float left = area.origin.x + kMeadowMargin, right = area.origin.x + area.size.width - kMeadowMargin;
    const float bottom = area.origin.y + kMeadowMargin, top = area.origin.y + area.size.height - kMeadowMargin;
    const float half = footprint.width / 2;
    // Columns by a cabbage's width, then a wider character pulled in; rows by each one's height.
    const float x = mapAxis(p.x, kGridLeft, kGridRight, left + kCabbageHalfWidth, right - kCabbageHalfWidth);
    return {keepIn(x, left + half, right - half), mapAxis(p.y, kGridBottom, kGridTop, bottom, top - footprint.height)};
}

stage::Vec2 Character::remapPoint(stage::Vec2 p, stage::Size footprint, stage::Rect before) {
    // The grid's bottom-left and top-right points, as each area maps them for this footprint.
    constexpr int kBottomLeft = _posSize - 19, kTopRight = 18;
    const stage::Vec2 lo = gridPoint(kBottomLeft, footprint, before), hi = gridPoint(kTopRight, footprint, before);
    const stage::Vec2 nowLo = gridPoint(kBottomLeft, footprint), nowHi = gridPoint(kTopRight, footprint);
    const auto axis = [](float v, float from, float to, float nowFrom, float nowTo) {
        const float u = to - from > 1e-3f ? std::clamp((v - from) / (to - from), 0.0f, 1.0f) : 0.5f;
        return nowFrom + u * (nowTo - nowFrom);
    };
    return {axis(p.x, lo.x, hi.x, nowLo.x, nowHi.x), axis(p.y, lo.y, hi.y, nowLo.y, nowHi.y)};
}

void Character::refitToMeadow(stage::Rect) {
    if ((_state == Stay || _state == Idle) && getAnchorPoint().y == 0.0f) {
        setPosition(gridPoint(_gridIndex));
    }
}

void Character::initCharacter() {
    _state = Stay;
    setAnchorPoint({0.5f, 0.0f});
    _gridIndex = randomGridIndex();
    setPosition(gridPoint(_gridIndex));
}

void Character::loadSheets() {
    loadSheet(0);
}

void Character::loadSheet(int sheet) {
    const std::string name = "rabbit" + std::to_string(sheet);
    stage::SpriteFrameCache::getInstance().addSpriteFramesWithFile(name + ".plist", name + ".pvr.ccz");
}
