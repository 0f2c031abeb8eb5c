#pragma once

namespace stage {

/// The sine and cosine of an angle in degrees, worked out by our own arithmetic (the angle brought
/// into [-45, 45] degrees exactly, then a polynomial in double precision) rather than by the C
/// library, whose sine and cosine differ in their last bits between the desktop's and the web
/// toolchain's: these give the same bits on every platform the game runs on, so that a session
/// recorded in a page replays alike on the desktop. Exact (0, 1, -1) at every multiple of 90
/// degrees; within one unit in the last place of a float elsewhere.
void sinCosDegrees(float degrees, float& sine, float& cosine);

} // namespace stage
