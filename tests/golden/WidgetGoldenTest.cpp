/*
 * Draws one fixed scene through the widget and sprite classes and has golden::expectScene check it
 * under the name widgets.png. The pictures are computed pixel by pixel through one helper, so the
 * font is the only asset read from disk. The scene builder wraps those textures in sprites, frames
 * and menu items and adds them to the scene in order, from the plain background to the blending
 * overlay. A change to a colour, size, position or the adding order changes the picture being
 * checked.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Golden.h"
#include "stage/render/SpriteFrame.h"
#include "stage/scene/LayerColor.h"
#include "stage/scene/Scene.h"
#include "stage/scene/Sprite.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlRenderer.h"
#include "stage/text/Label.h"
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/MenuItemToggle.h"
#include "stage/ui/ProgressTimer.h"
#include "stage/ui/Scale9Sprite.h"

namespace {

using namespace stage;

constexpr const char* kFont = "/usr/share/fonts/truetype/seto/setofont.ttf";

// Pixels from a function of (x, y) → RGBA.
template <class F> RefPtr<Texture2D> paint(int w, int h, F f) {
    // Four bytes a pixel in R, G, B, A order, row after row without padding; f is called once for
    // each pixel.
    std::vector<std::uint8_t> px(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Color4B c = f(x, y);
            std::uint8_t* p = &px[static_cast<size_t>((y * w + x) * 4)];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
    return Texture2D::createWithPixels(w, h, px.data());
}

// A 128 × 64 sheet of two frames: a carrot-orange disc on the left, a green diamond on the right.
RefPtr<Texture2D> sheet() {
    // The disc has radius 30 (900 is 30 squared) around 31.5, the middle of pixels 0 to 63. It
    // lights columns 2 to 61, so a clear margin keeps the two frames apart on the shared sheet.
    return paint(128, 64, [](int x, int y) -> Color4B {
        if (x < 64) {
            const float dx = x - 31.5f, dy = y - 31.5f;
            return dx * dx + dy * dy < 900 ? Color4B{240, 140, 30, 255} : Color4B{0, 0, 0, 0};
        }
        const int dx = std::abs(x - 96), dy = std::abs(y - 32);
        return dx + dy < 30 ? Color4B{40, 170, 60, 255} : Color4B{0, 0, 0, 0};
    });
}

// A window frame: dark brown border of 12 pixels, lighter rim, cream inside.
RefPtr<Texture2D> framePicture() {
    return paint(100, 100, [](int x, int y) -> Color4B {
        // Distance in pixels to the nearest edge, 0 on the outermost ring. Pixel (50, 8) gives 8,
        // which is past the dark 6 and so falls in the rim.
        const int edge = std::min(std::min(x, y), std::min(99 - x, 99 - y));
        if (edge < 6) {
            return {88, 61, 27, 255};
        }
        if (edge < 12) {
            return {190, 140, 80, 255};
        }
        // Alpha 240 lets a little of the green background through the cream.
        return {255, 248, 225, 240};
    });
}

RefPtr<Texture2D> barPicture() {
    // The red falls from 230 in the top row to 161 in row 23, so it stays within a byte. Columns
    // are all alike.
    return paint(300, 24, [](int, int y) -> Color4B {
        return {static_cast<std::uint8_t>(230 - y * 3), 80, 120, 255};
    });
}

RefPtr<Texture2D> button(Color4B c) {
    return paint(80, 80, [c](int x, int y) -> Color4B {
        const float dx = x - 39.5f, dy = y - 39.5f;
        return dx * dx + dy * dy < 38 * 38 ? c : Color4B{0, 0, 0, 0};
    });
}

RefPtr<Scene> buildScene() {
    RefPtr<Scene> scene = Scene::create();
    scene->addChild(LayerColor::create({120, 190, 120, 255}));

    RefPtr<Texture2D> tex = sheet();
    RefPtr<SpriteFrame> disc = SpriteFrame::create(tex, {0, 0, 64, 64});
    RefPtr<SpriteFrame> diamond = SpriteFrame::create(tex, {64, 0, 64, 64});

    // A rotated parent with a rotated, scaled child.
    RefPtr<Sprite> parent = Sprite::createWithSpriteFrame(disc);
    parent->setPosition(150, 870);
    parent->setRotation(30);
    RefPtr<Sprite> child = Sprite::createWithSpriteFrame(diamond);
    child->setPosition(100, 32);
    child->setRotation(45);
    // The unequal scale does not commute with the 45 degree turn, so applying the two in the wrong
    // order would show. The child also takes on its parent's 30 degrees.
    child->setScale(1.5f, 0.75f);
    parent->addChild(child);
    scene->addChild(parent);

    // The nine-slice window frame with a wrapping Japanese label in it.
    RefPtr<Scale9Sprite> frame =
        Scale9Sprite::createWithSpriteFrame(SpriteFrame::createWithTexture(framePicture()), {30, 30, 30, 30});
    // The 12-pixel border lies wholly outside the 30-pixel insets, so enlarging the 100-pixel
    // picture stretches no border corner.
    frame->setContentSize({550, 250});
    frame->setPosition(384, 560);
    scene->addChild(frame);
    RefPtr<Label> label = Label::createWithTTF(
        "うさぎをタップすると撫でることができます。撫でると親密度が上がって、うさぎが「進化」します！", kFont,
        24, {500, 0});
    label->setTextColor({255, 255, 255, 255});
    label->enableOutline({0, 0, 0, 255}, 3);
    // Anchored at its top edge, the text grows downwards from 660 as it wraps. The 500 width
    // leaves 25 on either side of the 550 frame.
    label->setAnchorPoint({0.5f, 1.0f});
    label->setPosition(384, 660);
    scene->addChild(label);

    // A progress bar at one half.
    RefPtr<ProgressTimer> bar = ProgressTimer::create(Sprite::createWithTexture(barPicture()));
    // Only the width follows the percentage, and it grows from the left end: at 50 the left 150 of
    // 300 columns show.
    bar->setMidpoint({0, 1});
    bar->setBarChangeRate({1, 0});
    bar->setPercentage(50);
    bar->setAnchorPoint({0, 1});
    bar->setPosition(40, 990);
    scene->addChild(bar);

    // Two toggles, one in each state.
    for (int state = 0; state < 2; ++state) {
        auto off = MenuItemSprite::create(Sprite::createWithTexture(button({200, 60, 60, 255})),
                                          Sprite::createWithTexture(button({200, 60, 60, 255})), nullptr);
        auto on = MenuItemSprite::create(Sprite::createWithTexture(button({60, 90, 220, 255})),
                                         Sprite::createWithTexture(button({60, 90, 220, 255})), nullptr);
        // Index 0 is the red item and index 1 the blue one, so the loop shows red at x 300 and
        // blue at x 470.
        auto toggle = MenuItemToggle::create({off, on}, nullptr);
        toggle->setSelectedIndex(static_cast<std::size_t>(state));
        auto menu = Menu::create(toggle);
        menu->setPosition(300 + 170 * state, 260);
        scene->addChild(menu);
    }

    // A multiply overlay darkening the lower left of the screen.
    RefPtr<Sprite> overlay = Sprite::createWithTexture(paint(8, 8, [](int, int) {
        return Color4B{255, 255, 255, 255};
    }));
    overlay->setColor({150, 150, 230});
    overlay->setAnchorPoint({0, 0});
    // The 8 × 8 picture becomes 400 × 360, which reaches the toggle at x 300 but not the one at
    // 470.
    overlay->setScale(50, 45);
    overlay->setPosition(0, 0);
    // Multiplying needs the rest drawn first, hence the overlay is added last. The background's
    // green 190 becomes about 112 (190 × 150 / 255).
    overlay->setBlendFunc(BlendFunc::multiply());
    scene->addChild(overlay);
    return scene;
}

TEST(WidgetGolden, SheetTransformsTextNineSliceBarTogglesMultiply) {
    RefPtr<Scene> scene = buildScene();
    golden::expectScene(*scene, "widgets.png");
}

} // namespace
