#include <gtest/gtest.h>

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "Character.h"
#include "Ending2.h"
#include "MeadowFixture.h"
#include "Opening.h"
#include "ScreenFit.h"
#include "WindowStyle.h"

using stage::Headless;
using stage::Rect;
using stage::Value;

namespace {

struct Shape {
    const char* name;
    int width, height;
};

void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.name;
}

// Today's phones held upright, from 9:20.5 to 9:18.5 and 9:21, the canvas itself, and a screen wider
// than the canvas (which shows the whole canvas between bars).
const Shape kShapes[] = {{"phone_360x740", 360, 740}, {"phone_390x844", 390, 844}, {"phone_412x915", 412, 915},
                         {"phone_411x960", 411, 960}, {"canvas_768x1024", 768, 1024}, {"wide_1024x768", 1024, 768}};

// The first and last columns with ink in a picture of the resources, as fractions of its width.
std::pair<float, float> inkedColumns(const std::string& file) {
    SDL_Surface* loaded = IMG_Load((std::string(USAGI_RESOURCES_DIR) + "/" + file).c_str());
    if (!loaded) {
        ADD_FAILURE() << "cannot read " << file;
        return {0, 1};
    }
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    int left = s->w, right = -1;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        for (int x = 0; x < s->w; ++x) {
            if (row[x * 4 + 3] > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    const float w = static_cast<float>(s->w);
    SDL_FreeSurface(s);
    return {static_cast<float>(left) / w, static_cast<float>(right + 1) / w};
}

// The shown node of `tree` whose picture is `frame`, and the clip rectangle above it if any.
struct Found {
    nlohmann::json node;
    std::optional<Rect> clip;
};
Found findPicture(const nlohmann::json& tree, const std::string& frame, std::optional<Rect> clip = {}) {
    if (tree.contains("clip")) {
        clip = fit::rect(tree["clip"]);
    }
    if (tree.value("frame", nlohmann::json()).is_string() && tree["frame"].get<std::string>() == frame &&
        tree.value("visible", false)) {
        return {tree, clip};
    }
    for (const auto& child : tree.value("children", nlohmann::json::array())) {
        Found f = findPicture(child, frame, clip);
        if (!f.node.is_null()) {
            return f;
        }
    }
    return {};
}

class StoriesAndMeadowFit : public MeadowFixture, public testing::WithParamInterface<Shape> {
protected:
    void SetUp() override {
        MeadowFixture::SetUp();
        screen_ = {static_cast<float>(GetParam().width), static_cast<float>(GetParam().height)};
    }

    // Every text and button shown lies in the visible rectangle.
    static void expectReadablesInside(const nlohmann::json& dump, const char* when) {
        const Rect visible = fit::visibleRect(dump);
        const auto strays = fit::outside(dump["tree"], visible);
        EXPECT_TRUE(strays.empty()) << when << ":\n" << fit::report(strays, visible);
    }

    // What the game is given of the screen turned on its side (or upright again), in pixels: of a
    // screen wider than 3:4 the window and the page give it the largest 3:4 rectangle, between bars
    // that also keep the screen's notch and rounded sides away from it.
    stage::Size turned() const {
        const stage::Size t{screen_.height, screen_.width};
        return t.width * 4 > t.height * 3 ? stage::Size{std::floor(t.height * 3 / 4), t.height} : t;
    }

    // The screen changing under a scene: turned, given a notch's and a gesture bar's insets on the
    // side it now has them, turned back without them but with a browser's toolbar showing.
    void changeScreen(int step) {
        const stage::Size t = turned();
        switch (step) {
        case 0:
            Headless::resize(static_cast<int>(t.width), static_cast<int>(t.height));
            break;
        case 1:
            if (t.width > t.height || screen_.width > screen_.height) {
                Headless::safeArea(0, 0, 21, 0);
            } else {
                Headless::safeArea(47, 0, 34, 0);
            }
            break;
        default:
            Headless::safeArea(0, 0, 0, 0);
            Headless::resize(static_cast<int>(screen_.width), static_cast<int>(screen_.height) - 60);
            break;
        }
    }

    // How far through their rise the lines are: 0 with their top at the bottom of where they are
    // shown, 1 once their bottom has left its top.
    static float progress(const Found& lines, const Rect& visible) {
        const Rect box = fit::rect(lines.node["world"]);
        const float from = lines.clip ? lines.clip->minY() : visible.minY();
        return (box.maxY() - from) / (visible.maxY() - from + box.size.height);
    }

    // The story's lines, scrolled some way, show whole across the screen, and SKIP lies over none
    // of what is shown of them. With `changes`, the screen is turned, given insets and turned back
    // on the way; the lines stay at their point of the story, which rises with the time since
    // `delay` after the start.
    void expectStoryReadable(const std::string& file, float delay, bool changes = false) {
        const auto [inkLeft, inkRight] = inkedColumns(file);
        const double started = Headless::time() - 1.0 / 60;
        bool seen = false;
        for (int step = 0; step < 6; ++step) {
            Headless::wait(4);
            if (changes && step >= 1 && step <= 3) {
                changeScreen(step - 1);
                Headless::frames(1);
            }
            const nlohmann::json dump = Headless::dump();
            const float expected = static_cast<float>((Headless::time() - started - delay) / 30);
            const Found at = findPicture(dump["tree"], file);
            ASSERT_FALSE(at.node.is_null()) << file << " is not shown";
            EXPECT_NEAR(progress(at, fit::visibleRect(dump)), expected, 0.004f)
                << file << " is not at its point of the story after " << step << " steps";
            expectReadablesInside(dump, file.c_str());
            const Found lines = findPicture(dump["tree"], file);
            ASSERT_FALSE(lines.node.is_null()) << file << " is not shown";
            const Rect box = fit::rect(lines.node["world"]);
            const Rect visible = fit::visibleRect(dump);
            // What of the lines the screen shows: their inked columns, between the bottom of the
            // visible rectangle (or of the clip) and its top.
            Rect shown(box.minX() + inkLeft * box.size.width, std::max(box.minY(), visible.minY()),
                       (inkRight - inkLeft) * box.size.width, 0);
            const float top = std::min(box.maxY(), visible.maxY());
            if (lines.clip) {
                shown.origin.y = std::max(shown.origin.y, lines.clip->minY());
            }
            shown.size.height = top - shown.minY();
            if (shown.size.height <= 0) {
                continue;
            }
            seen = true;
            EXPECT_TRUE(fit::within({shown.minX(), visible.minY(), shown.size.width, 1}, visible))
                << file << "'s lines run past the screen's sides: " << fit::text(shown) << " in "
                << fit::text(visible);
            const nlohmann::json skip = boxes::find(dump["tree"], [](const nlohmann::json& n) {
                return n["text"].is_string() && n["text"].get<std::string>() == "SKIP";
            });
            ASSERT_FALSE(skip.is_null());
            EXPECT_TRUE(skip["touchable"].get<bool>());
            // At the bottom right of what the screen shows, where a thumb finds it.
            const float gap = fit::safeRect(dump).maxX() - boxes::box(skip).maxX();
            EXPECT_TRUE(gap >= 0 && gap < 12) << "SKIP " << fit::text(boxes::box(skip)) << " is not at the right of "
                                              << fit::text(fit::safeRect(dump));
            EXPECT_FALSE(fit::overlap(boxes::box(skip), shown))
                << "SKIP " << fit::text(boxes::box(skip)) << " covers the lines " << fit::text(shown);
        }
        EXPECT_TRUE(seen) << file << " never showed";
    }
};

// The splash's title is whole and the screen covered, also when the screen turns, takes insets and
// turns back while the splash shows.
TEST_P(StoriesAndMeadowFit, TheSplashShowsItsTitleWhole) {
    start({});
    Headless::wait(0.5);
    for (int step = 0; step < 4; ++step) {
        if (step > 0) {
            changeScreen(step - 1);
            Headless::wait(0.25);
        }
        SCOPED_TRACE("after " + std::to_string(step) + " changes of the screen");
        const nlohmann::json dump = Headless::dump();
        const Found splash = findPicture(dump["tree"], "splash.png");
        ASSERT_FALSE(splash.node.is_null());
        const Rect box = fit::rect(splash.node["world"]);
        // The title's plate spans 612 of the picture's 768 points about its middle, from 150 to 324
        // points below its top.
        const float scale = box.size.width / 768;
        const float middle = box.minX() + box.size.width / 2;
        const Rect title(middle - 306 * scale, box.maxY() - 324 * scale, 612 * scale, 174 * scale);
        const Rect visible = fit::visibleRect(dump);
        EXPECT_TRUE(fit::within(title, visible)) << "the title " << fit::text(title) << " leaves " << fit::text(visible);
        // The screen is covered: nothing of the game's backdrop shows around the picture, and
        // below a picture that ends above the screen's bottom the ground goes on to it.
        EXPECT_LE(box.minX(), visible.minX() + 0.5f);
        EXPECT_GE(box.maxX(), visible.maxX() - 0.5f);
        EXPECT_GE(box.maxY(), visible.maxY() - 0.5f);
        if (box.minY() > visible.minY() + 0.5f) {
            const nlohmann::json ground = boxes::find(dump["tree"], [](const nlohmann::json& n) {
                return n.value("type", "") == "LayerColor" && n.value("visible", false);
            });
            ASSERT_FALSE(ground.is_null()) << "nothing under the picture " << fit::text(box);
            const Rect fill = boxes::box(ground);
            EXPECT_TRUE(fit::within(Rect(visible.minX(), visible.minY(), visible.size.width, box.minY() - visible.minY()),
                                    fill))
                << "the ground " << fit::text(fill) << " leaves a gap under the picture " << fit::text(box);
        }
    }
}

TEST_P(StoriesAndMeadowFit, TheOpeningStoryIsReadWholeAndSkipNeverCoversIt) {
    start([] { return Opening::createScene(); });
    expectStoryReadable("op_txt.png", 0.1f);
}

TEST_P(StoriesAndMeadowFit, TheEndingStoryIsReadWholeAndSkipNeverCoversIt) {
    start([] { return Ending2::createScene(); });
    expectStoryReadable("ed_2.png", 1.1f);
}

// A turn, insets and a turn back in the middle of a story: it goes on where it was, laid out for
// each screen, and ends in its own time.
TEST_P(StoriesAndMeadowFit, BothStoriesFollowTheScreenFromWhereTheyHaveGot) {
    struct Story {
        std::function<stage::RefPtr<stage::Scene>()> scene;
        const char* lines;
        float delay;
        const char* transition; // into the meadow, at the end
    };
    for (const Story& story : {Story{[] { return Opening::createScene(); }, "op_txt.png", 0.1f, "fade"},
                               Story{[] { return Ending2::createScene(); }, "ed_2.png", 1.1f, "shrinkgrow"}}) {
        SCOPED_TRACE(story.lines);
        restart();
        start(story.scene);
        const double started = Headless::time();
        expectStoryReadable(story.lines, story.delay, true);
        Headless::wait(story.delay + 30 - (Headless::time() - started) - 0.05);
        EXPECT_EQ(Headless::dump()["scene"]["transition"], nullptr) << "the story ended early";
        Headless::wait(0.1);
        EXPECT_EQ(Headless::dump()["scene"]["transition"], story.transition) << "the story did not end in its time";
    }
}

// A minute of play with eight cabbages and carrots falling: every one of them, and the rabbit,
// stays on the screen (a margin inside its edges), clear of the heads-up display, and can be
// touched where it stands.
TEST_P(StoriesAndMeadowFit, FoodAndTheRabbitStayWithinReachOverAMinute) {
    writeSave({{"numstart", Value(4)},
               {"tutorialstate", Value(9)},
               {"currentnum", Value(8)},
               {"food2currentnum", Value(3)},
               {"lastspawntime", Value(static_cast<long long>(kEpoch))},
               {"lastpattime", Value(static_cast<long long>(kEpoch))}});
    startOnMeadow();
    const auto isCharacter = [](const nlohmann::json& n) {
        const std::string cls = n.value("class", "");
        return cls == "Food" || cls == "Food2" || cls == "Rabbit";
    };
    int looked = 0;
    for (int second = 0; second < 60; ++second) {
        Headless::wait(1);
        if (second % 10 == 3) {
            Headless::shake(); // a carrot falls
            Headless::frames(1);
        }
        const nlohmann::json dump = Headless::dump();
        const Rect visible = fit::visibleRect(dump);
        const auto hud = fit::collect(dump["tree"], fit::isReadable);
        for (const fit::Stray& c : fit::collect(dump["tree"], isCharacter)) {
            const nlohmann::json node = boxes::find(dump["tree"], [&](const nlohmann::json& n) {
                return isCharacter(n) && boxes::box(n).origin == c.box.origin && boxes::box(n).size == c.box.size;
            });
            // A carrot in the air is on its way in from above the screen.
            if (node.value("class", "") == "Food2" && node["actions"].get<int>() > 0 && c.box.maxY() > visible.maxY()) {
                continue;
            }
            ++looked;
            // Kept the meadow's margin inside the screen's edges, on the left as on the right.
            const Rect reach = fit::inset(visible, Character::kMeadowMargin);
            EXPECT_TRUE(fit::within(c.box, reach))
                << "at " << second << " s " << c.what << " at " << fit::text(c.box) << " leaves " << fit::text(reach);
            EXPECT_TRUE(node["touchable"].get<bool>()) << "at " << second << " s " << c.what << " cannot be touched";
            for (const fit::Stray& h : hud) {
                EXPECT_FALSE(fit::overlap(c.box, h.box))
                    << "at " << second << " s " << c.what << " " << fit::text(c.box) << " lies under " << h.what;
            }
        }
    }
    EXPECT_GT(looked, 60 * 9);
}

// The grid's points as each screen maps them, for a cabbage and for the rabbit: the columns keep
// their order and stay apart, the outer ones a cabbage's margin inside the screen on either side,
// and every character's picture lies in the meadow's area; on the canvas nothing moves.
TEST_P(StoriesAndMeadowFit, TheGridIsMappedIntoTheMeadowInItsOwnOrder) {
    startOnMeadow();
    const Rect area = Character::meadowArea();
    const nlohmann::json dump = Headless::dump();
    const Rect visible = fit::visibleRect(dump);
    EXPECT_TRUE(fit::within(area, visible));
    const stage::Size cabbage{76, 90}, rabbit{220, 170};
    const float margin = Character::kMeadowMargin;
    for (const stage::Size size : {cabbage, rabbit}) {
        for (int i = 0; i < Character::_posSize; ++i) {
            const stage::Vec2 p = Character::gridPoint(i, size);
            const Rect box(p.x - size.width / 2, p.y, size.width, size.height);
            EXPECT_TRUE(fit::within(box, fit::inset(area, margin))) << "point " << i << " " << fit::text(box);
        }
    }
    for (int col = 0; col + 1 < 19; ++col) {
        EXPECT_LT(Character::gridPoint(col, cabbage).x + 8, Character::gridPoint(col + 1, cabbage).x)
            << "columns " << col << " and " << col + 1 << " run together";
    }
    if (visible.size.width < 768) {
        EXPECT_NEAR(Character::gridPoint(0, cabbage).x - cabbage.width / 2, area.minX() + margin, 0.01f);
        EXPECT_NEAR(Character::gridPoint(18, cabbage).x + cabbage.width / 2, area.maxX() - margin, 0.01f);
    }
    if (GetParam().width == 768) {
        for (const int i : {0, 18, 100, 227}) {
            EXPECT_EQ(Character::gridPoint(i, cabbage), Character::_positions[static_cast<size_t>(i)]);
        }
    }
}

// A meadow too short for the grid squeezes its rows too, and a character taller than the rest
// still ends below the area's top.
TEST(MeadowArea, AShortAreaSqueezesTheRowsAndKeepsEveryPictureInside) {
    Character::setMeadowArea(Rect(100, 300, 500, 250));
    for (const stage::Size size : {stage::Size{76, 90}, stage::Size{220, 170}}) {
        for (int i = 0; i < Character::_posSize; ++i) {
            const stage::Vec2 p = Character::gridPoint(i, size);
            EXPECT_TRUE(fit::within(Rect(p.x - size.width / 2, p.y, size.width, size.height), Rect(106, 306, 488, 238)))
                << i;
        }
    }
    EXPECT_LT(Character::gridPoint(19, {76, 90}).y, Character::gridPoint(0, {76, 90}).y);
    Character::setMeadowArea(Rect{});
}

// A turn of the phone puts every character that stands back inside the new screen at once, and
// those on their way there once they arrive.
TEST_P(StoriesAndMeadowFit, AfterATurnTheFoodAndTheRabbitAreBackWithinReach) {
    writeSave({{"numstart", Value(4)},
               {"tutorialstate", Value(9)},
               {"currentnum", Value(8)},
               {"lastspawntime", Value(static_cast<long long>(kEpoch))},
               {"lastpattime", Value(static_cast<long long>(kEpoch))}});
    screen_ = {768, 1024};
    startOnMeadow();
    Headless::wait(2);
    Headless::resize(GetParam().width, GetParam().height);
    Headless::frames(2);
    const auto check = [](bool standingOnly, const char* when) {
        const nlohmann::json dump = Headless::dump();
        const Rect reach = fit::inset(fit::visibleRect(dump), Character::kMeadowMargin);
        const auto isCharacter = [&](const nlohmann::json& n) {
            const std::string cls = n.value("class", "");
            return (cls == "Food" || cls == "Rabbit") && (!standingOnly || n["actions"].get<int>() == 0 || cls == "Rabbit");
        };
        int n = 0;
        for (const fit::Stray& c : fit::collect(dump["tree"], isCharacter)) {
            ++n;
            EXPECT_TRUE(fit::within(c.box, reach)) << when << ": " << c.what << " at " << fit::text(c.box) << " leaves "
                                                   << fit::text(reach);
        }
        return n;
    };
    check(true, "at once");
    Headless::wait(12);
    EXPECT_EQ(check(false, "12 s later"), 9);
}

// A screen other than the one the test started on: a phone turned, or the canvas made a phone.
stage::Size otherScreen(const stage::Size& screen) {
    const bool phone = screen.height * 3 > screen.width * 4;
    return phone ? stage::Size{std::floor(screen.width * 3 / 4), screen.width} : stage::Size{390, 844};
}

// The screen turns while the rabbit walks, in its first and in its rolling form: it goes on from
// its place on the new meadow straight to its point as now mapped, and arrives when its walk was
// to end; while it eats, the screen turns twice and it stays with its food, both within reach.
TEST_P(StoriesAndMeadowFit, ARabbitWalkingOrEatingWhenTheScreenTurnsKeepsToWhatItDoes) {
    writeSave({{"numstart", Value(4)},
               {"tutorialstate", Value(9)},
               {"currentnum", Value(8)},
               {"lastspawntime", Value(static_cast<long long>(kEpoch))},
               {"lastpattime", Value(static_cast<long long>(kEpoch))}});
    startOnMeadow();
    const stage::Size other = otherScreen(screen_);
    const auto reach = [] { return fit::inset(fit::visibleRect(Headless::dump()), Character::kMeadowMargin); };
    const auto feetOf = [](const Rabbit* r) {
        return r->getPosition() - stage::Vec2{0, r->getAnchorPoint().y * r->getContentSize().height};
    };
    Rabbit* rabbit = game()->getRabbit();
    ASSERT_NE(rabbit, nullptr);
    bool turned = false;
    for (const int form : {1, 10}) {
        SCOPED_TRACE("form " + std::to_string(form));
        rabbit->stopAllActions();
        rabbit->Character::setStay();
        ASSERT_TRUE(rabbit->changeAppearance(form));
        Headless::frames(1); // the meadow sends a resting rabbit on a walk
        ASSERT_EQ(rabbit->getState(), Move);
        const double walked = Headless::time();
        Headless::wait(1.0);
        // Where it is between the grid's outer columns and rows as the meadow maps them for it.
        const auto onGrid = [&] {
            const stage::Size size = rabbit->getContentSize();
            const stage::Vec2 lo = Character::gridPoint(Character::_posSize - 19, size);
            const stage::Vec2 hi = Character::gridPoint(18, size);
            const stage::Vec2 f = feetOf(rabbit);
            return stage::Vec2{(f.x - lo.x) / (hi.x - lo.x), (f.y - lo.y) / (hi.y - lo.y)};
        };
        const stage::Vec2 wasOnGrid = onGrid();
        turned = !turned;
        if (turned) {
            Headless::resize(static_cast<int>(other.width), static_cast<int>(other.height));
        } else {
            Headless::resize(static_cast<int>(screen_.width), static_cast<int>(screen_.height));
        }
        Headless::frames(1);
        ASSERT_EQ(rabbit->getState(), Move) << "the walk goes on";
        const Rect area = Character::meadowArea();
        EXPECT_TRUE(fit::within(Rect(feetOf(rabbit).x, feetOf(rabbit).y, 0, 0), area))
            << "the rabbit walks on from " << feetOf(rabbit).x << ", " << feetOf(rabbit).y << " outside "
            << fit::text(area);
        // From the same place on the meadow (a frame further along its way).
        EXPECT_NEAR(onGrid().x, wasOnGrid.x, 0.03f);
        EXPECT_NEAR(onGrid().y, wasOnGrid.y, 0.03f);
        const stage::Vec2 target = Character::gridPoint(rabbit->gridIndex(), rabbit->getContentSize());
        float distance = (feetOf(rabbit) - target).length();
        while (Headless::time() < walked + 3.0 - 2.5 / 60) {
            Headless::frames(1);
            const float now = (feetOf(rabbit) - target).length();
            EXPECT_LT(now, distance + 1e-3f) << "the rabbit turned away from its point";
            distance = now;
        }
        EXPECT_GT(distance, 0.01f) << "the rabbit arrived early";
        Headless::wait(0.05);
        EXPECT_LT((feetOf(rabbit) - target).length(), 0.5f) << "the rabbit did not walk to its point as mapped";
        Headless::wait(0.3);
        EXPECT_NE(rabbit->getState(), Move);
        // Standing on it (the later forms float up to 10 points above it as they idle).
        const stage::Vec2 off = rabbit->getPosition() - target;
        EXPECT_TRUE(std::abs(off.x) < 0.5f && off.y > -0.5f && off.y < 10.5f)
            << "the rabbit does not stand on its point: " << off.x << ", " << off.y << " off";
    }

    // A meal: the rabbit kept away from the cabbage, so that the tap does not pat it too.
    stage::RefPtr<Food> cabbage(game()->foodInSlot(0));
    ASSERT_TRUE(cabbage);
    rabbit->stopAllActions();
    rabbit->Character::setStay();
    rabbit->animStay();
    rabbit->setPosition(cabbage->getPositionX() > 384 ? 200 : 560, cabbage->getPositionY() > 430 ? 260 : 560);
    tapAt(inside(cabbage.get()));
    const auto together = [&](const char* when) {
        const Rect r = reach();
        EXPECT_LT((rabbit->getPosition() - cabbage->getPosition()).length(), 0.01f)
            << when << ": the rabbit eats at " << rabbit->getPositionX() << ", " << rabbit->getPositionY()
            << " and its cabbage lies at " << cabbage->getPositionX() << ", " << cabbage->getPositionY();
        EXPECT_TRUE(fit::within(boxes::box(cabbage.get()), r))
            << when << ": the cabbage " << fit::text(boxes::box(cabbage.get())) << " leaves " << fit::text(r);
    };
    ASSERT_EQ(rabbit->getState(), Move) << "the rabbit runs to its meal";
    turned = !turned;
    Headless::resize(static_cast<int>(turned ? other.width : screen_.width),
                     static_cast<int>(turned ? other.height : screen_.height));
    Headless::frames(1);
    Headless::wait(0.1); // at its meal
    together("after a turn on its way");
    turned = !turned;
    Headless::resize(static_cast<int>(turned ? other.width : screen_.width),
                     static_cast<int>(turned ? other.height : screen_.height));
    Headless::frames(1);
    together("after a turn while it eats");
    Headless::wait(1.0);
    EXPECT_NE(rabbit->getState(), Move) << "the meal is over";
    EXPECT_EQ(cabbage->getParent(), nullptr) << "the cabbage is eaten";
    EXPECT_TRUE(fit::within(boxes::box(rabbit), reach()));
}

// A button pulled into reach keeps the margin to the screen's edge on the left as on the right,
// at the bottom as at the top; one that is in reach stays where it is.
TEST_P(StoriesAndMeadowFit, AButtonPulledIntoReachKeepsTheMarginOnEverySide) {
    startOnMeadow();
    const Rect visible = fit::visibleRect(Headless::dump());
    const stage::Size button{100, 50};
    const float m = windowstyle::kReachMargin;
    const stage::Vec2 left = windowstyle::withinReach({visible.minX(), 500}, button);
    const stage::Vec2 right = windowstyle::withinReach({visible.maxX(), 500}, button);
    const stage::Vec2 low = windowstyle::withinReach({384, visible.minY()}, button);
    const stage::Vec2 high = windowstyle::withinReach({384, visible.maxY()}, button);
    EXPECT_FLOAT_EQ(left.x - 50, visible.minX() + m);
    EXPECT_FLOAT_EQ(right.x + 50, visible.maxX() - m);
    EXPECT_FLOAT_EQ(low.y - 25, visible.minY() + m);
    EXPECT_FLOAT_EQ(high.y + 25, visible.maxY() - m);
    EXPECT_EQ(windowstyle::withinReach({384, 500}, button), stage::Vec2(384, 500));
    // By its corner: the anchor moves the box, not the margin.
    const stage::Vec2 corner = windowstyle::withinReach({visible.minX(), 500}, button, {0, 0});
    EXPECT_FLOAT_EQ(corner.x, visible.minX() + m);
}

INSTANTIATE_TEST_SUITE_P(Shapes, StoriesAndMeadowFit, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

} // namespace
