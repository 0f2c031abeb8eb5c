#pragma once
// What a frame need not draw: the parts of its pictures that opaque pictures drawn later in the same
// frame cover whole. A window's card over the dimmed meadow, a book's page over the meadow: their
// pixels would be drawn two or three times over, each time hidden again, and at a phone's full
// resolution the pixels are what limits the frame rate.
//
// It works on the frame's draws in pixels, once the frame is complete: from the last draw to the
// first it keeps the rectangles that the opaque pictures seen so far surely cover, leaves out a draw
// that lies inside one of them, and cuts an upright quad that such a rectangle covers in part into
// the pieces around it. Only what is certain goes: an opaque rectangle is shrunk by a texel and a
// pixel on every side, so that neither a renderer's rounding nor its filtering of the picture's edge
// can show what was left out, and the frame is the same picture, pixel for pixel.
#include <SDL.h>

#include <vector>

#include "stage/render/Renderer.h"

namespace stage {

class Texture2D;

namespace hidden {

/// One drawTriangles call of the frame: its vertices (in pixels) and indices (into them) in the
/// frame's buffers, and the clip it was drawn under (an index into the frame's clips).
struct Draw {
    Texture2D* texture = nullptr;
    BlendFunc blend;
    int firstVertex = 0, vertexCount = 0;
    int firstIndex = 0, indexCount = 0;
    int clip = 0;
};

/// A clip of the frame in pixels; `limits` false for none.
struct Clip {
    bool limits = false;
    SDL_Rect rect{};
};

/// `draws` without what later opaque draws hide whole, and with upright quads that they hide in part
/// replaced by the pieces left showing (their vertices and indices appended to the buffers). Quads
/// with a texture are cut only where `cutTextured`: a renderer that draws a piece of a picture as
/// part of the whole (a GPU interpolating texture coordinates) can; a software blit, which rounds
/// each piece's part of the texture on its own, would move pixels at the cut. `screen` is the frame.
void leaveOut(std::vector<Draw>& draws, std::vector<SDL_Vertex>& vertices, std::vector<int>& indices,
              const std::vector<Clip>& clips, SDL_Rect screen, bool cutTextured);

} // namespace hidden
} // namespace stage
