#include "Character.h"

#include "stage/base/Random.h"
#include "stage/render/SpriteFrameCache.h"

namespace {
std::array<stage::Vec2, Character::_posSize> makeGrid() {
    std::array<stage::Vec2, Character::_posSize> grid{};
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

void Character::initCharacter() {
    _state = Stay;
    setAnchorPoint({0.5f, 0.0f});
    setPosition(_positions[static_cast<size_t>(randomGridIndex())]);
}

void Character::loadSheets() {
    loadSheet(0);
}

void Character::loadSheet(int sheet) {
    const std::string name = "rabbit" + std::to_string(sheet);
    stage::SpriteFrameCache::getInstance().addSpriteFramesWithFile(name + ".plist", name + ".pvr.ccz");
}
