// One frame of 1,000 nodes each running a looping sequence of actions, against a plain loop that
// moves the same nodes by hand; also counts heap allocations in the steady state (should be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/scene/ActionManager.h"
#include "stage/scene/Director.h"
#include "stage/scene/Scene.h"
#include "stage/scene/Sprite.h"

#include "CountingAllocator.h"

namespace {

using namespace stage;
using Clock = std::chrono::steady_clock;

constexpr int kNodes = 1000;
constexpr float kDt = 1.0f / 60.0f;

struct Stage {
    RefPtr<Scene> scene;
    std::vector<Node*> nodes;
};

Stage buildStage(bool withActions) {
    Director::getInstance()->reset();
    Stage s;
    s.scene = Scene::create();
    Director::getInstance()->runWithScene(s.scene);
    for (int i = 0; i < kNodes; ++i) {
        RefPtr<Sprite> sprite = Sprite::create();
        sprite->setTextureRect({0, 0, 32, 32});
        sprite->setPosition(static_cast<float>(i % 40) * 19, static_cast<float>(i / 40) * 40);
        s.scene->addChild(sprite, i % 7);
        s.nodes.push_back(sprite.get());
        if (withActions) {
            // A food-like cycle: wait, hop across, fade a little, call back; staggered starts.
            sprite->runAction(RepeatForever::create(Sequence::create(
                DelayTime::create(0.1f + static_cast<float>(i % 10) * 0.05f), CallFunc::create([] {}),
                Spawn::create(MoveBy::create(1.0f, {60, 0}), JumpBy::create(1.0f, {0, 0}, 20, 3)),
                FadeTo::create(0.3f, 200), MoveBy::create(1.0f, {-60, 0}), FadeTo::create(0.3f, 255))));
        }
    }
    return s;
}

void BM_ActionFrame(benchmark::State& state) {
    Stage plain = buildStage(false);
    double baselineNs = 0;
    double actionNs = 0;
    long frames = 0;
    float x = 0;

    // The baseline keeps its own nodes; the actions run in the director's scene.
    std::vector<RefPtr<Node>> keep;
    std::vector<Node*> hand;
    for (int i = 0; i < kNodes; ++i) {
        RefPtr<Node> n = Node::create();
        hand.push_back(n.get());
        keep.push_back(n);
    }
    Stage acting = buildStage(true);
    ActionManager* actions = Director::getInstance()->getActionManager();
    for (int i = 0; i < 120; ++i) {
        actions->update(kDt);
    }

    long allocs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        x += 0.5f;
        for (Node* n : hand) {
            n->setPosition(n->getPositionX() + 0.5f, x);
        }
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        const long before = bench::allocations.load();
        actions->update(kDt);
        allocs += bench::allocations.load() - before;
        const auto t2 = Clock::now();
        baselineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        actionNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++frames;
    }
    state.counters["frame_us"] = actionNs / static_cast<double>(frames) / 1000.0;
    state.counters["baseline_us"] = baselineNs / static_cast<double>(frames) / 1000.0;
    state.counters["ratio"] = baselineNs > 0 ? actionNs / baselineNs : 0;
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocs) / static_cast<double>(std::max(frames, 1L));
    (void)plain;
}
BENCHMARK(BM_ActionFrame)->Unit(benchmark::kMicrosecond);

// The whole frame through the director (scheduler, actions, scene, no drawing).
void BM_DirectorFrame(benchmark::State& state) {
    Stage acting = buildStage(true);
    for (auto _ : state) {
        Director::getInstance()->mainLoop(kDt);
    }
}
BENCHMARK(BM_DirectorFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
