// Compares two pictures the way the golden image tests do (tests/support/Golden.h), with the
// channel slack, the reach (how far an edge may move, 0 for none) and the number of stray pixels
// given: for pictures made outside a test program, such as a browser's screenshot.
//
//   golden_compare EXPECTED.png ACTUAL.png SLACK REACH STRAY [--plant X Y]
//
// --plant paints a 20 x 20 patch into ACTUAL at (X, Y) from the top left before comparing, so that
// a test can show that its tolerance still catches a small wrong element.
//
// Exit status 0 when they match, 1 when they do not, 2 when a picture cannot be read or the sizes
// differ.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Golden.h"

namespace {
SDL_Surface* load(const char* path) {
    SDL_Surface* loaded = IMG_Load(path);
    if (!loaded) {
        std::fprintf(stderr, "golden_compare: cannot read %s: %s\n", path, IMG_GetError());
        return nullptr;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    return rgba;
}
} // namespace

int main(int argc, char** argv) {
    const bool plant = argc == 9 && std::string(argv[6]) == "--plant";
    if (argc != 6 && !plant) {
        std::fprintf(stderr, "usage: golden_compare EXPECTED.png ACTUAL.png SLACK REACH STRAY [--plant X Y]\n");
        return 2;
    }
    const int slack = std::atoi(argv[3]);
    const int reach = std::atoi(argv[4]);
    const long stray = std::atol(argv[5]);
    SDL_Surface* expected = load(argv[1]);
    SDL_Surface* actual = load(argv[2]);
    int rc = 2;
    if (expected && actual && expected->w == actual->w && expected->h == actual->h) {
        if (plant) {
            // Every channel moved halfway round, so the patch stands out against any background.
            const int px = std::atoi(argv[7]), py = std::atoi(argv[8]);
            for (int y = std::max(0, py); y < std::min(actual->h, py + 20); ++y) {
                for (int x = std::max(0, px); x < std::min(actual->w, px + 20); ++x) {
                    auto* p = static_cast<std::uint8_t*>(actual->pixels) + y * actual->pitch + x * 4;
                    for (int c = 0; c < 3; ++c) {
                        p[c] = static_cast<std::uint8_t>(p[c] + 128);
                    }
                }
            }
        }
        const golden::Diff d =
            reach > 0 ? golden::compareWithin(expected, actual, slack, reach) : golden::compare(expected, actual, slack);
        std::printf("%ld pixels differ by more than %d (at most %ld may), worst %d, within x %d-%d and y %d-%d\n",
                    d.differing, slack, stray, d.worst, d.minX, d.maxX, d.minY, d.maxY);
        rc = d.differing <= stray ? 0 : 1;
    } else if (expected && actual) {
        std::fprintf(stderr, "golden_compare: %d x %d against %d x %d\n", expected->w, expected->h, actual->w,
                     actual->h);
    }
    SDL_FreeSurface(expected);
    SDL_FreeSurface(actual);
    return rc;
}
