// The cross-promotion window of the game scene: one of the maker's other apps, its two cached
// pictures alternating, a download button to its store page and a close button.
#include "DataManager.h"
#include "Game.h"
#include "GameSound.h"
#include "GameStyle.h"
#include "GameTags.h"
#include "NativeCodeLauncher.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/actions/Animation.h"
#include "stage/base/Log.h"
#include "stage/ui/Menu.h"
#include "stage/ui/Scale9Sprite.h"

using namespace stage;
using namespace gamestyle;

namespace {
// Seconds each picture stays before the other one takes its place.
constexpr float kPictureSeconds = 0.125f;

RefPtr<SpriteFrame> pictureFrame(const std::string& path) {
    RefPtr<Texture2D> texture = Sprite::loadImage(path);
    return texture ? SpriteFrame::createWithTexture(texture) : nullptr;
}
} // namespace

void Game::showYarbAd(float) {
    if (!dataManager->checkYarbAd()) {
        return;
    }
    const std::string path1 = dataManager->getYarbAdFilePath1();
    const std::string path2 = dataManager->getYarbAdFilePath2();
    const std::string storeLink = dataManager->getYarbAdUrl();
    const std::string name = dataManager->getYarbAdName();
    if (path1.empty() || path2.empty() || storeLink.empty()) {
        return;
    }
    // A cached file that no longer decodes shows nothing rather than an empty window.
    RefPtr<SpriteFrame> frame1 = pictureFrame(path1);
    RefPtr<SpriteFrame> frame2 = pictureFrame(path2);
    if (!frame1 || !frame2) {
        Log::write("promotion: a cached picture cannot be shown; no window");
        return;
    }
    NativeCodeLauncher::sendView("yarbadimp_" + name);
    NativeCodeLauncher::hideTopAdIcon();

    const Vec2 centre(visibleOrigin.x + visibleSize.width / 2, visibleOrigin.y + visibleSize.height / 2);
    auto window = Layer::create();
    if (auto frame = Scale9Sprite::create("frame.png", Rect(0, 0, 100, 100), Rect(30, 30, 30, 30))) {
        frame->setContentSize({550, 650});
        frame->setPosition(centre.x, centre.y + 50);
        window->addChild(frame);
    }
    auto picture = Sprite::create();
    picture->setPosition(centre.x, centre.y + 100);
    picture->runAction(
        RepeatForever::create(Animate::create(Animation::create({frame1, frame2}, kPictureSeconds))));
    window->addChild(picture);

    if (auto download = frameButton("dl.png", [this, storeLink](Ref*) { downloadYarbAd(storeLink); })) {
        auto menu = Menu::create(download);
        menu->setPosition(centre.x, centre.y - 195);
        window->addChild(menu);
    }
    if (auto close = frameButton("close.png", [this](Ref*) { closeYarbAd(); })) {
        auto menu = Menu::create(close);
        menu->setPosition(centre.x + 260, visibleSize.height / 2 + 360);
        window->addChild(menu);
    }
    addChild(window, tag::AdWindow, tag::AdWindow);
    window->setScale(0);
    window->runAction(Sequence::create(DelayTime::create(1.0f), CallFunc::create([this] { setOpacityAll(); }),
                                       ScaleTo::create(0.2f, 1.0f)));
    dataManager->resetYarbAd();
}

void Game::downloadYarbAd(const std::string& storeLink) {
    NativeCodeLauncher::showTopAdIcon();
    removeChildByTag(tag::AdWindow);
    removeChildByTag(tag::DimOverlay);
    touchEnabled();
    NativeCodeLauncher::openUrl(storeLink);
    // Read now, after the window moved the choice to the first entry: the report names that one.
    const std::string name = dataManager->getYarbAdName();
    if (!name.empty()) {
        NativeCodeLauncher::sendView("yarbadclick_" + name);
    }
}

void Game::closeYarbAd() {
    NativeCodeLauncher::showTopAdIcon();
    GameSound::playEffect("btn.mp3");
    touchEnabled();
    removeChildByTag(tag::AdWindow);
    removeChildByTag(tag::DimOverlay);
}
