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
} // namespace

// --- heads-up display ----------------------------------------------------------------------------------

void Game::showBackground() {
    const int round = dataManager->getRound();
    const int digit = ((round - 1) % 4 + 4) % 4; // a damaged round count still names a picture
    auto background = Sprite::create("background" + std::to_string(digit) + ".jpg");
    if (!background) {
        return;
    }
    background->setPosition(visibleSize.width / 2 + visibleOrigin.x,
                            visibleSize.height / 2 + visibleOrigin.y);
    addChild(background, tag::Background, tag::Background);
}

void Game::showExpBarFrame() {
    SpriteFrameCache::getInstance().addSpriteFramesWithFile("parts.plist", "parts.pvr.ccz");
    const Vec2 corner(visibleOrigin.x + 10, visibleTop() - 32);
    if (auto frame = Sprite::createWithSpriteFrameName("barframe.png")) {
        frame->setAnchorPoint({0, 1});
        frame->setPosition(corner);
        addChild(frame, tag::BarFrame, tag::BarFrame);
    }
    auto fill = Sprite::createWithSpriteFrameName("bar.png");
    if (!fill) {
        return;
    }
    auto bar = ProgressTimer::create(fill);
    bar->setType(ProgressTimer::Type::Bar);
    bar->setMidpoint({0, 1});
    bar->setBarChangeRate({1, 0});
    bar->setPercentage(0);
    bar->setAnchorPoint({0, 1});
    bar->setPosition(corner);
    addChild(bar, tag::AffectionBar, tag::AffectionBar);
}

Label* Game::hudLabel(int tagValue, const std::string& text, float size, Vec2 position) {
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
    label->setPosition(position);
    addChild(label, tagValue, tagValue);
    return label.get();
}

void Game::topLabel(int tagValue, const std::string& text, float gap) {
    const bool created = getChildByTag(tagValue) == nullptr;
    Label* label = hudLabel(tagValue, text, 24, {});
    // Placed once, by its own height: the top rows hang `gap` points below the visible top.
    if (label && created) {
        label->setPosition(visibleOrigin.x + 10, visibleTop() - label->getContentSize().height - gap);
    }
}

bool Game::topRowCrowded() const {
    const Size win = Director::getInstance()->getWinSize();
    const float soundLeft = win.width - 2 * step() - 90 - visibleOrigin.x - kSoundButtonSize / 2;
    float barEnd = visibleOrigin.x + 10;
    if (auto frame = SpriteFrameCache::getInstance().getSpriteFrameByName("barframe.png")) {
        barEnd += frame->originalSize().width;
    }
    return soundLeft < std::max(affectionLabelEnd(), barEnd) + kTopRowGap;
}

float Game::secondRowRight() const {
    return visibleOrigin.x + visibleSize.width - NativeCodeLauncher::kTopIconInsetX - kTopRowGap;
}

float Game::affectionLabelEnd() const {
    TextStyle style;
    style.fontFile = kFont;
    style.fontSize = 24;
    return visibleOrigin.x + 10 + TextRenderer::measure("親密度 8888／8888", style) + 2 * kHudOutline;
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
    if (r > 59) {
        char minutes[8];
        std::snprintf(minutes, sizeof minutes, "%02d", static_cast<int>((r % 3600) / 60));
        text += std::to_string(r / 3600) + ":" + minutes;
    } else {
        text += std::to_string(r) + "秒";
    }
    hudLabel(tag::RecoveryLabel, text, 20, {visibleOrigin.x + 10, visibleBottom() + step() + 90});
}

void Game::showPatNum() {
    if (!getChildByTag(tag::PatLabel)) {
        hudLabel(tag::PatLabel, "撫でれる回数 :  ", 24,
                 {visibleOrigin.x + 10, visibleBottom() + step() + 50});
    }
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
        hand->setPosition(visibleOrigin.x + 200 + 40.0f * static_cast<float>(i),
                          visibleBottom() + step() + 70);
        if (i >= pats) {
            hand->setColor(kHandOff);
        }
        hands->addChild(hand, 0, tag::Hand);
    }
    addChild(hands, tag::Hands, tag::Hands);
}

void Game::showFood2Label() {
    const bool full = dataManager->getFood2CurrentNum() >= kCarrotSlots;
    Label* label =
        hudLabel(tag::CarrotLabel, full ? "降にんじん確率 : 売り切れ" : "降にんじん確率 : 降ります", 24,
                 {visibleOrigin.x + 10, visibleBottom() + step() + 10});
    if (label) {
        label->setTextColor(full ? Color4B{255, 0, 0, 255} : Color4B{255, 255, 255, 255});
    }
}

void Game::showSoundBtn() {
    auto off = frameButton("soundoff.png", nullptr);
    auto on = frameButton("soundon.png", nullptr);
    if (!off || !on) {
        return;
    }
    auto toggle = MenuItemToggle::create({off, on}, [this](Ref*) { toggleSound(); });
    soundOn = UserDefault::getInstance().getIntegerForKey("keysound", 1);
    if (soundOn == 1) {
        playMusicWhenArrived();
    }
    toggle->setSelectedIndex(soundOn == 1 ? 1 : 0);
    auto menu = Menu::create(toggle);
    const Size win = Director::getInstance()->getWinSize();
    if (topRowCrowded()) {
        // Left of the recommendation button in the second row.
        menu->setPosition(secondRowRight() - kRecommendItemSize - kTopRowGap -
                              toggle->getContentSize().width / 2,
                          visibleTop() - kSecondRowDrop - kRecommendItemSize / 2);
    } else {
        menu->setPosition(win.width - 2 * step() - 90 - visibleOrigin.x, win.height - visibleOrigin.y - 60);
    }
    addChild(menu, tag::SoundButton, tag::SoundButton);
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
    const Size win = Director::getInstance()->getWinSize();
    item->setPosition(win.width * 0.99f - visibleOrigin.x, visibleBottom() + step() + 10);
    auto menu = Menu::create(item);
    menu->setPosition(0, 0);
    addChild(menu, tag::BookButton, tag::BookButton);
}
