/*
 * Points the process-wide engine singletons at a per-test directory, fixed time and fixed seed
 * before a test, then puts the search paths and system clock back after it. A derived fixture that
 * overrides SetUp or TearDown has to call the versions here as well. Tests then build on the
 * lazily created layer, and read results back through the recorded effects, the director's frame
 * counter or a log of notifications stamped with that same counter.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataManager.h"
#include "TempDir.h"
#include "stage/audio/AudioEngine.h"
#include "stage/audio/RecordingAudioBackend.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/base/Random.h"
#include "stage/events/NotificationCenter.h"
#include "stage/headless/Headless.h"
#include "stage/io/FileUtils.h"
#include "stage/io/TextureArchive.h"
#include "stage/io/UserDefault.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"
#include "stage/scene/Director.h"
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"
#include "stage/scene/Sprite.h"
#include "usagi/BuildSettings.h"

/// The game's world, headless: the real packed sheets and resources, the build's texture key, a
/// recording audio back end, a seeded random source, a fixed wall clock and a fresh writable
/// directory with a new DataManager.
class GameFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kEpoch = 1'900'000'000;

    void SetUp() override {
        auto& fu = stage::FileUtils::getInstance();
        // FileUtils outlives the test, so the old paths are kept for TearDown to restore.
        savedSearchPaths_ = fu.getSearchPaths();
        fu.setSearchPaths({std::string(USAGI_BUILD_DIR) + "/Resources", USAGI_RESOURCES_DIR});
        fu.setWritablePath(data_.path());
        stage::UserDefault::getInstance().reload();
        for (int i = 0; i < 4; ++i) {
            stage::TextureArchive::setKeyPart(i, usagi::settings::kTextureKey[i]);
        }
        // A new back end for each test keeps effects of an earlier test out of effectsPlayed().
        stage::AudioEngine::setBackend(std::make_unique<stage::RecordingAudioBackend>());
        stage::Random::seed(20261223);
        stage::Headless::reset();
        stage::Headless::setUp({{768, 1024}, kEpoch});
        stage::Log::clear();
        DataManager::resetInstance();
    }

    void TearDown() override {
        stage::Headless::reset();
        stage::NotificationCenter::getInstance()->clear();
        DataManager::resetInstance();
        stage::UserDefault::getInstance().reload();
        stage::FileUtils::getInstance().setSearchPaths(savedSearchPaths_);
        stage::Clock::useSystem();
    }

    /// A running scene with one layer to put things on.
    stage::Layer* stageLayer() {
        // Built on first use, so a test that runs its own scene pays nothing; later calls return
        // the same layer.
        if (!layer_) {
            auto scene = stage::Scene::create();
            auto layer = stage::Layer::create();
            scene->addChild(layer);
            // A plain pointer that owns nothing: once the local references go, the layer lives
            // only as long as the scene that holds it.
            layer_ = layer.get();
            stage::Director::getInstance()->runWithScene(scene);
            stage::Headless::frames(1);
        }
        return layer_;
    }

    static stage::RecordingAudioBackend& audio() { return *stage::RecordingAudioBackend::installed(); }
    /// Effects played so far, by file name.
    static std::vector<std::string> effectsPlayed() {
        std::vector<std::string> out;
        for (const auto& e : audio().effects()) {
            out.push_back(e.file);
        }
        return out;
    }
    static std::uint64_t frame() { return stage::Director::getInstance()->getTotalFrames(); }

    TempDir data_;
    stage::Layer* layer_ = nullptr;
    std::vector<std::string> savedSearchPaths_;
};

/// Records the frames at which broadcast notifications arrive.
class NotificationLog {
public:
    explicit NotificationLog(std::vector<std::string> names) {
        for (const auto& n : names) {
            // The callback captures `this`, so a log must stay where it was built and not be
            // copied. The name is captured by value because `names` dies with the constructor.
            stage::NotificationCenter::getInstance()->addObserver(&owner_, n, [this, n](stage::Ref*) {
                seen.push_back({n, stage::Director::getInstance()->getTotalFrames()});
            });
        }
    }
    ~NotificationLog() { stage::NotificationCenter::getInstance()->removeAllObservers(&owner_); }
    int count(const std::string& name) const {
        int c = 0;
        for (const auto& s : seen) {
            // The comparison adds 1 or 0: with "a", "b", "a" in `seen`, count("a") is 2.
            c += s.first == name;
        }
        return c;
    }
    std::vector<std::pair<std::string, std::uint64_t>> seen;

private:
    struct Owner : stage::Ref {};
    // Its address identifies this log's observers, so the destructor removes these and leaves
    // those of other logs.
    Owner owner_;
};
