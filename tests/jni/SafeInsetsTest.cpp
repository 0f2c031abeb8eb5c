#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppShell.h"
#include "DumpBoxes.h"
#include "Game.h"
#include "GameFixture.h"
#include "GameTags.h"
#include "JniFixture.h"
#include "jni/JniServices.h"
#include "stage/io/Plist.h"
#include "stage/render/View.h"
#include "stage/scene/Director.h"
#include "stage/sdl/SdlPlatform.h"

namespace {

using stage::Insets;
using usagi::JniServices;

constexpr const char* kActivity = "jp/example/usagi/AppActivity";

JniServices activityServices(const char* activityClass = kActivity) {
    return JniServices([] { return TestVm::env(); }, activityClass);
}

// What the device's insets listener hands over, through the same entry.
void report(JNIEnv* env, int top, int left, int bottom, int right) {
    callActivity(env, "reportSafeInsets", "(IIII)V", top, left, bottom, right);
}

void answer(JNIEnv* env, std::vector<jint> values) {
    answerSafeInsets(env, &values);
}

std::string text(const std::optional<Insets>& insets) {
    if (!insets) {
        return "none";
    }
    char out[80];
    std::snprintf(out, sizeof out, "%g %g %g %g", insets->top, insets->left, insets->bottom, insets->right);
    return out;
}

using SafeInsets = JniFixture<>;

struct AnswerCase {
    const char* what;
    std::function<void(JNIEnv*)> activity;
    const char* activityClass;
    const char* expected;
    const char* logged; // nullptr: not a word
};

TEST_F(SafeInsets, TheActivitysFiguresArriveAndAnAnswerThatIsNoScreensInsetsIsRefused) {
    const std::vector<AnswerCase> cases = {
        {"reported", [](JNIEnv* e) { report(e, 141, 0, 63, 0); }, kActivity, "141 0 63 0", nullptr},
        // The window's insets as they fall on a view that leaves 20, 100, 60 and 50 pixels of its
        // window free at the left, top, right and bottom.
        {"from the window onto the view",
         [](JNIEnv* e) {
             callActivity(e, "reportWindowInsets", "(IIIIIIIIII)V", 141, 30, 63, 120, 20, 100, 1000, 2250, 1080,
                          2400);
         },
         kActivity, "41 10 13 60", nullptr},
        {"from the window onto a view clear of it",
         [](JNIEnv* e) {
             callActivity(e, "reportWindowInsets", "(IIIIIIIIII)V", 141, 30, 63, 40, 50, 200, 950, 2000, 1080,
                          2400);
         },
         kActivity, "0 0 0 0", nullptr},
        {"as deep as allowed", [](JNIEnv* e) { answer(e, {0, 8192, 0, 0}); }, kActivity, "0 8192 0 0", nullptr},
        {"none reported yet", [](JNIEnv*) {}, kActivity, "none", nullptr},
        {"a null answer", [](JNIEnv* e) { answerSafeInsets(e, nullptr); }, kActivity, "none", nullptr},
        {"three values", [](JNIEnv* e) { answer(e, {1, 2, 3}); }, kActivity, "none",
         "[jni] getSafeInsets gave 3 values, not top, left, bottom, right; refused"},
        {"no values", [](JNIEnv* e) { answer(e, {}); }, kActivity, "none", "getSafeInsets gave 0 values"},
        {"a negative value", [](JNIEnv* e) { answer(e, {-1, 0, 0, 0}); }, kActivity, "none",
         "[jni] getSafeInsets gave -1 0 0 0, not a screen's insets; refused"},
        {"a huge value", [](JNIEnv* e) { answer(e, {0, 0, INT_MAX, 0}); }, kActivity, "none",
         "getSafeInsets gave 0 0 2147483647 0, not a screen's insets"},
        {"just too deep", [](JNIEnv* e) { answer(e, {0, 0, 0, 8193}); }, kActivity, "none",
         "getSafeInsets gave 0 0 0 8193"},
        {"a method that throws",
         [](JNIEnv* e) {
             report(e, 141, 0, 63, 0);
             callActivity(e, "setThrowOnCall", "(Z)V", JNI_TRUE);
         },
         kActivity, "none", "[jni] getSafeInsets threw; exception cleared"},
        {"an activity from before the cut-out", [](JNIEnv*) {}, "jp/example/usagi/EmptyActivity", "none", nullptr},
        {"no activity class", [](JNIEnv*) {}, "jp/example/usagi/NoSuchActivity", "none", nullptr},
    };
    for (const auto& c : cases) {
        callActivity(env, "reset", "()V");
        c.activity(env);
        stage::Log::clear();
        JniServices s = activityServices(c.activityClass);
        const int refsBefore = TestVm::localRefCount();
        EXPECT_EQ(text(s.safeInsets()), c.expected) << c.what;
        EXPECT_FALSE(env->ExceptionCheck()) << c.what;
        EXPECT_EQ(TestVm::localRefCount(), refsBefore) << c.what;
        if (c.logged != nullptr) {
            EXPECT_TRUE(stage::Log::contains(c.logged)) << c.what;
            EXPECT_EQ(stage::Log::recent().size(), 1u) << c.what;
        } else {
            EXPECT_TRUE(stage::Log::recent().empty()) << c.what << ": " << stage::Log::recent().front();
        }
    }
    callActivity(env, "reset", "()V");
}

TEST_F(SafeInsets, TheActivityTellsOfAChangeOnceAndFromItsOwnThread) {
    JniServices s = activityServices();
    s.safeInsets(); // the window's first reading, which binds the activity's native call
    while (s.takeSafeInsetsChange()) {
    }
    // The device's listener runs on the activity's UI thread, not on the game's.
    std::thread ui([] {
        JNIEnv* uiEnv = nullptr;
        ASSERT_EQ(TestVm::vm()->AttachCurrentThread(reinterpret_cast<void**>(&uiEnv), nullptr), JNI_OK);
        report(uiEnv, 0, 120, 63, 0);
        EXPECT_FALSE(uiEnv->ExceptionCheck());
        TestVm::vm()->DetachCurrentThread();
    });
    ui.join();
    EXPECT_TRUE(s.takeSafeInsetsChange());
    EXPECT_FALSE(s.takeSafeInsetsChange()) << "one change is taken once";
    EXPECT_EQ(text(s.safeInsets()), "0 120 63 0");
    EXPECT_FALSE(s.takeSafeInsetsChange()) << "reading is not a change";

    // An activity that answers but declares no native call: it is read, and says once why no
    // change will ever be told.
    JniServices untold = activityServices("jp/example/usagi/UntoldInsetsActivity");
    EXPECT_EQ(text(untold.safeInsets()), "24 0 0 0");
    EXPECT_EQ(text(untold.safeInsets()), "24 0 0 0");
    EXPECT_EQ(stage::Log::recent(), std::vector<std::string>{"[jni] the activity tells no changes of its safe "
                                                             "insets: they are read on size changes only"});
}

// The game in the window as a phone runs it (SDL's offscreen driver standing in for the phone's
// surface), with the device services of the activity and the window asking them as the program does.
class PhoneWindow : public JniFixture<GameFixture> {
protected:
    void SetUp() override {
        JniFixture::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        services_ = &JniServices::installForActivity([] { return TestVm::env(); });
        while (services_->takeSafeInsetsChange()) {
        }
        // The meadow after the tutorial: the display alone, no window over it.
        const stage::ValueMap save = {{"numstart", stage::Value(4)}, {"tutorialstate", stage::Value(9)}};
        ASSERT_TRUE(stage::Plist::writeFile(stage::Value(save), data_.path() + "/data.plist"));
        AppShell::setFirstSceneFactory([] { return Game::createScene(); });
    }

    void TearDown() override {
        AppShell::destroy();
        platform_.close();
        AppShell::setFirstSceneFactory(nullptr);
        usagi::Services::install(nullptr);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
        JniFixture::TearDown();
    }

    // `told`: whether the window listens for the activity's word of a change.
    void open(int width, int height, bool told = true) {
        stage::SdlPlatform::Options options;
        options.width = width;
        options.height = height;
        options.keepWholeCanvas = false;
        options.screenInsets = {[] { return usagi::Services::active().safeInsets(); },
                                [] { return usagi::Services::active().takeSafeInsetsChange(); }};
        if (!told) {
            options.screenInsets.changed = [] { return false; };
        }
        ASSERT_TRUE(platform_.open(options));
        ASSERT_TRUE(platform_.launch(*AppShell::nativeStart()));
        steps(2);
        ASSERT_NE(game(), nullptr);
    }

    void steps(int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(platform_.step(1 / 60.0f)) << "the game stopped";
        }
    }

    static Game* game() {
        stage::Scene* scene = stage::Director::getInstance()->getStageScene();
        return scene && !scene->getChildren().empty() ? dynamic_cast<Game*>(scene->getChildren().front().get())
                                                       : nullptr;
    }

    static std::string viewInsets() {
        return text(stage::Director::getInstance()->getView()->getSafeAreaInsets());
    }

    // The bar hangs from the safe top and the affection label starts at the safe left.
    void expectHudInSafeArea(const char* what) {
        const stage::Rect safe = stage::Director::getInstance()->getSafeRect();
        ASSERT_FALSE(safe == stage::Director::getInstance()->getVisibleRect()) << what;
        const stage::Node* bar = game()->getChildByTag(tag::BarFrame);
        const stage::Node* affection = game()->getChildByTag(tag::AffectionLabel);
        ASSERT_TRUE(bar && affection) << what << ": the display is not there (are the sheets packed?)";
        EXPECT_NEAR(boxes::box(bar).maxY(), safe.maxY() - 32, 0.5) << what;
        EXPECT_NEAR(boxes::box(affection).minX(), safe.minX() + 10, 0.5) << what;
    }

    stage::SdlPlatform platform_;
    JniServices* services_ = nullptr;
};

TEST_F(PhoneWindow, TheHudKeepsInsideWhatTheActivityReportsAndFollowsItOnTheNextFrame) {
    // Laid out before the game's window opens: a notch at the top, a gesture bar at the bottom.
    report(env, 70, 0, 32, 0);
    open(540, 1170);
    EXPECT_EQ(viewInsets(), "70 0 32 0");
    expectHudInSafeArea("at start");

    // The bars grow; the activity says so from its side, and the very next frame lays out anew.
    report(env, 100, 0, 48, 0);
    steps(1);
    EXPECT_EQ(viewInsets(), "100 0 48 0");
    expectHudInSafeArea("after the bars grew");

    // Answers that are no screen's insets: each refused with a line, the last good ones kept, the
    // game going on.
    const std::vector<std::pair<std::function<void()>, const char*>> bad = {
        {[&] { answer(env, {-5, 0, 0, 0}); }, "[jni] getSafeInsets gave -5 0 0 0, not a screen's insets; refused"},
        {[&] { answer(env, {100, 0, 48}); }, "[jni] getSafeInsets gave 3 values"},
        {[&] { answer(env, {600, 0, 600, 0}); },
         "window: the screen's insets 600 0 600 0 (top, left, bottom, right) leave nothing of its 540 x 1170 "
         "pixels; refused"},
        {[&] { answer(env, {0, 300, 0, 300}); }, "leave nothing of its 540 x 1170 pixels"},
        {[&] {
             report(env, 10, 10, 10, 10);
             callActivity(env, "setThrowOnCall", "(Z)V", JNI_TRUE);
         },
         "[jni] getSafeInsets threw; exception cleared"},
    };
    for (const auto& [activity, line] : bad) {
        stage::Log::clear();
        activity();
        steps(3);
        EXPECT_TRUE(stage::Log::contains(line)) << line;
        EXPECT_EQ(viewInsets(), "100 0 48 0") << line;
        callActivity(env, "setThrowOnCall", "(Z)V", JNI_FALSE);
    }
    expectHudInSafeArea("after the refused answers");
    report(env, 70, 0, 32, 0);
    steps(1);
    EXPECT_EQ(viewInsets(), "70 0 32 0");
    expectHudInSafeArea("told again");
}

TEST_F(PhoneWindow, ATurnBringsTheNewInsetsEvenWhenTheActivityCannotTellOfThem) {
    report(env, 70, 0, 32, 0);
    open(540, 1170, false);
    EXPECT_EQ(viewInsets(), "70 0 32 0");
    // Turned: the notch now at the left, the gesture bar still at the bottom. Without word of the
    // change the window's size is what brings it.
    report(env, 0, 70, 32, 0);
    steps(2);
    EXPECT_EQ(viewInsets(), "70 0 32 0") << "read again only when the window has a reason";
    SDL_SetWindowSize(platform_.window(), 1170, 540);
    for (int i = 0; i < 10 && stage::Director::getInstance()->getView()->getFrameSize().height != 540; ++i) {
        steps(1);
    }
    // Held on its side the game keeps its 3:4 middle with bars beside it: the notch falls in the
    // left bar, and only the gesture bar reaches into the game.
    ASSERT_EQ(stage::Director::getInstance()->getView()->getFrameSize(), stage::Size(405, 540));
    EXPECT_EQ(viewInsets(), "0 0 32 0");
    expectHudInSafeArea("turned");
    EXPECT_NEAR(stage::Director::getInstance()->getSafeRect().minY(),
                stage::Director::getInstance()->getVisibleRect().minY() + 32 / 0.52734375f, 0.01);
}

} // namespace
