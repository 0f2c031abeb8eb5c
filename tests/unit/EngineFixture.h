// Shared set-up of the engine tests: a fresh director with a 768 × 1024 view for every test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/render/Renderer.h"
#include "stage/scene/Director.h"
#include "stage/scene/Scene.h"

namespace enginetest {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        stage::Headless::reset();
        stage::Headless::setUp({});
        stage::Log::clear();
    }
    void TearDown() override { stage::Headless::reset(); }

    /// A running scene.
    stage::RefPtr<stage::Scene> stageScene() {
        stage::RefPtr<stage::Scene> scene = stage::Scene::create();
        stage::Director::getInstance()->runWithScene(scene);
        return scene;
    }
    static void frames(int n) { stage::Headless::frames(n); }
    static std::uint64_t frame() { return stage::Director::getInstance()->getTotalFrames(); }
};

/// Keeps every quad drawn, for checks of what reaches the screen.
class RecordingRenderer : public stage::Renderer {
public:
    struct Draw {
        stage::Texture2D* texture;
        std::vector<stage::Vertex> vertices;
        stage::BlendFunc blend;
    };
    void beginFrame(stage::Color4B) override {
        draws.clear();
        ++frames;
    }
    void drawTriangles(stage::Texture2D* texture, const stage::Vertex* vertices, int vertexCount, const int*,
                       int, stage::BlendFunc blend) override {
        draws.push_back({texture, {vertices, vertices + vertexCount}, blend});
    }
    void endFrame() override {}

    std::vector<Draw> draws;
    int frames = 0;
};

} // namespace enginetest
