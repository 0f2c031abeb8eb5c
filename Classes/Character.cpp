/*
 * Computes the meadow's standing points once for all characters, puts a new character on a random
 * one, and loads the sheets they share.
 */
#include "Character.h"

#include "stage/base/Random.h"
#include "stage/render/SpriteFrameCache.h"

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

void Character::initCharacter() {
    _state = Stay;
    setAnchorPoint({0.5f, 0.0f});
    setPosition(_positions[static_cast<size_t>(randomGridIndex())]);
}

void Character::loadSheets() {
    auto& cache = stage::SpriteFrameCache::getInstance();
    for (const char* sheet : {"rabbit0", "rabbit1", "rabbit2", "rabbit3"}) {
        cache.addSpriteFramesWithFile(std::string(sheet) + ".plist", std::string(sheet) + ".pvr.ccz");
    }
}
