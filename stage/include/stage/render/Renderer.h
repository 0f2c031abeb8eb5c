#pragma once
#include <cstdint>
#include <vector>

#include "stage/base/Types.h"

namespace stage {

class Texture2D;

/// One corner of a triangle: position in design points (world space, y up), colour with the
/// node's tint and opacity already applied, texture coordinate in 0..1 (v = 0 at the top row).
struct Vertex {
    Vec2 position;
    Color4B color;
    Vec2 uv;
};

/// How a drawn pixel combines with what is below, in the usual blending factors.
struct BlendFunc {
    enum class Factor : std::uint8_t {
        Zero,
        One,
        SrcColor,
        OneMinusSrcColor,
        SrcAlpha,
        OneMinusSrcAlpha,
        DstColor,
        OneMinusDstColor
    };
    Factor src = Factor::SrcAlpha;
    Factor dst = Factor::OneMinusSrcAlpha;
    constexpr bool operator==(const BlendFunc&) const = default;

    /// Ordinary alpha blending.
    static constexpr BlendFunc normal() { return {Factor::SrcAlpha, Factor::OneMinusSrcAlpha}; }
    /// Darkens what is below by the source colour (source ZERO, destination SRC_COLOR).
    static constexpr BlendFunc multiply() { return {Factor::Zero, Factor::SrcColor}; }
};

/// Where nodes draw. Back ends (window, offscreen, counting for tests) implement it; nodes only
/// emit triangles in world space and never touch SDL directly.
class Renderer {
public:
    virtual ~Renderer() = default;
    /// Starts a frame, clearing to `clear`.
    virtual void beginFrame(Color4B clear) = 0;
    /// Queues triangles. `texture` may be null for a solid colour; `indices` index into `vertices`.
    virtual void drawTriangles(Texture2D* texture, const Vertex* vertices, int vertexCount,
                               const int* indices, int indexCount, BlendFunc blend) = 0;
    /// Flushes queued triangles and presents the frame.
    virtual void endFrame() = 0;

    /// Limits drawing to `worldRect` (design points) until the matching popClip; a clip inside
    /// another keeps only what both allow. Back ends that cannot clip still keep the rectangle, so
    /// nodes can skip what lies wholly outside it.
    void pushClip(const Rect& worldRect);
    /// Ends the innermost clip.
    void popClip();
    /// The rectangle drawing is limited to, or null when nothing limits it.
    const Rect* clipRect() const { return clips_.empty() ? nullptr : &clips_.back(); }

    /// Pixels the last finished frame painted, each counted as often as it was drawn over, divided by
    /// the pixels of the output: 1 is every pixel drawn once. 0 from a back end that does not count.
    double coverageLastFrame() const { return lastCoverage_; }

    /// Convenience: a quad given as top-left, bottom-left, top-right, bottom-right corners.
    void drawQuad(Texture2D* texture, const Vertex (&quad)[4], BlendFunc blend) {
        // Two triangles around the rectangle sharing its first corner and the diagonal to the
        // opposite one (a, b, c) (a, c, d): the only order in which SDL's software renderer
        // recognises a rectangle and copies it instead of rasterising two triangles.
        static constexpr int kIndices[6] = {0, 1, 3, 0, 3, 2};
        drawTriangles(texture, quad, 4, kIndices, 6, blend);
    }

protected:
    /// Called after the clip changed (`clipRect()` tells the new one); triangles queued before
    /// belong to the old clip.
    virtual void clipChanged() {}
    /// Forgets every clip (a new frame starts unclipped).
    void resetClips() { clips_.clear(); }
    /// What coverageLastFrame() tells, set by a back end as each frame ends.
    void setCoverageLastFrame(double coverage) { lastCoverage_ = coverage; }

private:
    double lastCoverage_ = 0;
    std::vector<Rect> clips_;
};

} // namespace stage
