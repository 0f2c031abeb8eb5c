#include "Game.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Book.h"
#include "DataManager.h"
#include "Food.h"
#include "Food2.h"
#include "GameSound.h"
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
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/MenuItemToggle.h"
#include "stage/ui/ProgressTimer.h"
#include "stage/ui/Scale9Sprite.h"
#include "usagi/BuildSettings.h"

using namespace stage;

namespace {
const char* const kFont = "fonts/m_setofont.ttf";
const Color3B kHandOff{100, 100, 100};
const Color4B kWindowText{88, 61, 27, 255};
constexpr float kAdPeriod = 600;
constexpr int kTutorialDone = 9;

const char* const kPatsBackText = "撫でれるようになったので会いに行きませんか？";
const char* const kMissYouText = "うさぎが寂しがってるかもしれません！？";
constexpr int kMissYouDelay = 259200;

const char* tutorialMessage(int state) {
    switch (state) {
    case 0:
        return "うさぎのお手伝い、ありがとうございます！\nそれではうさぎの成長のために、捕食の手伝いをお願い"
               "します！"
               "\n\nまずはキャベツをタッチしてみてください！";
    case 2:
        return "キャベツを食べましたね！\nご飯を食べると親密度がUPします。現在の親密度は左上のバーで確認でき"
               "ますよ。"
               "\n\n今度はうさぎをタッチしてみましょう！";
    case 4:
        return "親密度が大きくUPしましたね！\nうさぎをタッチすると撫でることが出来、親密度も大幅UP！"
               "\n\n次は親密度をMAXにしてみましょう！";
    case 6:
        return "なんとうさぎが進化しました！これでうさぎは夢に一歩近づきましたね！\nさぁ、この姿のうちに親密"
               "度を上げて"
               "みましょう！\n\nうさぎの姿はランダムで開放された進化姿になるのでご注意ください！";
    case 8:
        return "親密度がさっきよりUPしました！\n進化後の姿だと親密度UPにボーナスが付くのです！どんどん進化さ"
               "せてうさぎの夢を"
               "叶えちゃいましょう！\n\nお得情報！\n…実はスマホを振ると…！？";
    default:
        return nullptr;
    }
}

RefPtr<MenuItemSprite> frameButton(const std::string& frame, MenuItem::Callback callback) {
    return MenuItemSprite::create(Sprite::createWithSpriteFrameName(frame),
                                  Sprite::createWithSpriteFrameName(frame), std::move(callback));
}
} // namespace

RefPtr<Scene> Game::createScene() {
    return sceneWithLayer<Game>();
}

RefPtr<Game> Game::create() {
    return createNode<Game>();
}

// --- set-up and life on the stage ------------------------------------------------------------------

bool Game::init() {
    if (!Layer::init()) {
        return false;
    }
    Director* director = Director::getInstance();
    visibleSize = director->getVisibleSize();
    visibleOrigin = director->getVisibleOrigin();
    const Size win = director->getWinSize();

    dataManager = DataManager::getInstance();
    dataManager->load();
    showBackground();

    auto play = Layer::create();
    playLayer = play.get();
    addChild(play, tag::PlayLayer, tag::PlayLayer);

    SpriteFrameCache::getInstance().addSpriteFramesWithFile("parts.plist", "parts.pvr.ccz");

    soundOn = UserDefault::getInstance().getIntegerForKey("keysound", 1);
    showSoundBtn();

    EventDispatcher* events = director->getEventDispatcher();
    auto touch = EventListenerTouchOneByOne::create();
    touch->setSwallowTouches(false);
    touch->onTouchBegan = [this](Touch* t) { return onTouchBegan(t); };
    touch->onTouchMoved = [this](Touch* t) { onTouchMoved(t); };
    touch->onTouchEnded = [this](Touch* t) { onTouchEnded(t); };
    events->addEventListenerWithSceneGraphPriority(touch, this);
    director->setAccelerometerEnabled(true);
    events->addEventListenerWithSceneGraphPriority(
        EventListenerAcceleration::create([this](const Acceleration& a) { onAcceleration(a); }), this);

    auto* notes = NotificationCenter::getInstance();
    notes->addObserver(this, "levelup", [this](Ref* s) { ntLevelUp(s); });
    notes->addObserver(this, "screenflash", [this](Ref* s) { ntScreenFlash(s); });
    notes->addObserver(this, "touchenabled", [this](Ref* s) { ntTouchEnabled(s); });
    notes->addObserver(this, "bookclose", [this](Ref* s) { ntBookClose(s); });

    load();

    spawnTimer = 0;
    formTimer = 0;
    scheduleUpdate();

    showExpBarFrame();
    showLabel();
    showRound();
    showRecoveryTime();

    auto keys = EventListenerKeyboard::create();
    keys->onKeyReleased = [this](int code) { onKeyReleased(code); };
    events->addEventListenerWithSceneGraphPriority(keys, this);

    dataManager->incNumStart();
    dataManager->save();

    const float w = win.width, h = win.height;
    NendIconModule::createNADIconLoader(usagi::settings::kCenterIconApiKey,
                                        usagi::settings::kCenterIconSpotId);
    NendIconModule::createNADIconView({w / 2 - 70, h / 2 + 100});
    NendIconModule::createNADIconView({w / 2 - 250, h / 2 + 100});
    NendIconModule::createNADIconView({w / 2 + 110, h / 2 + 100});
    NendIconModule::load();
    NendIconModule::hideNADIconView();
    NativeCodeLauncher::initTopAdIcon();
    NativeCodeLauncher::showTopAdIcon();
    return true;
}

void Game::onEnter() {
    Layer::onEnter();
    Log::write("onenter");
    NativeCodeLauncher::sendView("main");
}

void Game::onExit() {
    Log::write("onexit");
    Layer::onExit();
    NotificationCenter::getInstance()->removeAllObservers(this);
}

void Game::load() {
    auto r = Rabbit::create();
    if (!r) {
        Log::write("game: the rabbit's pictures are missing");
        return;
    }
    rabbit = r.get();
    rabbit->changeAppearance(
        static_cast<int>(Random::next() % static_cast<unsigned>(dataManager->getLevel())) + 1);
    playLayer->addChild(r, tag::Rabbit, tag::Rabbit);
    loadFood();
    loadFood2();
    showFood2Label();
}

void Game::loadFood() {
    int n = std::min(dataManager->getCurrentNum(), kCabbageSlots);
    const int t = dataManager->getTutorialState();
    if (t <= 1) {
        n = 1;
    } else if (t == 3) {
        n = 0;
    }
    for (int i = 0; i < n; ++i) {
        auto food = Food::create();
        if (!food) {
            return;
        }
        foods[static_cast<size_t>(i)] = food.get();
        food->randomMove();
        playLayer->addChild(food, tag::Food, tag::Food);
    }
}

void Game::loadFood2() {
    const int n = std::min(dataManager->getFood2CurrentNum(), kCarrotSlots);
    for (int i = 0; i < n; ++i) {
        auto carrot = Food2::create();
        if (!carrot) {
            return;
        }
        foods2[static_cast<size_t>(i)] = carrot.get();
        carrot->randomMove(); // a stored carrot is already on the ground
        playLayer->addChild(carrot, tag::Food, tag::Food);
    }
}

// --- notifications -----------------------------------------------------------------------------------

void Game::ntLevelUp(Ref*) {
    if (auto* bar = dynamic_cast<ProgressTimer*>(getChildByTag(tag::AffectionBar))) {
        bar->stopAllActions();
        bar->setPercentage(0);
    }
    formTimer = 0;
    dataManager->resetLevelUp();
    showLabel();
    showRound();
    if (dataManager->getLevel() == 1) {
        showBackground();
    }
    touchEnabled();
    if (dataManager->getTutorialState() == 5) {
        dataManager->incTutorialState();
        dataManager->save();
    }
    if (dataManager->getTutorialState() >= kTutorialDone && dataManager->getRound() < 2) {
        showEvoWindow();
    }
}

void Game::ntScreenFlash(Ref*) {
    auto flash = fullWindowSprite();
    flash->setBlendFunc(BlendFunc::multiply());
    addChild(flash, tag::ScreenFlash, tag::ScreenFlash);
    flash->runAction(Sequence::create(Blink::create(2.7f, 10), RemoveSelf::create()));
}

void Game::ntTouchEnabled(Ref*) {
    touchEnabled();
}

void Game::ntBookClose(Ref*) {
    Node* book = getChildByTag(tag::Book);
    if (!book) {
        return;
    }
    book->runAction(Sequence::create(MoveBy::create(0.3f, {0, -1000}), CallFunc::create([this] {
                                         removeChildByTag(tag::Book);
                                         removeChildByTag(tag::DimOverlay);
                                     })));
    NativeCodeLauncher::showTopAdIcon();
}

RefPtr<Sprite> Game::fullWindowSprite() const {
    const Size win = Director::getInstance()->getWinSize();
    auto sprite = Sprite::create();
    sprite->setTextureRect(Rect(0, 0, win.width, win.height));
    sprite->setColor(Color3B::gray());
    sprite->setPosition(win.width / 2, win.height / 2);
    return sprite;
}

void Game::touchDisabled() {
    if (getChildByTag(tag::TouchBlocker)) {
        return;
    }
    auto blocker = Layer::create();
    auto listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [](Touch*) { return true; };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener,
                                                                                          blocker.get());
    addChild(blocker, tag::TouchBlocker, tag::TouchBlocker);
}

void Game::touchEnabled() {
    if (getChildByTag(tag::TouchBlocker)) {
        removeChildByTag(tag::TouchBlocker);
    }
}

void Game::setOpacityAll() {
    auto dim = fullWindowSprite();
    dim->setOpacity(192);
    addChild(dim, tag::DimOverlay, tag::DimOverlay);
}

// --- the frame -----------------------------------------------------------------------------------------

int Game::formShown() const {
    return rabbit ? rabbit->getCurrentView() : 1;
}

void Game::update(float dt) {
    adWindowTimer += dt;
    if (adWindowTimer > kAdPeriod) {
        adWindowTimer = 0;
        adWindowShown = false;
    }
    shakeTimer += dt;
    if (rabbit && dataManager->levelUp() && rabbit->getState() != LevelUp) {
        touchDisabled();
        showLabel();
        if (rabbit->levelUp()) {
            formTimer = 0;
        }
    }
    if (dataManager->getTutorialState() != 7) {
        formTimer += dt;
    }
    const int level = dataManager->getLevel();
    if (rabbit && formTimer > 10 && level >= 2) {
        std::vector<int> forms;
        for (int f = 1; f <= std::min(level, Rabbit::kForms); ++f) {
            if (f != rabbit->getCurrentView()) {
                forms.push_back(f);
            }
        }
        Random::shuffle(forms);
        if (!forms.empty() && rabbit->changeAppearanceScale(forms.front())) {
            formTimer = 0;
        }
    }
    if (rabbit) {
        rabbit->randomMove();
    }
    spawnTimer += dt;
    const auto r = dataManager->recoveryTime();
    if (static_cast<int>(r / 60) != shownRecoveryMinutes || (r < 60 && getChildByTag(tag::RecoveryLabel))) {
        shownRecoveryMinutes = static_cast<int>(r / 60);
        showRecoveryTime();
    }
    if (spawnTimer > 2) {
        spawnFood(dt);
        spawnTimer = 0;
    }
    for (Food2* carrot : foods2) {
        if (carrot) {
            carrot->randomMove();
        }
    }
    tutorialTimer += dt;
    if (tutorialTimer > 0.5f) {
        tutorialTimer = 0;
        showTutorialWindow();
    }
}

void Game::spawnFood(float) {
    std::vector<int> free;
    for (int i = 0; i < kCabbageSlots; ++i) {
        if (Food* food = foods[static_cast<size_t>(i)]) {
            food->randomMove();
        } else {
            free.push_back(i);
        }
    }
    int n = dataManager->spawnNum();
    if (dataManager->getTutorialState() <= 3) {
        n = 0;
    }
    for (size_t k = 0; static_cast<int>(k) < n && k < free.size(); ++k) {
        auto food = Food::create();
        if (!food) {
            return;
        }
        foods[static_cast<size_t>(free[k])] = food.get();
        food->randomMove();
        dataManager->addCurrentNum();
        playLayer->addChild(food, tag::Food, tag::Food);
        dataManager->setLastSpawnTime(dataManager->getLastSpawnTime() + DataManager::kSpawnSeconds);
        dataManager->save();
    }
}

void Game::spawnFood2() {
    const int t = dataManager->getTutorialState();
    if (t <= 1 || t == 3) {
        return;
    }
    const auto slot = std::find(foods2.begin(), foods2.end(), nullptr);
    if (slot != foods2.end()) {
        if (auto carrot = Food2::create()) {
            *slot = carrot.get();
            carrot->fall();
            dataManager->addFood2CurrentNum();
            playLayer->addChild(carrot, tag::Food, tag::Food);
            dataManager->save();
        }
    }
    showFood2Label();
}

// --- input ---------------------------------------------------------------------------------------------

bool Game::onTouchBegan(Touch*) {
    return true;
}

void Game::onTouchMoved(Touch*) {}

void Game::onTouchEnded(Touch* touch) {
    formTimer = 0;
    kill(touch->getLocation());
    dataManager->save();
    showLabel();
}

bool Game::kill(Vec2 point) {
    const int v = formShown();
    for (int i = 0; i < kCarrotSlots; ++i) {
        Food* cabbage = i < kCabbageSlots ? foods[static_cast<size_t>(i)] : nullptr;
        if (cabbage && cabbage->getBoundingBox().containsPoint(point)) {
            touchDisabled();
            if (rabbit) {
                rabbit->moveTo(cabbage->getPosition());
            }
            cabbage->kill();
            dataManager->addExp(2 * v + 10);
            dataManager->decCurrentNum();
            const auto now = Clock::now();
            dataManager->setLastSpawnTime(now);
            if (dataManager->getTutorialState() == 1) {
                dataManager->incTutorialState();
                // Once spawning is allowed, ten minutes' worth of cabbages arrive at once.
                dataManager->setLastSpawnTime(now - 600);
            }
            foods[static_cast<size_t>(i)] = nullptr;
            showAdd();
            break;
        }
        Food2* carrot = foods2[static_cast<size_t>(i)];
        if (carrot && carrot->getBoundingBox().containsPoint(point)) {
            touchDisabled();
            if (rabbit) {
                rabbit->moveTo(carrot->getPosition());
            }
            carrot->kill();
            dataManager->addExp(v);
            dataManager->decFood2CurrentNum();
            foods2[static_cast<size_t>(i)] = nullptr;
            showFood2Label();
            showAdd();
            break;
        }
    }
    if (rabbit && rabbit->getBoundingBox().containsPoint(point)) {
        pat();
        return true;
    }
    return false;
}

void Game::pat() {
    const int t = dataManager->getTutorialState();
    if (t <= 1) {
        return;
    }
    if (t == 3) {
        dataManager->incTutorialState();
        dataManager->save();
    }
    if (dataManager->getPatNum() > 0) {
        rabbit->animPat();
        dataManager->decPatNum();
        dataManager->addExp(20 * formShown() + 20);
        dataManager->save();
        NativeCodeLauncher::cancelLocalNotification(1);
        NativeCodeLauncher::setLocalNotification(kPatsBackText, static_cast<int>(dataManager->recoveryTime()),
                                                 1);
        NativeCodeLauncher::cancelLocalNotification(2);
        NativeCodeLauncher::setLocalNotification(kMissYouText, kMissYouDelay, 2);
    } else {
        showAdd();
    }
}

bool Game::checkAdd() const {
    return dataManager->getCurrentNum() <= 0 && dataManager->getFood2CurrentNum() <= 0 &&
           dataManager->getPatNum() <= 0 && !adWindowShown;
}

void Game::showAdd() {
    if (checkAdd()) {
        adWindowShown = true;
    }
}

void Game::onAcceleration(const Acceleration& a) {
    if (shakeTimer < 0.1f) {
        return;
    }
    shakeTimer = 0;
    if (a.x > 1.0 || a.y > 1.0) {
        spawnFood2();
    }
}

void Game::onKeyReleased(int keyCode) {
    Log::write("end ========== 0");
    if (keyCode != EventListenerKeyboard::kKeyBack) {
        return;
    }
    if (getChildByTag(tag::Book)) {
        Log::write("end ========== 1");
        removeChildByTag(tag::Book);
        if (getChildByTag(tag::DimOverlay)) {
            removeChildByTag(tag::DimOverlay);
        }
    } else if (getChildByTag(tag::AdWindow)) {
        Log::write("end ========== 2");
        Director::getInstance()->end();
    } else {
        Log::write("end ========== 3");
    }
}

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
    const Vec2 corner(visibleOrigin.x + 10, visibleSize.height - 32);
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
    label->enableOutline({0, 0, 0, 255}, 5);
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
        label->setPosition(visibleOrigin.x + 10, visibleSize.height - label->getContentSize().height - gap);
    }
}

void Game::showLabel() {
    char current[32];
    std::snprintf(current, sizeof current, "%4s", std::to_string(dataManager->getCurrentExp()).c_str());
    const std::string text =
        std::string("親密度 ") + current + "／" + std::to_string(dataManager->getNextExp());
    topLabel(tag::AffectionLabel, text, 10);
    auto* bar = dynamic_cast<ProgressTimer*>(getChildByTag(tag::AffectionBar));
    if (!bar) {
        return;
    }
    const float from = bar->getPercentage();
    const float to = dataManager->getExpPer();
    if (from != to) {
        if (dataManager->getTutorialState() == 7) {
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
    hudLabel(tag::RecoveryLabel, text, 20, {visibleOrigin.x + 10, step() + 90});
}

void Game::showPatNum() {
    if (!getChildByTag(tag::PatLabel)) {
        hudLabel(tag::PatLabel, "撫でれる回数 :  ", 24, {visibleOrigin.x + 10, step() + 50});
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
        hand->setPosition(visibleOrigin.x + 200 + 40.0f * static_cast<float>(i), step() + 70);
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
                 {visibleOrigin.x + 10, step() + 10});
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
        AudioEngine::playBackgroundMusic("bgm.mp3", true);
    }
    toggle->setSelectedIndex(soundOn == 1 ? 1 : 0);
    auto menu = Menu::create(toggle);
    const Size win = Director::getInstance()->getWinSize();
    menu->setPosition(win.width - 2 * step() - 90 - visibleOrigin.x, win.height - 60);
    addChild(menu, tag::SoundButton, tag::SoundButton);
}

void Game::toggleSound() {
    Log::write("sound=========");
    auto& settings = UserDefault::getInstance();
    soundOn = settings.getIntegerForKey("keysound", 1);
    if (soundOn != 0) {
        AudioEngine::stopBackgroundMusic(false);
        soundOn = 0;
        settings.setIntegerForKey("keysound", 0);
    } else {
        soundOn = 1;
        AudioEngine::playBackgroundMusic("bgm.mp3", true);
        settings.setIntegerForKey("keysound", 1);
    }
    settings.flush();
}

// --- windows -------------------------------------------------------------------------------------------

void Game::showMessageWindow(const std::string& text, float height, TextHAlign align, float textY,
                             float buttonY) {
    const Vec2 centre(visibleOrigin.x + visibleSize.width / 2, visibleOrigin.y + visibleSize.height / 2);
    auto window = Layer::create();
    if (auto frame = Scale9Sprite::create("frame.png", Rect(0, 0, 100, 100), Rect(30, 30, 30, 30))) {
        frame->setContentSize({550, height});
        frame->setPosition(centre);
        window->addChild(frame);
    }
    if (auto label = Label::createWithTTF(text, kFont, 24, {500, 200}, align, TextVAlign::Top)) {
        label->setTextColor(kWindowText);
        label->setAnchorPoint({0.5f, 1.0f});
        label->setPosition(centre.x, textY);
        window->addChild(label);
    }
    if (auto ok = frameButton("ok.png", [this](Ref*) { closeMessageWindow(); })) {
        auto menu = Menu::create(ok);
        menu->setPosition(centre.x, buttonY);
        window->addChild(menu);
    }
    touchDisabled();
    window->setScale(0);
    window->runAction(Sequence::create(DelayTime::create(1.0f), CallFunc::create([this] { setOpacityAll(); }),
                                       ScaleTo::create(0.2f, 1.0f)));
    addChild(window, tag::MessageWindow, tag::MessageWindow);
}

void Game::showEvoWindow() {
    const std::string text = Book::nameOfForm(dataManager->getLevel()) + "に進化した!";
    showMessageWindow(text, 250, TextHAlign::Center, 0.55f * visibleSize.height, 0.45f * visibleSize.height);
}

void Game::showTutorialWindow() {
    const int state = dataManager->getTutorialState();
    if (state >= kTutorialDone || getChildByTag(tag::MessageWindow)) {
        return;
    }
    const char* message = tutorialMessage(state);
    if (!message) {
        return;
    }
    showMessageWindow(message, 350, TextHAlign::Left, 0.6f * visibleSize.height, 0.4f * visibleSize.height);
}

void Game::closeMessageWindow() {
    GameSound::playEffect("btn.mp3");
    dataManager->incTutorialState();
    dataManager->save();
    if (getChildByTag(tag::MessageWindow)) {
        removeChildByTag(tag::MessageWindow);
    }
    if (getChildByTag(tag::DimOverlay)) {
        removeChildByTag(tag::DimOverlay);
    }
    touchEnabled();
}
