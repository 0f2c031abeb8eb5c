#pragma once
#include <functional>

#include <optional>
#include <string>

#include "AppShell.h"
#include "DumpBoxes.h"
#include "Food.h"
#include "Food2.h"
#include "Game.h"
#include "GameDump.h"
#include "GameFixture.h"
#include "GameTags.h"
#include "Rabbit.h"
#include "Splash.h"
#include "kits/GrowthPush.h"
#include "kits/NendIconModule.h"
#include "kits/PlaceholderIconAds.h"
#include "services/RecordingServices.h"
#include "stage/io/Plist.h"
#include "stage/text/Label.h"
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemToggle.h"

/// The game started the way the program starts it (AppShell's start-up, headless), with recording
/// native services, and helpers to look at and touch the meadow.
class MeadowFixture : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        NendIconModule::reset();
        growthpush::GrowthPush::reset();
        services_ = &usagi::Services::emplace<usagi::RecordingServices>();
        GameDump::install();
    }
    void TearDown() override {
        AppShell::destroy();
        GameFixture::TearDown();
        usagi::Services::install(nullptr);
        NendIconModule::reset();
        growthpush::GrowthPush::reset();
    }

    /// Writes a save file as an earlier session would have left it.
    void writeSave(const stage::ValueMap& entries) {
        ASSERT_TRUE(stage::Plist::writeFile(stage::Value(entries), data_.path() + "/data.plist"));
    }
    /// Starts the program with `first` as its first scene (the splash when empty).
    void start(std::function<stage::RefPtr<stage::Scene>()> first) {
        if (!first) {
            first = [] { return Splash::createScene(); };
        }
        AppShell::setFirstSceneFactory(std::move(first));
        ASSERT_TRUE(stage::Headless::launch(*AppShell::nativeStart(), {screen_, kEpoch}));
        stage::Headless::frames(1);
    }
    /// Starts straight on the meadow.
    void startOnMeadow() {
        start([] { return Game::createScene(); });
    }
    /// Starts on the meadow after the tutorial with `save` laid over a meadow that has nothing to
    /// eat and nothing growing, so every tap on the rabbit is a pat and only the windows under test
    /// open.
    void startOnEmptyMeadow(stage::ValueMap save) {
        save.emplace("numstart", stage::Value(4));
        save.emplace("tutorialstate", stage::Value(9));
        save.emplace("currentnum", stage::Value(0));
        save.emplace("lastspawntime", stage::Value(static_cast<long long>(kEpoch + 100000)));
        save.emplace("lastpattime", stage::Value(static_cast<long long>(kEpoch)));
        writeSave(save);
        startOnMeadow();
    }
    /// A process restart: memory forgets, the files stay.
    void restart() {
        AppShell::destroy();
        stage::Headless::reset();
        DataManager::resetInstance();
        stage::UserDefault::getInstance().reload();
        audio().clear();
        stage::Headless::setUp({{768, 1024}, -1});
    }

    Game* game() const {
        stage::Scene* scene = stage::Director::getInstance()->getStageScene();
        if (!scene || scene->getChildren().empty()) {
            return nullptr;
        }
        return dynamic_cast<Game*>(scene->getChildren().front().get());
    }
    DataManager& data() const { return *DataManager::getInstance(); }

    /// Text of the label with `tagValue` on the meadow, "" when there is none.
    std::string labelText(int tagValue) const {
        auto* label = dynamic_cast<stage::Label*>(game()->getChildByTag(tagValue));
        return label ? label->getString() : std::string();
    }
    /// The message of the open tutorial or evolution window, "" when none is open.
    std::string windowText() const {
        stage::Node* window = game()->getChildByTag(tag::MessageWindow);
        if (!window) {
            return {};
        }
        for (const auto& child : window->getChildren()) {
            if (auto* label = dynamic_cast<stage::Label*>(child.get())) {
                return label->getString();
            }
        }
        return {};
    }
    /// Where the node showing `frame` (a button's picture) takes a touch: the middle of its box on
    /// the screen, as the dump gives it, for the first such node that a touch there reaches.
    static std::optional<stage::Vec2> touchPoint(const std::string& frame) {
        const nlohmann::json node = boxes::find(stage::Headless::dump()["tree"], boxes::touchableFrame(frame));
        if (node.is_null()) {
            return std::nullopt;
        }
        return boxes::middle(node);
    }
    /// Taps the node showing `frame` where the dump says it is; a failure when none can be touched.
    void tapShown(const std::string& frame) {
        const std::optional<stage::Vec2> p = touchPoint(frame);
        if (!p) {
            ADD_FAILURE() << "nothing showing " << frame << " can be touched";
            return;
        }
        tapAt(*p);
    }
    /// Taps the OK button of the message window once it has popped up.
    void tapOk() {
        stage::Headless::wait(1.3);
        tapShown("ok.png");
        stage::Headless::frames(1);
    }
    int cabbagesShown() const {
        int n = 0;
        for (int i = 0; i < Game::kCabbageSlots; ++i) {
            n += game()->foodInSlot(i) != nullptr;
        }
        return n;
    }
    int carrotsShown() const {
        int n = 0;
        for (int i = 0; i < Game::kCarrotSlots; ++i) {
            n += game()->carrotInSlot(i) != nullptr;
        }
        return n;
    }
    /// A point inside `node`'s picture on the screen, a little above its feet.
    static stage::Vec2 inside(const stage::Node* node) {
        const stage::Rect box = boxes::box(node);
        return {box.origin.x + box.size.width / 2, box.origin.y + box.size.height * 0.35f};
    }
    void tapAt(stage::Vec2 p) { stage::Headless::tap(p.x, p.y); }
    /// Feeds the first cabbage on the meadow and waits for the meal to end.
    void feedCabbage() {
        for (int i = 0; i < Game::kCabbageSlots; ++i) {
            if (Food* f = game()->foodInSlot(i)) {
                const stage::Vec2 p = inside(f);
                // Keep the rabbit off the tapped spot, or the same tap would also pat it.
                Rabbit* r = game()->getRabbit();
                if (r->getBoundingBox().containsPoint(p) && r->getState() != LevelUp) {
                    r->animStay();
                    r->setPosition(p.x > 384 ? 120 : 650, p.y > 430 ? 256 : 608);
                }
                tapAt(p);
                stage::Headless::wait(1.2);
                return;
            }
        }
        ADD_FAILURE() << "no cabbage to feed";
    }

    /// Installs the desktop's placeholder icon ads (drawn over the scene) and answers them.
    usagi::PlaceholderIconAds* usePlaceholderIcons() {
        auto icons = std::make_unique<usagi::PlaceholderIconAds>();
        usagi::PlaceholderIconAds* shown = icons.get();
        NendIconModule::setBackend(std::move(icons));
        return shown;
    }

    usagi::RecordingServices* services_ = nullptr;
    /// The screen in pixels that start() runs the game on.
    stage::Size screen_{768, 1024};
};
