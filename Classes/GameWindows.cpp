/*
 * Opens, lays out and closes the windows over the meadow: messages, the review and share
 * questions, the ad window and the share dialog's launch. A window is a layer added to the Game
 * node under its tag, and its presence there is what marks it as open, for windowOpen() as for the
 * dimming. Windows are built in screen coordinates around the visible centre, fitted once their
 * contents are in, and fitted again by layOutOpenWindow() when the visible area changes. Message
 * and ad windows turn the meadow's touches off, and their closing paths must turn them on again.
 * The dim overlay is shared and goes with the last window that needs it.
 */
#include "Game.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Book.h"
#include "DataManager.h"
#include "Food.h"
#include "Food2.h"
#include "FormTexts.h"
#include "GameSound.h"
#include "GameStyle.h"
#include "GameTags.h"
#include "NativeCodeLauncher.h"
#include "Rabbit.h"
#include "ResourceGroups.h"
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
#include "stage/io/FileUtils.h"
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
using namespace gamestyle;

namespace {
// Messages belong to the even states 0 to 8; any other state gives null and shows nothing. Closing
// a message advances the state to an odd one, which waits for the player: eating a cabbage leads
// from 1 to 2, a pat from 3 to 4.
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
} // namespace

// --- windows -------------------------------------------------------------------------------------------

void Game::showMessageWindow(const std::string& text, float height, TextHAlign align, float textY,
                             float buttonY) {
    const Vec2 centre = visibleCentre();
    auto window = Layer::create();
    // As tall as its lines: a long message pushes the button, and the frame's bottom with it, down
    // rather than run into it.
    auto label = Label::createWithTTF(text, kFont, 24, {500, 0}, align, TextVAlign::Top);
    float drop = 0;
    if (label) {
        // The text hangs from textY, so its lower edge depends on how many lines it wraps to. On a
        // screen 960 high the tutorial's text starts at 576 and its button is centred at 384. With
        // a label 200 high and a button 64 high, the text ends at 376, and drop is 384 + 32 + 12 -
        // 376 = 52.
        const float textBottom = textY - label->getContentSize().height;
        float buttonHalf = 32;
        if (auto frame = SpriteFrameCache::getInstance().getSpriteFrameByName("ok.png")) {
            buttonHalf = frame->originalSize().height / 2;
        }
        drop = std::max(0.0f, buttonY + buttonHalf + kTextButtonGap - textBottom);
    }
    // The frame grows by drop and its centre sinks by half of that, so the upper edge stays where
    // it was and only the lower one moves down. Short texts give a drop of 0 and the plain layout.
    if (auto frame = windowFrame({550, height + drop}, {centre.x, centre.y - drop / 2})) {
        window->addChild(frame);
    }
    if (label) {
        label->setTextColor(kWindowText);
        label->setAnchorPoint({0.5f, 1.0f});
        label->setPosition(centre.x, textY);
        window->addChild(label);
    }
    addFrameButton(window.get(), "ok.png", {centre.x, buttonY - drop}, [this](Ref*) { closeMessageWindow(); });
    touchDisabled();
    // Fitting comes before the pop-up, which grows the window towards the size it was fitted to.
    fitWindow(*window);
    popUp(window.get());
    addChild(window, tag::MessageWindow, tag::MessageWindow);
}

// Runs the shared pop-up with this scene's dimming as its callback. The optional action lets a
// caller add a step after it, as showAdWindow() does for its icons.
void Game::popUp(Node* window, RefPtr<FiniteTimeAction> afterwards) {
    windowstyle::popUp(
        window, [this] { setOpacityAll(); }, std::move(afterwards));
}

void Game::removeWindow(int windowTag) {
    // The window has to go before the overlay is checked: while its tag can still be found, it
    // would itself keep the meadow dimmed.
    if (getChildByTag(windowTag)) {
        removeChildByTag(windowTag);
    }
    removeDimUnlessWindowOpen();
}

void Game::removeDimUnlessWindowOpen() {
    // The windows that dim the meadow (the review question does not).
    for (const int t : {tag::Book, tag::MessageWindow, tag::AdWindow, tag::ShareWindow}) {
        if (getChildByTag(t)) {
            return;
        }
    }
    if (getChildByTag(tag::DimOverlay)) {
        removeChildByTag(tag::DimOverlay);
    }
}

// Uses the message window, so its button also advances the tutorial: closed in state 5, it leads
// to 6, whose message explains the evolution.
void Game::showEvoWindow() {
    const std::string text = FormTexts::nameOfForm(dataManager->getLevel()) + "に進化した!";
    showMessageWindow(text, 250, TextHAlign::Center, 0.55f * visibleSize.height, 0.45f * visibleSize.height);
}

void Game::showTutorialWindow() {
    const int state = dataManager->getTutorialState();
    // With another window open nothing is shown and the state stays as it is, so a later call can
    // still bring the message.
    if (state >= kTutorialDone || windowOpen()) {
        return;
    }
    const char* message = tutorialMessage(state);
    if (!message) {
        return;
    }
    showMessageWindow(message, 350, TextHAlign::Left, 0.6f * visibleSize.height, 0.4f * visibleSize.height);
}

// Reads the transform the window has at this moment, so it must be called after fitWindow() and
// not during the pop-up, when the scale is still changing.
void Game::placeCentreIcons(const Node& window) {
    // The icons show over the window's picture: they go where it went, at its size.
    const AffineTransform t = window.nodeToParentTransform();
    NendIconModule::placeNADIconViews(window.getScale(), {t.tx, t.ty});
}

void Game::layOutOpenWindow() {
    // The ad window and the cross-promotion window share a tag; only the first has icons over it.
    const bool adWindowOpen = getChildByTag(tag::AdWindow) && NendIconModule::state().asValueMap().at("center")
                                                                 .asValueMap().at("shown").asBool();
    for (const int t : {tag::MessageWindow, tag::ReviewWindow, tag::ShareWindow, tag::AdWindow}) {
        Node* window = getChildByTag(t);
        if (!window) {
            continue;
        }
        if (window->getNumberOfRunningActions() > 0) {
            // Still popping up towards the size it was fitted to: fitted again once it is there.
            scheduleOnce([this](float) { layOutOpenWindow(); }, 0.1f, "layOutOpenWindow");
            continue;
        }
        // Only a window at rest gets here; one still popping up is left to the scheduled repeat,
        // which goes through all the windows again.
        fitWindow(*window);
        // The ad window's tag comes last in the list, so when it is at rest its position is the
        // one the icons end up with, even if another window was fitted before it.
        if (adWindowOpen) {
            placeCentreIcons(*window);
        }
    }
    if (auto* book = dynamic_cast<Book*>(getChildByTag(tag::Book))) {
        // The book rebuilds its layout first, and the result is then fitted into the area it may
        // cover.
        book->layOutAgain();
        book->fitInto(bookArea());
    }
}

void Game::closeMessageWindow() {
    GameSound::playEffect("btn.mp3");
    // Runs for each message window, not only for the tutorial's. The new state is saved at once,
    // so a message that has been closed does not return at the next start.
    dataManager->incTutorialState();
    dataManager->save();
    removeWindow(tag::MessageWindow);
    touchEnabled();
}

// --- prompts -------------------------------------------------------------------------------------------

namespace {
const char* const kReviewQuestion = " このアプリのレビューを書いてみませんか?";
const char* const kShareQuestion = " twitterでつぶやくと\nなでる回数が回復します";
const char* const kShareMessage =
    "うさぎ育成のためにちょっとお邪魔します！ゆるかわ？きもかわ？よくわからん！【無料育成ゲーム】 #";
} // namespace

// Builds a question with two buttons and leaves the rest to the caller: the handlers must remove
// the window themselves. It neither dims the meadow nor turns its touches off, unlike
// showMessageWindow().
void Game::showYesNoWindow(int windowTag, const std::string& question, std::function<void()> onYes,
                           std::function<void()> onNo) {
    const Vec2 centre = visibleCentre();
    auto window = Layer::create();
    if (auto frame = windowFrame({550, 350}, centre)) {
        window->addChild(frame);
    }
    if (auto label = Label::createWithTTF(question, kFont, 24, {}, TextHAlign::Center, TextVAlign::Top)) {
        label->setTextColor(kWindowText);
        label->setPosition(centre.x, 0.6f * visibleSize.height);
        window->addChild(label);
    }
    // The buttons stand 20 points either side of the centre line, on a common baseline.
    const auto answer = [](std::function<void()> handler) {
        // Wraps an answer so that both buttons click before their handler runs; the handler is
        // moved into the returned closure, which keeps it alive as long as the button.
        return [handler = std::move(handler)](Ref*) {
            GameSound::playEffect("btn.mp3");
            handler();
        };
    };
    if (auto yes = frameButton("yes.png", answer(std::move(onYes)))) {
        yes->setAnchorPoint({1.0f, 0.0f});
        auto menu = Menu::create(yes);
        menu->setPosition(centre.x - 20, 0.4f * visibleSize.height);
        window->addChild(menu);
    }
    if (auto no = frameButton("no.png", answer(std::move(onNo)))) {
        no->setAnchorPoint({0.0f, 0.0f});
        auto menu = Menu::create(no);
        menu->setPosition(centre.x + 20, 0.4f * visibleSize.height);
        window->addChild(menu);
    }
    // Done after the last child has been added, since a window is fitted by what it shows.
    fitWindow(*window);
    addChild(window, windowTag, windowTag);
}

// Either answer sets the review flag and saves it. This window has no dim overlay to clear, so it
// is removed directly and not through removeWindow().
void Game::showReviewWindow() {
    showYesNoWindow(
        tag::ReviewWindow, kReviewQuestion,
        [this] {
            dataManager->setTrueReviewFlg();
            dataManager->save();
            NativeCodeLauncher::showReview(usagi::settings::kPackageId);
            removeChildByTag(tag::ReviewWindow);
        },
        [this] {
            removeChildByTag(tag::ReviewWindow);
            dataManager->setTrueReviewFlg();
            dataManager->save();
        });
}

void Game::showTweetWindow() {
    showYesNoWindow(
        tag::ShareWindow, kShareQuestion,
        [this] {
            tweet();
            removeWindow(tag::ShareWindow);
        },
        [this] { removeWindow(tag::ShareWindow); });
    // Dimmed behind it as behind the other windows; the meadow still takes touches around it.
    if (getChildByTag(tag::ShareWindow) && !getChildByTag(tag::DimOverlay)) {
        // The question window does not go through popUp(), so the dimming is asked for here, and
        // only if no overlay is there yet; a second one under the same tag would outlast the
        // removal of the first.
        setOpacityAll();
    }
}

void Game::tweet() {
    // The pats come back whatever the player then does in the share dialog.
    dataManager->recoveryPatNum();
    dataManager->save();
    // The dialog may open later than the answer, once the resources have arrived. The window's
    // handler removes the window without waiting for it.
    resources::whenArrived(this, resources::kBook, [this] { openShareDialog(); });
}

void Game::openShareDialog() {
    // There is one picture for each level: level 3 looks for share/share_3.jpg.
    const std::string picture = "share/share_" + std::to_string(dataManager->getLevel()) + ".jpg";
    const std::string path = FileUtils::getInstance().fullPathForFilename(picture);
    Log::debug("filepath %s", path.c_str());
    // A missing picture is only logged; the dialog still opens with the message, and is given the
    // empty path.
    if (path.empty()) {
        Log::write("share: the picture %s is missing", picture.c_str());
    }
    NativeCodeLauncher::openTweetDialog(
        std::string(kShareMessage) + usagi::settings::kShareHashtag + " " + usagi::settings::kShareUrl, path);
}

void Game::showRecommendBtn() {
    auto normal = Sprite::createWithSpriteFrameName("osusume.png");
    auto pressed = Sprite::createWithSpriteFrameName("osusume.png");
    if (!normal || !pressed) {
        return;
    }
    // The pictures are scaled and not the item, so the button keeps its full size, which
    // placeHud() counts on when it sets the sound button beside it.
    normal->setScale(kRecommendScale);
    pressed->setScale(kRecommendScale);
    pressed->setColor(Color3B::gray());
    auto item =
        MenuItemSprite::create(normal, pressed, [](Ref*) { NativeCodeLauncher::showAppliPromotionWall(); });
    // Anchored at its top right corner, the point that placeHud() sets, so the button extends left
    // and down from there.
    item->setAnchorPoint({1.0f, 1.0f});
    auto menu = Menu::create(item);
    addChild(menu, tag::RecommendButton, tag::RecommendButton);
    placeHud();
}

// --- the ad window -------------------------------------------------------------------------------------

void Game::showAdWindow(bool quitOnClose) {
    // A level-up that is due goes first, and the ad window is not opened over it. quitOnClose is
    // true when the back key opened the window and false when showAdd() did.
    if (dataManager->levelUp()) {
        return;
    }
    const Vec2 centre = visibleCentre();
    auto window = Layer::create();
    if (auto picture = Sprite::create("adwindow.png")) {
        picture->setPosition(centre);
        window->addChild(picture);
    }
    addFrameButton(window.get(), "w_z_b.png", {centre.x - 100, centre.y - 50}, [this](Ref*) {
        // This button closes the window and returns to the meadow even when the back key opened
        // it; quitOnClose matters only to the close button. The icons are hidden first, since they
        // are separate from the window and would not go with it.
        NativeCodeLauncher::hideAdIcon();
        NativeCodeLauncher::showAppliPromotionWall();
        removeWindow(tag::AdWindow);
        touchEnabled();
    });
    addFrameButton(window.get(), "close.png", {centre.x + 240, visibleSize.height / 2 + 290},
                   [this, quitOnClose](Ref*) { closeAdWindow(quitOnClose); });
    touchDisabled();
    fitWindow(*window);
    // The order matters: the icons take the window's fitted place and scale before the pop-up
    // starts to change them, and they are shown only by the action that follows it.
    placeCentreIcons(*window);
    popUp(window.get(), CallFunc::create([] { NativeCodeLauncher::showAdIcon(); }));
    addChild(window, tag::AdWindow, tag::AdWindow);
}

void Game::closeAdWindow(bool quitOnClose) {
    NativeCodeLauncher::hideAdIcon();
    GameSound::playEffect("btn.mp3");
    if (quitOnClose) {
        // Leaving from the back key: the program ends here and the window goes with it.
        Log::debug("==end 4");
        Director::getInstance()->end();
    } else {
        // Also clears the dim overlay, unless another window still needs it.
        removeWindow(tag::AdWindow);
    }
    touchEnabled();
}
