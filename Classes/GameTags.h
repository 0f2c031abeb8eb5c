#pragma once

/// Children of the Game layer (and of its play layer) are added with z-order equal to their tag, so
/// the tag also fixes the drawing order.
namespace tag {
constexpr int Background = 1;
constexpr int PlayLayer = 4;
constexpr int Food = 5;
constexpr int Rabbit = 1000;
constexpr int AffectionLabel = 1001;
constexpr int RoundLabel = 1002;
constexpr int RecoveryLabel = 1004;
constexpr int CarrotLabel = 1005;
constexpr int PatLabel = 1006;
constexpr int Hands = 1007;
constexpr int Hand = 1008;
constexpr int AffectionBar = 1009;
constexpr int BarFrame = 1010;
constexpr int RecommendButton = 1011;
constexpr int BookButton = 1012;
constexpr int SoundButton = 1013;
constexpr int ScreenFlash = 1014;
constexpr int DimOverlay = 1015;
constexpr int ReviewWindow = 1016;
constexpr int ShareWindow = 1017;
constexpr int Book = 1018;
constexpr int TouchBlocker = 1023;
constexpr int AdWindow = 1024;
constexpr int MessageWindow = 1025;
} // namespace tag
