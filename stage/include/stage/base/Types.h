#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace stage {

/// A point or vector in design points (origin bottom left, y up).
struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
    float length() const { return std::sqrt(x * x + y * y); }
};

/// A width and height in design points.
struct Size {
    float width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}
    constexpr bool operator==(const Size&) const = default;
};

/// An axis-aligned rectangle: origin is the bottom-left corner.
struct Rect {
    Vec2 origin;
    Size size;
    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    constexpr float minX() const { return origin.x; }
    constexpr float minY() const { return origin.y; }
    constexpr float maxX() const { return origin.x + size.width; }
    constexpr float maxY() const { return origin.y + size.height; }
    /// Inclusive of the edges, as hit tests expect.
    constexpr bool containsPoint(Vec2 p) const {
        return p.x >= minX() && p.x <= maxX() && p.y >= minY() && p.y <= maxY();
    }
    constexpr bool operator==(const Rect&) const = default;
};

/// An opaque colour, 0-255 per channel.
struct Color3B {
    std::uint8_t r = 255, g = 255, b = 255;
    constexpr Color3B() = default;
    constexpr Color3B(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_) : r(r_), g(g_), b(b_) {}
    constexpr bool operator==(const Color3B&) const = default;

    static constexpr Color3B white() { return {255, 255, 255}; }
    static constexpr Color3B black() { return {0, 0, 0}; }
    static constexpr Color3B red() { return {255, 0, 0}; }
    /// The engine's grey, used for pressed buttons and the dimming sprites.
    static constexpr Color3B gray() { return {166, 166, 166}; }
};

/// A colour with alpha, 0-255 per channel.
struct Color4B {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    constexpr Color4B() = default;
    constexpr Color4B(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_)
        : r(r_), g(g_), b(b_), a(a_) {}
    constexpr Color4B(Color3B c, std::uint8_t a_) : r(c.r), g(c.g), b(c.b), a(a_) {}
    constexpr bool operator==(const Color4B&) const = default;
};

/// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    constexpr Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    /// this ∘ other: applies `other` first, then this.
    constexpr AffineTransform operator*(const AffineTransform& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    /// False for a transform that squeezes the plane flat (a scale of 0): it has no inverse.
    constexpr bool isInvertible() const { return a * d - b * c != 0; }
    /// The inverse; the identity when there is none (see isInvertible), which no hit test may use.
    AffineTransform inverse() const {
        const float det = a * d - b * c;
        if (det == 0) {
            return {};
        }
        const float inv = 1.0f / det;
        return {d * inv, -b * inv, -c * inv, a * inv, (c * ty - d * tx) * inv, (b * tx - a * ty) * inv};
    }
    static constexpr AffineTransform identity() { return {}; }
    /// The axis-aligned box around the four corners of `r` under this transform.
    constexpr Rect applyToBox(const Rect& r) const {
        const Vec2 corners[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}),
                                 apply({r.maxX(), r.maxY()})};
        float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
        for (const Vec2& p : corners) {
            minX = p.x < minX ? p.x : minX;
            maxX = p.x > maxX ? p.x : maxX;
            minY = p.y < minY ? p.y : minY;
            maxY = p.y > maxY ? p.y : maxY;
        }
        return {minX, minY, maxX - minX, maxY - minY};
    }
};

} // namespace stage
