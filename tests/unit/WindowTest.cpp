#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "stage/events/EventListenerAcceleration.h"
#include "stage/events/EventListenerKeyboard.h"
#include "stage/headless/Headless.h"
#include "stage/headless/Recording.h"
#include "stage/render/View.h"
#include "stage/scene/Application.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Scene.h"
#include "stage/scene/Sprite.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlPlatform.h"
#include "stage/sdl/SdlRenderer.h"
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemSprite.h"
#include "Xvfb.h"

extern char** environ;

namespace {

using namespace stage;

class TestApp : public Application {
public:
    bool applicationDidFinishLaunching() override {
        auto scene = Scene::create();
        std::vector<std::uint8_t> px(100 * 100 * 4, 255);
        auto tex = Texture2D::createWithPixels(100, 100, px.data());
        auto item = MenuItemSprite::create(Sprite::createWithTexture(tex), Sprite::createWithTexture(tex),
                                           [this](Ref*) { ++taps; });
        auto menu = Menu::create(item);
        menu->setPosition(384, 512);
        scene->addChild(menu);
        auto keys = EventListenerKeyboard::create();
        keys->onKeyReleased = [this](int code) { released.push_back(code); };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys,
                                                                                              scene.get());
        auto accel =
            EventListenerAcceleration::create([this](const Acceleration& a) { readings.push_back(a.x); });
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(accel,
                                                                                              scene.get());
        Director::getInstance()->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override { ++backgrounds; }
    void applicationWillEnterForeground() override { ++foregrounds; }
    int taps = 0, backgrounds = 0, foregrounds = 0;
    std::vector<int> released;
    std::vector<double> readings;
};

void push(const SDL_Event& e) {
    SDL_PushEvent(const_cast<SDL_Event*>(&e));
}

void mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    push(e);
}

void key(Uint32 type, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    push(e);
}

void windowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    push(e);
}

// The whole life of a window, run in a child process (below).
void windowSession() {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Headless::reset();
    {
        TestApp app;
        SdlPlatform platform;
        SdlPlatform::Options options;
        options.width = 384; // half the design size: one point is half a pixel
        options.height = 512;
        ASSERT_TRUE(platform.open(options));
        ASSERT_TRUE(platform.launch(app));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(platform.step(1 / 60.0f));
        }
        EXPECT_NEAR(Director::getInstance()->getView()->getScale(), 0.5f, 1e-4);
        const Vec2 centre = platform.windowToDesign(192, 256);
        EXPECT_NEAR(centre.x, 384, 1);
        EXPECT_NEAR(centre.y, 512, 1);

        // The mouse is one finger, in design points: a click on the middle presses the button.
        mouse(SDL_MOUSEBUTTONDOWN, 192, 256);
        mouse(SDL_MOUSEBUTTONUP, 195, 258);
        platform.step(1 / 60.0f);
        EXPECT_EQ(app.taps, 1);
        mouse(SDL_MOUSEBUTTONDOWN, 20, 20); // off the button
        mouse(SDL_MOUSEBUTTONUP, 192, 256);
        platform.step(1 / 60.0f);
        EXPECT_EQ(app.taps, 1);
        // Focus lost with the button down: the finger is cancelled, the later release is nothing.
        mouse(SDL_MOUSEBUTTONDOWN, 192, 256);
        windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        mouse(SDL_MOUSEBUTTONUP, 192, 256);
        platform.step(1 / 60.0f);
        EXPECT_EQ(app.taps, 1);
        mouse(SDL_MOUSEBUTTONDOWN, 192, 256);
        mouse(SDL_MOUSEBUTTONUP, 192, 256);
        platform.step(1 / 60.0f);
        EXPECT_EQ(app.taps, 2);

        key(SDL_KEYDOWN, SDLK_ESCAPE);
        key(SDL_KEYUP, SDLK_ESCAPE);
        key(SDL_KEYUP, SDLK_AC_BACK);
        key(SDL_KEYDOWN, SDLK_SPACE);
        platform.step(1 / 60.0f);
        EXPECT_EQ(app.released, (std::vector<int>{6, 6}));
        EXPECT_EQ(app.readings, (std::vector<double>{1.5}));

        windowEvent(SDL_WINDOWEVENT_MINIMIZED);
        platform.step(1 / 60.0f);
        EXPECT_EQ(app.backgrounds, 1);
        EXPECT_FALSE(Director::getInstance()->isAnimationRunning());
        windowEvent(SDL_WINDOWEVENT_RESTORED);
        platform.step(1 / 60.0f);
        EXPECT_EQ(app.foregrounds, 1);
        EXPECT_TRUE(Director::getInstance()->isAnimationRunning());

        // A square window keeps the whole canvas in view: the game takes its 3:4 middle, with bars
        // beside it, and the mouse is mapped into that part.
        SDL_SetWindowSize(platform.window(), 512, 512);
        for (int i = 0; i < 10 && Director::getInstance()->getView()->getFrameSize().width != 384; ++i) {
            platform.step(1 / 60.0f);
            SDL_Delay(20);
        }
        EXPECT_EQ(Director::getInstance()->getView()->getFrameSize(), Size(384, 512));
        EXPECT_NEAR(Director::getInstance()->getVisibleSize().width, 768, 1);
        EXPECT_NEAR(Director::getInstance()->getVisibleSize().height, 1024, 1);
        EXPECT_NEAR(Director::getInstance()->getVisibleOrigin().x, 0, 1);
        const Vec2 middle = platform.windowToDesign(256, 256);
        EXPECT_NEAR(middle.x, 384, 1);
        EXPECT_NEAR(middle.y, 512, 1);
        const Vec2 leftEdge = platform.windowToDesign(64, 511);
        EXPECT_NEAR(leftEdge.x, 0, 2);
        EXPECT_NEAR(leftEdge.y, 0, 2);
        mouse(SDL_MOUSEBUTTONDOWN, 256, 256);
        mouse(SDL_MOUSEBUTTONUP, 256, 256);
        platform.step(1 / 60.0f);
        EXPECT_EQ(app.taps, 3) << "the button is in the middle of the window";

        const std::string shot = std::string(USAGI_BUILD_DIR) + "/window_test.png";
        std::remove(shot.c_str());
        EXPECT_TRUE(Screenshot::save(*platform.renderer(), shot));
        // The picture is the game's part of the window: the white button in the middle of a black
        // 384 × 512 frame.
        if (SDL_Surface* png = IMG_Load(shot.c_str())) {
            SDL_Surface* rgba = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGBA32, 0);
            EXPECT_EQ(rgba->w, 384);
            EXPECT_EQ(rgba->h, 512);
            const auto at = [rgba](int px, int py) {
                return static_cast<const std::uint8_t*>(rgba->pixels)[py * rgba->pitch + px * 4];
            };
            EXPECT_EQ(at(192, 256), 255);
            EXPECT_EQ(at(20, 20), 0);
            SDL_FreeSurface(rgba);
            SDL_FreeSurface(png);
        } else {
            ADD_FAILURE() << "no screenshot at " << shot;
        }

        // A window taller than 3:4 (a phone's shape) is covered whole under the no-border policy:
        // the canvas's sides are cut off, and the mouse is mapped into what is shown.
        SDL_SetWindowSize(platform.window(), 300, 600);
        for (int i = 0; i < 10 && Director::getInstance()->getView()->getFrameSize().width != 300; ++i) {
            platform.step(1 / 60.0f);
            SDL_Delay(20);
        }
        EXPECT_EQ(Director::getInstance()->getView()->getFrameSize(), Size(300, 600));
        EXPECT_NEAR(Director::getInstance()->getVisibleSize().width, 512, 1);
        EXPECT_NEAR(Director::getInstance()->getVisibleSize().height, 1024, 1);
        EXPECT_NEAR(Director::getInstance()->getVisibleOrigin().x, 128, 1);
        const Vec2 tallMiddle = platform.windowToDesign(150, 300);
        EXPECT_NEAR(tallMiddle.x, 384, 1);
        EXPECT_NEAR(tallMiddle.y, 512, 1);
        const Vec2 tallCorner = platform.windowToDesign(0, 599);
        EXPECT_NEAR(tallCorner.x, 128, 2);
        EXPECT_NEAR(tallCorner.y, 0, 2);
        mouse(SDL_MOUSEBUTTONDOWN, 150, 300);
        mouse(SDL_MOUSEBUTTONUP, 150, 300);
        platform.step(1 / 60.0f);
        EXPECT_EQ(app.taps, 4) << "the button is in the middle of the tall window";

        SDL_Event quit{};
        quit.type = SDL_QUIT;
        push(quit);
        EXPECT_FALSE(platform.step(1 / 60.0f));
        platform.close();
        EXPECT_EQ(Director::getInstance()->getRenderer(), nullptr);
    }
    Headless::reset();
    SDL_Quit();
}

// A recorded window hears of the screen's unsafe edges from its host (a page, a phone): the insets
// the view took go into the recording as an input of the frame that runs next, in the game area's
// pixels, once for each change; those the view held before the recording began come first.
void recordedInsetsSession() {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Headless::reset();
    const std::string rec = std::string(USAGI_BUILD_DIR) + "/window_insets_recording";
    std::filesystem::remove_all(rec);
    {
        TestApp app;
        SdlPlatform platform;
        SdlPlatform::Options options;
        options.width = 384;
        options.height = 512;
        ASSERT_TRUE(platform.open(options));
        platform.setScreenInsets(30, 0, 0, 0);
        RecordingWriter writer;
        std::string error;
        ASSERT_TRUE(platform.startRecording(writer, rec, "", RecordingStart{}, error)) << error;
        ASSERT_TRUE(platform.launch(app));
        platform.step(1 / 60.0f);
        platform.setScreenInsets(40, 0, 20.5f, 0);
        platform.step(1 / 60.0f);
        platform.setScreenInsets(40, 0, 20.5f, 0); // told again, the same
        platform.step(1 / 60.0f);
        // Wider than 3:4: the bars beside the game's area take what reaches in at the sides.
        SDL_SetWindowSize(platform.window(), 512, 512);
        platform.setScreenInsets(40, 100, 0, 0);
        for (int i = 0; i < 10 && Director::getInstance()->getView()->getFrameSize().width != 384; ++i) {
            platform.step(1 / 60.0f);
            SDL_Delay(20);
        }
        platform.step(1 / 60.0f);
        writer.end();
        platform.stopRecording();
        platform.close();
    }
    std::string error;
    const std::optional<Recording> r = Recording::load(rec, error);
    ASSERT_TRUE(r) << error;
    std::vector<std::pair<std::uint64_t, Insets>> told;
    std::uint64_t frame = 0;
    ASSERT_TRUE(r->eachFrame(
        [&](const Recording::Frame& f) {
            ++frame;
            for (const RecordedInput& in : f.inputs) {
                if (in.kind == RecordedInput::Kind::Insets) {
                    told.emplace_back(frame, in.insets);
                }
            }
            return true;
        },
        error))
        << error;
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].first, 1u);
    EXPECT_TRUE(told[0].second == (Insets{30, 0, 0, 0})) << "held before the recording began";
    EXPECT_EQ(told[1].first, 2u);
    EXPECT_TRUE(told[1].second == (Insets{40, 0, 20.5f, 0}));
    EXPECT_GE(told[2].first, 4u);
    EXPECT_TRUE(told[2].second == (Insets{40, 36, 0, 0})) << told[2].second.left << " at the left";
    std::filesystem::remove_all(rec);
    Headless::reset();
    SDL_Quit();
}

// The window runs in a forked child process that ends with _exit: the X and GL libraries that SDL loads
// keep (and, once unloaded, lose track of) small allocations for the life of a process, which the
// leak checker of the sanitizer build would otherwise report as ours. Memory errors are still caught
// in the child, and its failed checks show in the output and fail the test through the exit code.
void inChildOnXServer(void (*session)()) {
    Xvfb x;
    if (!x.start()) {
        GTEST_SKIP() << "Xvfb is not installed (or would not start); the window test needs it";
    }
    setenv("DISPLAY", x.display().c_str(), 1);
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        session();
        std::fflush(stdout);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the window session failed (see above)";
    unsetenv("DISPLAY");
}

TEST(Window, OpensDrawsTakesInputAndCloses) {
    inChildOnXServer(windowSession);
}

TEST(Window, RecordsTheScreensUnsafeEdgesAsAnInputOfTheirFrame) {
    inChildOnXServer(recordedInsetsSession);
}

} // namespace
