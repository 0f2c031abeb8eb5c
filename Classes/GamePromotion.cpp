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
    if (windowOpen()) {
        // One window at a time: this one follows when the player has closed the one in front.
        promotionWaiting = true;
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

    const Vec2 centre = visibleCentre();
    auto window = Layer::create();
    if (auto frame = windowFrame({550, 650}, {centre.x, centre.y + 50})) {
        window->addChild(frame);
    }
    // The first picture from the start: the window is fitted to the screen by what it shows.
    auto picture = Sprite::createWithSpriteFrame(frame1);
    picture->setPosition(centre.x, centre.y + 100);
    picture->runAction(
        RepeatForever::create(Animate::create(Animation::create({frame1, frame2}, kPictureSeconds))));
    window->addChild(picture);

    addFrameButton(window.get(), "dl.png", {centre.x, centre.y - 195},
                   [this, storeLink](Ref*) { downloadYarbAd(storeLink); });
    addFrameButton(window.get(), "close.png", {centre.x + 260, visibleSize.height / 2 + 360},
                   [this](Ref*) { closeYarbAd(); });
    touchDisabled();
    addChild(window, tag::AdWindow, tag::AdWindow);
    fitWindow(*window);
    popUp(window.get());
    dataManager->resetYarbAd();
}

void Game::downloadYarbAd(const std::string& storeLink) {
    NativeCodeLauncher::showTopAdIcon();
    removeWindow(tag::AdWindow);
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
    removeWindow(tag::AdWindow);
}
