#pragma once
#include <array>
#include <functional>
#include <string>

#include "stage/events/Acceleration.h"
#include "stage/events/Touch.h"
#include "stage/scene/Action.h"
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"
#include "stage/scene/Sprite.h"
#include "stage/text/Label.h"

class DataManager;
class Food;
class Food2;
class Rabbit;

/// The meadow: the rabbit, the cabbages and carrots on the play layer, the heads-up display, the
/// tutorial and evolution windows, the review and share prompts, the recommendation button, the ad
/// window, and the scene's timers, taps, shakes and back key.
class Game : public stage::Layer {
public:
    /// A scene whose only child is a new Game layer.
    static stage::RefPtr<stage::Scene> createScene();
    /// A set-up Game layer, or null when set-up fails.
    static stage::RefPtr<Game> create();

    bool init() override;
    void onEnter() override;
    void onExit() override;
    /// The icon ads belong to the meadow: they go the moment it starts to leave.
    void onExitTransitionDidStart() override;
    void update(float dt) override;

    bool onTouchBegan(stage::Touch* touch);
    void onTouchMoved(stage::Touch* touch);
    void onTouchEnded(stage::Touch* touch);
    void onAcceleration(const stage::Acceleration& reading);
    void onKeyReleased(int keyCode);

    /// Creates the rabbit and the food the progress holds.
    void load();
    void loadFood();
    void loadFood2();

    void ntLevelUp(stage::Ref* sender);
    void ntScreenFlash(stage::Ref* sender);
    void ntTouchEnabled(stage::Ref* sender);
    void ntBookClose(stage::Ref* sender);

    /// Opens the collection book (tag 1018) over the dim overlay; nothing before the tutorial is over.
    void showBookLayer();

    /// Adds the touch blocker (tag 1023) unless there is one.
    void touchDisabled();
    /// Removes the touch blocker, if any.
    void touchEnabled();
    /// Adds the dim overlay (tag 1015), once for any number of windows open at a time: a window
    /// over a window dims the meadow once.
    void setOpacityAll();

    /// Grows the cabbages that are due into free slots.
    void spawnFood(float dt);
    /// Lets one carrot fall when a slot is free.
    void spawnFood2();
    /// Feeds the first food under `point` and pats the rabbit when it is hit; true on the rabbit.
    bool kill(stage::Vec2 point);
    void pat();
    /// Nothing left to tap: the ad window's turn (at most once per 600 s).
    void showAdd();
    bool checkAdd() const;

    void showBackground();
    void showExpBarFrame();
    void showLabel();
    void showRound();
    void showRecoveryTime();
    void showPatNum();
    void showFood2Label();
    void showSoundBtn();
    /// The book button (tag 1012), bottom right.
    void showBookBtn();
    void toggleSound();
    /// The meadow's music, once its file is there.
    void playMusicWhenArrived();

    void showEvoWindow();
    void showTutorialWindow();
    /// The cross-promotion window, once an entry is chosen and both its pictures are cached.
    void showYarbAd(float delay);

    /// Asks once for a store review (tag 1016); either answer sets the review flag.
    void showReviewWindow();
    /// Offers to refill the pats for a post on the social network (tag 1017).
    void showTweetWindow();
    /// Refills the pats, saves, and opens the share dialog with the picture of the current level.
    void tweet();
    /// The share dialog with this level's picture (once the book's files are there).
    void openShareDialog();
    /// The button at the top right (tag 1011) that opens the store page of our other apps.
    void showRecommendBtn();
    /// The window of centre icon ads (tag 1024); its close button ends the program when
    /// `quitOnClose`, which is how the back key leaves the game.
    void showAdWindow(bool quitOnClose);

    /// How far the heads-up display reaches into the safe area from its top and its bottom: `top` is
    /// the lowest y of the top rows (bar, labels, buttons), `bottom` the highest y of the bottom rows
    /// (pat and carrot labels, hands, recovery time, book button), in design points.
    struct HudBands {
        float top = 0;
        float bottom = 0;
    };
    HudBands hudBands() const;
    /// The part of the safe area between the two bands: where the meadow's food and rabbit can be
    /// seen and touched without a text or button of the display over them.
    stage::Rect meadowArea() const;
    /// Puts every element of the heads-up display where the safe area now has it.
    void placeHud();
    /// The screen shows another part of the canvas (posted by the director): the display, the
    /// top icon and the open window are laid out again.
    void visibleAreaChanged();
    /// Keeps the rabbit and the food to meadowArea(): where they walk to from now on, and where
    /// those standing still stand.
    void fitMeadow();

    Rabbit* getRabbit() const { return rabbit; }
    Food* foodInSlot(int i) const { return foods[static_cast<size_t>(i)]; }
    Food2* carrotInSlot(int i) const { return foods2[static_cast<size_t>(i)]; }
    stage::Layer* getPlayLayer() const { return playLayer; }
    int getSoundOn() const { return soundOn; }
    float getFormTimer() const { return formTimer; }

    static constexpr int kCabbageSlots = 8;
    static constexpr int kCarrotSlots = 30;

    Game() = default;

private:
    /// The buttons of the cross-promotion window.
    void downloadYarbAd(const std::string& storeLink);
    void closeYarbAd();
    /// touchEnabled(), except while a window at tag 1024 or 1025 is open.
    void liftBlockerUnlessWindowOpen();
    /// A window, a prompt or the book stands over the meadow: another window waits for it.
    bool windowOpen() const;
    /// A window that only its own buttons may close: the back key leaves it alone.
    bool answerPending() const;
    /// The review and share windows: a question with yes and no buttons, without blocker or dim.
    void showYesNoWindow(int windowTag, const std::string& question, std::function<void()> onYes,
                         std::function<void()> onNo);
    /// The ad window's close button.
    void closeAdWindow(bool quitOnClose);
    /// The OK button of the tutorial and evolution windows.
    void closeMessageWindow();
    /// Opens a message window of `height` with `text`, as the tutorial and evolution windows look.
    void showMessageWindow(const std::string& text, float height, stage::TextHAlign align, float textY,
                           float buttonY);
    /// The middle of the visible area.
    stage::Vec2 visibleCentre() const {
        return {visibleOrigin.x + visibleSize.width / 2, visibleOrigin.y + visibleSize.height / 2};
    }
    /// The pop-up of a window: from nothing, after a second the dim overlay and a 0.2 s growth to
    /// full size, then `afterwards` if given.
    void popUp(stage::Node* window, stage::RefPtr<stage::FiniteTimeAction> afterwards = nullptr);
    /// Closes the window at `windowTag` and the dim overlay under it, unless another window that is
    /// dimmed stays open.
    void removeWindow(int windowTag);
    /// Removes the dim overlay once no window that is dimmed is open.
    void removeDimUnlessWindowOpen();
    /// A full-window grey sprite, for the dim overlay and the screen flash.
    stage::RefPtr<stage::Sprite> fullWindowSprite() const;
    /// Sets `text` on the label with `tag`, creating it (white, black outline) the first time.
    stage::Label* hudLabel(int tag, const std::string& text, float size);
    /// Where the affection label ends on the right at its widest (four-digit values): the buttons of
    /// the top row keep clear of it on a narrow screen.
    float affectionLabelEnd() const;
    /// Whether the sound and recommendation buttons, at their places in the top row, would cover the
    /// affection bar or its label: on a narrow screen they move to a second row under the bar.
    bool topRowCrowded() const;
    /// The right end of that second row: left of the top icon ad's column.
    float secondRowRight() const;
    /// A size-24 label of the top left rows, `gap` points below the visible top.
    void topLabel(int tag, const std::string& text, float gap);
    /// Fits the open window, prompt or book into the safe area again.
    void layOutOpenWindow();
    /// Puts the ad window's centre icons where the fitted `window` has its picture.
    void placeCentreIcons(const stage::Node& window);
    /// Where the book fits: the safe area above the bottom rows that lie under it.
    stage::Rect bookArea() const;
    /// The edges of the visible area the rows of the heads-up display stand on and hang from: on a
    /// screen wider than the canvas's shape the canvas is cut at the top and the bottom.
    float visibleBottom() const { return visibleOrigin.y; }
    float visibleTop() const { return visibleOrigin.y + visibleSize.height; }
    /// The unit step of the bottom rows: the visible width ÷ 350 × 50.
    float step() const { return visibleSize.width / 350 * 50; }
    int formShown() const;

    Rabbit* rabbit = nullptr;
    int shownRecoveryMinutes = 0;
    stage::Size visibleSize;
    stage::Vec2 visibleOrigin;
    int soundOn = 1;
    float tutorialTimer = 0;
    std::array<Food*, kCabbageSlots> foods{};
    std::array<Food2*, kCarrotSlots> foods2{};
    float spawnTimer = 0;
    float formTimer = 0;
    DataManager* dataManager = nullptr;
    float shakeTimer = 0;
    stage::Layer* playLayer = nullptr;
    bool adWindowShown = false;
    float adWindowTimer = 0;
    /// The affection bar has had its first value (the set-up's).
    bool barValueShown = false;
    /// The round this meadow was built for; a level-up that finds another one has ended it.
    int roundAtSetUp = 1;
    /// The cross-promotion window is due but waits for the window in front of it to close.
    bool promotionWaiting = false;
};
