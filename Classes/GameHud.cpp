/*
 * Builds the meadow's heads-up display, keeps its values current and lays it out. Each builder
 * adds its node to the Game layer under a fixed tag and then calls placeHud(), which positions
 * whatever tagged nodes exist at that moment, so the parts may be created in any order. Later
 * refreshes find a part again by its tag and change it or replace it. The layout starts from the
 * director's safe area, while hudBands() and meadowArea() work the other way round and measure the
 * drawn parts to tell what room is left between them. When the visible area changes, the cached
 * size is renewed first and everything is then placed again.
 */
#include "Game.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "DataManager.h"
#include "Food.h"
#include "Food2.h"
#include "GameSound.h"
#include "ResourceGroups.h"
#include "GameStyle.h"
#include "GameTags.h"
#include "NativeCodeLauncher.h"
#include "Rabbit.h"
#include "SceneWithLayer.h"
#include "kits/NendIconModule.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/audio/AudioEngine.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/base/Random.h"
#include "stage/events/EventListenerAcceleration.h"
#include "stage/events/EventListenerKeyboard.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/events/NotificationCenter.h"
#include "stage/io/UserDefault.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/text/TextRenderer.h"
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/MenuItemToggle.h"
#include "stage/ui/ProgressTimer.h"
#include "stage/ui/Scale9Sprite.h"
#include "usagi/BuildSettings.h"

using namespace stage;
using namespace gamestyle;

namespace {
// The white and the black outline of every text of the heads-up display.
constexpr int kHudOutline = 5;

// The bar's frame and fill live in the parts sheet; the top row measures the frame before the bar is
// first shown (a background placed on entering lays the display out), so both ask for the sheet.
void loadPartsSheet() {
    SpriteFrameCache::getInstance().addSpriteFramesWithFile("parts.plist", "parts.pvr.ccz");
}
} // namespace

// --- heads-up display ----------------------------------------------------------------------------------

void Game::showBackground() {
    const int round = dataManager->getRound();
    // Rounds cycle through four pictures: round 1 gives 0, round 4 gives 3 and round 5 gives 0
    // again. In C++ the remainder of a negative number is negative, so round 0 first gives -1, and
    // adding 4 before the second remainder turns it into 3.
    const int digit = ((round - 1) % 4 + 4) % 4; // a damaged round count still names a picture
    auto background = Sprite::create("background" + std::to_string(digit) + ".jpg");
    // The new picture is loaded before the old one is removed, so a failed load leaves the present
    // background standing.
    if (!background) {
        return;
    }
    if (getChildByTag(tag::Background)) {
        removeChildByTag(tag::Background);
    }
    addChild(background, tag::Background, tag::Background);
    placeHud();
}

void Game::showExpBarFrame() {
    loadPartsSheet();
    if (auto frame = Sprite::createWithSpriteFrameName("barframe.png")) {
        frame->setAnchorPoint({0, 1});
        addChild(frame, tag::BarFrame, tag::BarFrame);
    }
    auto fill = Sprite::createWithSpriteFrameName("bar.png");
    if (!fill) {
        return;
    }
    auto bar = ProgressTimer::create(fill);
    // With the midpoint at x 0 and a change rate of 1 in x and 0 in y, the fill keeps its full
    // height and grows from the left edge to the right. It starts at 0 and draws nothing until
    // showLabel() runs it up to the stored value.
    bar->setType(ProgressTimer::Type::Bar);
    bar->setMidpoint({0, 1});
    bar->setBarChangeRate({1, 0});
    bar->setPercentage(0);
    bar->setAnchorPoint({0, 1});
    addChild(bar, tag::AffectionBar, tag::AffectionBar);
    placeHud();
}

// Creates the label for a tag on the first call and only replaces its text on later ones. The size
// therefore counts only at creation, and an existing label keeps its colour and position. Returns
// null when the label cannot be made, so callers that go on to use the result must check it.
Label* Game::hudLabel(int tagValue, const std::string& text, float size) {
    if (auto* label = dynamic_cast<Label*>(getChildByTag(tagValue))) {
        label->setString(text);
        return label;
    }
    auto label = Label::createWithTTF(text, kFont, size, {}, TextHAlign::Left, TextVAlign::Top);
    if (!label) {
        return nullptr;
    }
    label->setTextColor({255, 255, 255, 255});
    label->enableOutline({0, 0, 0, 255}, kHudOutline);
    label->setAnchorPoint({0, 0});
    addChild(label, tagValue, tagValue);
    placeHud();
    return label.get();
}

// Safe to call at any stage of the set-up in the sense that a missing node is skipped. Y grows
// upwards, so offsets are subtracted from the top edge and added to the bottom one. A new part of
// the display needs its position here, or it stays where it was created.
void Game::placeHud() {
    const Rect safe = Director::getInstance()->getSafeRect();
    const float left = safe.minX(), right = safe.maxX(), top = safe.maxY(), bottom = safe.minY();
    const float s = step();
    const auto place = [this](int t, Vec2 at) {
        if (Node* node = getChildByTag(t)) {
            node->setPosition(at);
        }
    };
    // The meadow's picture fills what the screen shows, notch or not.
    place(tag::Background, visibleCentre());
    place(tag::BarFrame, {left + 10, top - 32});
    place(tag::AffectionBar, {left + 10, top - 32});
    // The top rows hang by their own height from the top, the bottom rows stand on the bottom; a
    // label keeps the height it was made with (its texts have one line).
    for (const auto& [t, gap] : {std::pair{tag::AffectionLabel, 10.0f}, std::pair{tag::RoundLabel, 80.0f}}) {
        // The label's anchor is its bottom left corner, so its own height is taken off as well as
        // the gap. With the top at 960 and a label 30 high, a gap of 10 puts the origin at 920 and
        // the label's upper edge at 950.
        if (Node* label = getChildByTag(t)) {
            label->setPosition(left + 10, top - label->getContentSize().height - gap);
        }
    }
    // The three bottom labels stand 40 points apart, with the carrot line lowest and the recovery
    // time highest.
    place(tag::RecoveryLabel, {left + 10, bottom + s + 90});
    place(tag::PatLabel, {left + 10, bottom + s + 50});
    place(tag::CarrotLabel, {left + 10, bottom + s + 10});
    if (Node* hands = getChildByTag(tag::Hands)) {
        // The layer that holds the hands stays put and its children are moved instead, to 200, 240
        // and 280 points from the left edge, beside the pat label.
        float x = left + 200;
        for (const auto& hand : hands->getChildren()) {
            hand->setPosition(x, bottom + s + 70);
            x += 40;
        }
    }
    const bool crowded = topRowCrowded();
    if (Node* menu = getChildByTag(tag::SoundButton)) {
        const float width = menu->getChildren().empty() ? kSoundButtonSize
                                                        : menu->getChildren().front()->getContentSize().width;
        // The sound menu is placed by its centre, the recommendation item by its top right corner.
        // For a button 80 wide the centre lies 110 + 8 + 40 = 158 points left of secondRowRight().
        // Half of the recommendation item's height is added to the drop, so both buttons share one
        // centre line, 90 + 55 = 145 points below the top.
        if (crowded) {
            // Left of the recommendation button in the second row.
            menu->setPosition(secondRowRight() - kRecommendItemSize - kTopRowGap - width / 2,
                              top - kSecondRowDrop - kRecommendItemSize / 2);
        } else {
            menu->setPosition(right - 2 * s - 90, top - 60);
        }
    }
    if (Node* menu = getChildByTag(tag::RecommendButton)) {
        menu->setPosition(crowded ? Vec2(secondRowRight(), top - kSecondRowDrop) : Vec2(right - s - 20, top - 10));
    }
    if (Node* menu = getChildByTag(tag::BookButton); menu && !menu->getChildren().empty()) {
        const Size win = Director::getInstance()->getWinSize();
        // The menu itself sits at the origin and its item is moved, so the item's coordinates are
        // those of the Game layer.
        menu->getChildren().front()->setPosition(right - 0.01f * win.width, bottom + s + 10);
    }
}

// Starts with the whole safe height and moves each limit inwards: the top one down to the lowest
// edge of the upper parts, the bottom one up to the highest edge of the lower parts. It measures
// the nodes where they stand, so placeHud() has to have run before the result means anything.
Game::HudBands Game::hudBands() const {
    const Rect safe = Director::getInstance()->getSafeRect();
    HudBands bands{safe.maxY(), safe.minY()};
    // A part that draws nothing yet (the bar while it is empty) has no box, and no say.
    const auto lowest = [this](int t, float y) {
        const Node* node = getChildByTag(t);
        const Rect box = node && node->isVisible() ? drawnBox(*node) : Rect{};
        return box.size.width > 0 && box.size.height > 0 ? std::min(y, box.minY()) : y;
    };
    const auto highest = [this](int t, float y) {
        const Node* node = getChildByTag(t);
        const Rect box = node && node->isVisible() ? drawnBox(*node) : Rect{};
        return box.size.width > 0 && box.size.height > 0 ? std::max(y, box.maxY()) : y;
    };
    for (const int t : {tag::BarFrame, tag::AffectionBar, tag::AffectionLabel, tag::RoundLabel, tag::SoundButton,
                        tag::RecommendButton}) {
        bands.top = lowest(t, bands.top);
    }
    for (const int t : {tag::RecoveryLabel, tag::PatLabel, tag::CarrotLabel, tag::Hands, tag::BookButton}) {
        bands.bottom = highest(t, bands.bottom);
    }
    return bands;
}

Rect Game::meadowArea() const {
    const Rect safe = Director::getInstance()->getSafeRect();
    const HudBands bands = hudBands();
    // Where the two bands meet or overlap, the height becomes 0 rather than negative: a bottom of
    // 300 and a top of 250 give an empty area starting at 300.
    return {safe.minX(), bands.bottom, safe.size.width, std::max(0.0f, bands.top - bands.bottom)};
}

void Game::visibleAreaChanged() {
    Director* director = Director::getInstance();
    // These cached values are renewed before anything is laid out, because the windows take their
    // text and button heights from visibleSize.
    visibleSize = director->getVisibleSize();
    visibleOrigin = director->getVisibleOrigin();
    placeHud();
    // The top icon ad hangs from the corner it was made for: it is made again at the new one.
    const bool topIconShown =
        NendIconModule::state().asValueMap().at("top").asValueMap().at("shown").asBool();
    NativeCodeLauncher::initTopAdIcon();
    // An icon that was hidden, as showYarbAd() hides it behind its window, is not asked to show
    // again here.
    if (topIconShown) {
        NativeCodeLauncher::showTopAdIcon();
    }
    layOutOpenWindow();
}

// Both top labels are drawn at size 24, whatever the last argument is; their height on the screen
// comes from placeHud(). affectionLabelEnd() measures with the same 24, so the two sizes must
// change together.
void Game::topLabel(int tagValue, const std::string& text, float) {
    hudLabel(tagValue, text, 24);
}

bool Game::topRowCrowded() const {
    const Rect safe = Director::getInstance()->getSafeRect();
    // This is the left edge the sound button has in its normal place, not where it stands now, so
    // moving it to the second row does not change the answer. With a safe area from 0 to 640 and a
    // step of 20 it is 640 - 40 - 90 - 40 = 470, and the row is crowded once the label or the bar
    // ends beyond 462.
    const float soundLeft = safe.maxX() - 2 * step() - 90 - kSoundButtonSize / 2;
    float barEnd = safe.minX() + 10;
    loadPartsSheet();
    if (auto frame = SpriteFrameCache::getInstance().getSpriteFrameByName("barframe.png")) {
        barEnd += frame->originalSize().width;
    }
    return soundLeft < std::max(affectionLabelEnd(), barEnd) + kTopRowGap;
}

float Game::secondRowRight() const {
    return Director::getInstance()->getSafeRect().maxX() - NativeCodeLauncher::kTopIconInsetX - kTopRowGap;
}

// Measures a sample with four digits on each side instead of the current text, so the buttons do
// not jump between rows as the numbers grow. The sample has to keep the form that showLabel()
// writes; the outline is added once for each side.
float Game::affectionLabelEnd() const {
    TextStyle style;
    style.fontFile = kFont;
    style.fontSize = 24;
    return Director::getInstance()->getSafeRect().minX() + 10 + TextRenderer::measure("親密度 8888／8888", style) + 2 * kHudOutline;
}

void Game::showLabel() {
    int gathered = dataManager->getCurrentExp();
    int size = dataManager->getNextExp();
    if (dataManager->levelUp() && size == 0) {
        // The round has just been completed and the store already counts from the new one's start:
        // until the ending, the label shows the last level full, as the bar does.
        gathered = size = dataManager->getLastLevelSize();
    }
    char current[32];
    // Pads the number to four characters, so 35 is written with two leading spaces and the text
    // changes less in width as the value grows.
    std::snprintf(current, sizeof current, "%4s", std::to_string(gathered).c_str());
    const std::string text = std::string("親密度 ") + current + "／" + std::to_string(size);
    topLabel(tag::AffectionLabel, text, 10);
    auto* bar = dynamic_cast<ProgressTimer*>(getChildByTag(tag::AffectionBar));
    if (!bar) {
        return;
    }
    const float from = bar->getPercentage();
    const float to = dataManager->getExpPer();
    // The set-up's refresh only brings the new bar up to the stored value: the player has done
    // nothing yet, so it ends no tutorial step.
    const bool firstValue = !barValueShown;
    barValueShown = true;
    if (from != to) {
        // Tutorial state 7 waits for the first real change of the bar; moving on to 8 makes the
        // next tutorial message due.
        if (!firstValue && dataManager->getTutorialState() == 7) {
            dataManager->incTutorialState();
            dataManager->save();
        }
        bar->runAction(ProgressFromTo::create(0.5f, from, to));
    }
}

void Game::showRound() {
    const int round = dataManager->getRound();
    if (round == 1) {
        return;
    }
    const std::string text = std::to_string(round) + "周目";
    topLabel(tag::RoundLabel, text, 80);
}

// Refreshes the hands together with the time, so one call updates both. At 0 nothing is left to
// recover and the label is removed; hudLabel() makes a new one when it is needed again.
void Game::showRecoveryTime() {
    showPatNum();
    const auto r = dataManager->recoveryTime();
    if (r == 0) {
        if (getChildByTag(tag::RecoveryLabel)) {
            removeChildByTag(tag::RecoveryLabel);
        }
        return;
    }
    std::string text = "全回復まで ";
    // From a minute upwards the time is written as hours and two-digit minutes with the seconds
    // dropped: 3725 seconds become 1:02 and 60 become 0:01. Below that the bare seconds are shown.
    if (r > 59) {
        char minutes[8];
        std::snprintf(minutes, sizeof minutes, "%02d", static_cast<int>((r % 3600) / 60));
        text += std::to_string(r / 3600) + ":" + minutes;
    } else {
        text += std::to_string(r) + "秒";
    }
    hudLabel(tag::RecoveryLabel, text, 20);
}

void Game::showPatNum() {
    if (!getChildByTag(tag::PatLabel)) {
        hudLabel(tag::PatLabel, "撫でれる回数 :  ", 24);
    }
    // The hands are built anew on each call instead of being recoloured. With one pat left the
    // first hand keeps its colour and the other two turn grey.
    if (getChildByTag(tag::Hands)) {
        removeChildByTag(tag::Hands);
    }
    auto hands = Layer::create();
    const int pats = dataManager->getPatNum();
    for (int i = 0; i < 3; ++i) {
        auto hand = Sprite::createWithSpriteFrameName("hand.png");
        if (!hand) {
            return;
        }
        if (i >= pats) {
            hand->setColor(kHandOff);
        }
        hands->addChild(hand, 0, tag::Hand);
    }
    addChild(hands, tag::Hands, tag::Hands);
    // Needed even when the label already existed: the new hands have no position until placeHud()
    // spreads them out.
    placeHud();
}

void Game::showFood2Label() {
    const bool full = dataManager->getFood2CurrentNum() >= kCarrotSlots;
    Label* label =
        hudLabel(tag::CarrotLabel, full ? "降にんじん確率 : 売り切れ" : "降にんじん確率 : 降ります", 24);
    if (label) {
        // The colour is set in both cases because the label is reused and would otherwise stay red
        // after a carrot has been eaten.
        label->setTextColor(full ? Color4B{255, 0, 0, 255} : Color4B{255, 255, 255, 255});
    }
}

void Game::showSoundBtn() {
    auto off = frameButton("soundoff.png", nullptr);
    auto on = frameButton("soundon.png", nullptr);
    if (!off || !on) {
        return;
    }
    // The order of the items matters: index 0 is the off picture and 1 the on picture, which the
    // selected index below relies on. The two buttons have no handlers of their own; the toggle's
    // callback does the work.
    auto toggle = MenuItemToggle::create({off, on}, [this](Ref*) { toggleSound(); });
    soundOn = UserDefault::getInstance().getIntegerForKey("keysound", 1);
    if (soundOn == 1) {
        playMusicWhenArrived();
    }
    toggle->setSelectedIndex(soundOn == 1 ? 1 : 0);
    auto menu = Menu::create(toggle);
    addChild(menu, tag::SoundButton, tag::SoundButton);
    placeHud();
}

void Game::toggleSound() {
    Log::debug("sound=========");
    auto& settings = UserDefault::getInstance();
    soundOn = settings.getIntegerForKey("keysound", 1);
    if (soundOn != 0) {
        AudioEngine::stopBackgroundMusic(false);
        soundOn = 0;
        settings.setIntegerForKey("keysound", 0);
    } else {
        // Set before the music is asked for, because the callback in playMusicWhenArrived() plays
        // only while soundOn is 1.
        soundOn = 1;
        playMusicWhenArrived();
        settings.setIntegerForKey("keysound", 1);
    }
    settings.flush();
}

void Game::playMusicWhenArrived() {
    // A page may bring the music after the meadow is up: it starts then, unless turned off meanwhile.
    resources::whenArrived(this, resources::kMusic, [this] {
        if (soundOn == 1) {
            AudioEngine::playBackgroundMusic("bgm.mp3", true);
        }
    });
}

void Game::showBookBtn() {
    auto normal = Sprite::createWithSpriteFrameName("collection.png");
    auto pressed = Sprite::createWithSpriteFrameName("collection.png");
    if (!normal || !pressed) {
        Log::write("game: the book button's picture is missing");
        return;
    }
    pressed->setColor(Color3B::gray());
    auto item = MenuItemSprite::create(normal, pressed, [this](Ref*) { showBookLayer(); });
    item->setAnchorPoint({1, 0});
    auto menu = Menu::create(item);
    // At the origin, the menu lets placeHud() position the item directly; the item's anchor is its
    // bottom right corner, so it grows inwards from the screen's edge.
    menu->setPosition(0, 0);
    addChild(menu, tag::BookButton, tag::BookButton);
    placeHud();
}
