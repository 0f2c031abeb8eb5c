#include "stage/text/TextRenderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/text/PhraseBreaks.h"
#include "stage/text/TextLayout.h"

namespace stage {

namespace {

// Debian's copy of the font the game ships as its subset, for builds without the packaged resource.
constexpr const char* kSystemFont = "/usr/share/fonts/truetype/seto/setofont.ttf";

struct FontCache {
    std::map<std::tuple<std::string, int, int>, TTF_Font*> fonts;
    std::map<std::string, std::string> resolved;
    ~FontCache() { close(); }
    void close() {
        if (TTF_WasInit()) {
            for (auto& [key, font] : fonts) {
                TTF_CloseFont(font);
            }
        }
        fonts.clear();
    }
};

FontCache& cache() {
    static FontCache c;
    return c;
}

bool ensureTtf() {
    if (TTF_WasInit()) {
        return true;
    }
    if (TTF_Init() != 0) {
        Log::write("text: cannot start the font engine: %s", TTF_GetError());
        return false;
    }
    return true;
}

// One font object per (file, size, outline): switching the outline on a shared font would throw its
// glyph cache away on every label.
TTF_Font* openFont(const std::string& file, float size, int outline) {
    if (!ensureTtf()) {
        return nullptr;
    }
    const std::string path = TextRenderer::resolveFont(file);
    if (path.empty()) {
        return nullptr;
    }
    const int px = std::max(1, static_cast<int>(std::lround(size)));
    const auto key = std::make_tuple(path, px, outline);
    auto& fonts = cache().fonts;
    if (auto it = fonts.find(key); it != fonts.end()) {
        return it->second;
    }
    TTF_Font* font = TTF_OpenFont(path.c_str(), px);
    if (!font) {
        Log::write("text: cannot open font %s: %s", path.c_str(), TTF_GetError());
        return nullptr;
    }
    TTF_SetFontOutline(font, outline);
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    fonts[key] = font;
    return font;
}

int textWidth(TTF_Font* font, std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const std::string s(text);
    int w = 0, h = 0;
    if (TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) {
        return 0;
    }
    return w;
}

// Straight-alpha "over": the glyph surfaces are not premultiplied, and neither are our textures.
void composite(SDL_Surface* dst, SDL_Surface* glyphs, int x, int y) {
    SDL_Surface* src = SDL_ConvertSurfaceFormat(glyphs, SDL_PIXELFORMAT_RGBA32, 0);
    if (!src) {
        return;
    }
    for (int sy = 0; sy < src->h; ++sy) {
        const int dy = y + sy;
        if (dy < 0 || dy >= dst->h) {
            continue;
        }
        const auto* sp = static_cast<const std::uint8_t*>(src->pixels) + static_cast<size_t>(sy) * src->pitch;
        auto* dp = static_cast<std::uint8_t*>(dst->pixels) + static_cast<size_t>(dy) * dst->pitch;
        for (int sx = 0; sx < src->w; ++sx) {
            const int dx = x + sx;
            if (dx < 0 || dx >= dst->w) {
                continue;
            }
            const std::uint8_t* s = sp + sx * 4;
            std::uint8_t* d = dp + dx * 4;
            const float sa = s[3] / 255.0f;
            if (sa <= 0) {
                continue;
            }
            const float da = d[3] / 255.0f;
            const float oa = sa + da * (1 - sa);
            for (int c = 0; c < 3; ++c) {
                d[c] = static_cast<std::uint8_t>(std::lround((s[c] * sa + d[c] * da * (1 - sa)) / oa));
            }
            d[3] = static_cast<std::uint8_t>(std::lround(oa * 255));
        }
    }
    SDL_FreeSurface(src);
}

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// One line's glyphs (and its outline's), and where they go on the canvas.
struct PlacedLine {
    SurfacePtr fill;
    SurfacePtr outline;
    int x = 0, y = 0;
};

SurfacePtr renderLine(TTF_Font* font, const std::string& line, Color4B color) {
    SDL_Surface* glyphs =
        TTF_RenderUTF8_Blended(font, line.c_str(), SDL_Color{color.r, color.g, color.b, color.a});
    if (!glyphs) {
        Log::write("text: cannot render a line: %s", TTF_GetError());
    }
    return SurfacePtr(glyphs);
}

// `big` shrunk by `factor` on each axis, every pixel the mean of its factor x factor block. Colours
// are weighted by their coverage, so the outline's dark does not bleed into transparent edges.
SDL_Surface* averageDown(SDL_Surface* big, int factor) {
    const int w = big->w / factor, h = big->h / factor;
    SDL_Surface* small = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!small) {
        return nullptr;
    }
    const int cells = factor * factor;
    for (int y = 0; y < h; ++y) {
        auto* out = static_cast<std::uint8_t*>(small->pixels) + static_cast<size_t>(y) * small->pitch;
        for (int x = 0; x < w; ++x) {
            long sum[3] = {0, 0, 0};
            long alpha = 0;
            for (int dy = 0; dy < factor; ++dy) {
                const auto* row = static_cast<const std::uint8_t*>(big->pixels) +
                                  static_cast<size_t>(y * factor + dy) * big->pitch;
                for (int dx = 0; dx < factor; ++dx) {
                    const std::uint8_t* p = row + (x * factor + dx) * 4;
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += p[c] * p[3];
                    }
                    alpha += p[3];
                }
            }
            std::uint8_t* d = out + x * 4;
            for (int c = 0; c < 3; ++c) {
                d[c] = alpha > 0 ? static_cast<std::uint8_t>((sum[c] + alpha / 2) / alpha) : 0;
            }
            d[3] = static_cast<std::uint8_t>((alpha + cells / 2) / cells);
        }
    }
    return small;
}

} // namespace

std::string TextRenderer::resolveFont(const std::string& fontFile) {
    auto& resolved = cache().resolved;
    if (auto it = resolved.find(fontFile); it != resolved.end()) {
        return it->second;
    }
    std::string path =
        fontFile.empty() ? std::string() : FileUtils::getInstance().fullPathForFilename(fontFile);
    if (path.empty()) {
        if (FileUtils::getInstance().isFileExist(kSystemFont)) {
            Log::write("text: font %s not found, using %s", fontFile.c_str(), kSystemFont);
            path = kSystemFont;
        } else {
            Log::write("text: font %s not found and no fallback font installed", fontFile.c_str());
        }
    }
    resolved[fontFile] = path;
    return path;
}

void TextRenderer::closeFonts() {
    cache().close();
    cache().resolved.clear();
}

float TextRenderer::measure(std::string_view text, const TextStyle& style) {
    TTF_Font* font = openFont(style.fontFile, style.fontSize, 0);
    return font ? static_cast<float>(textWidth(font, text)) : 0.0f;
}

TextRenderer::Result TextRenderer::render(std::string_view text, const TextStyle& style, float pixelScale) {
    Result result;
    const int outline = std::max(0, style.outlineWidth);
    TTF_Font* font = openFont(style.fontFile, style.fontSize, 0);
    TTF_Font* outlined = outline > 0 ? openFont(style.fontFile, style.fontSize, outline) : nullptr;
    const bool fixedWidth = style.dimensions.width > 0;
    if (!font || (outline > 0 && !outlined)) {
        result.contentSize = style.dimensions;
        return result;
    }

    const auto measureLine = [font](std::string_view s) { return static_cast<float>(textWidth(font, s)); };
    const std::vector<std::string> lines =
        TextLayout::breakLines(text, fixedWidth ? style.dimensions.width : 0.0f, measureLine, PhraseBreaks::find);
    result.lineCount = static_cast<int>(lines.size());
    if (fixedWidth) {
        result.lines = lines;
    }

    std::vector<int> widths;
    int widest = 0;
    for (const std::string& line : lines) {
        widths.push_back(textWidth(font, line));
        widest = std::max(widest, widths.back());
    }
    const int lineSkip = TTF_FontLineSkip(font);
    const int textHeight = lineSkip * static_cast<int>(lines.size());

    // The box the lines are placed in; the outline may spill past a fixed box by its width, so the
    // texture has that margin on every side.
    const int boxW = fixedWidth ? static_cast<int>(std::ceil(style.dimensions.width)) : widest;
    const int boxH =
        style.dimensions.height > 0 ? static_cast<int>(std::ceil(style.dimensions.height)) : textHeight;
    if (fixedWidth || style.dimensions.height > 0) {
        result.contentSize = {fixedWidth ? style.dimensions.width : static_cast<float>(boxW + 2 * outline),
                              style.dimensions.height > 0 ? style.dimensions.height
                                                          : static_cast<float>(textHeight + 2 * outline)};
    } else {
        result.contentSize = {static_cast<float>(widest + 2 * outline),
                              static_cast<float>(textHeight + 2 * outline)};
    }
    if (text.empty() || widest == 0) {
        return result;
    }
    const int texW = boxW + 2 * outline;
    const int texH = boxH + 2 * outline;
    // Fixed boxes keep their stated size; the margin then lies outside the content box.
    if (fixedWidth) {
        result.textureOrigin.x = -static_cast<float>(outline);
    }
    if (style.dimensions.height > 0) {
        result.textureOrigin.y = -static_cast<float>(outline);
    }

    // Lines, sizes and places are those of the layout in points, so text wraps the same on every
    // screen; the glyphs are drawn for the pixels the label covers there. Below one pixel per point
    // the outline of a font at the small size would be rounded to whole pixels and fill the letters'
    // insides, so the text is drawn at a whole multiple of the screen's size and averaged down: the
    // outline keeps its share of the letters at every size.
    const float scale = std::clamp(pixelScale, 0.25f, 8.0f);
    const int sub = scale < 1.0f - 1e-3f ? std::min(4, static_cast<int>(std::ceil(1.0f / scale - 1e-3f))) : 1;
    const float drawScale = scale * static_cast<float>(sub);
    const bool scaled = std::fabs(drawScale - 1.0f) > 1e-3f;
    const int pixelOutline = scaled ? static_cast<int>(std::lround(outline * drawScale)) : outline;
    TTF_Font* drawFont = scaled ? openFont(style.fontFile, style.fontSize * drawScale, 0) : font;
    TTF_Font* drawOutlined =
        pixelOutline > 0
            ? (scaled ? openFont(style.fontFile, style.fontSize * drawScale, pixelOutline) : outlined)
            : nullptr;
    if (!drawFont) {
        return result;
    }
    int top = 0;
    if (style.vAlign == TextVAlign::Center) {
        top = (boxH - textHeight) / 2;
    } else if (style.vAlign == TextVAlign::Bottom) {
        top = boxH - textHeight;
    }
    // Hinting rounds each glyph's advance to whole pixels, so a line drawn small may come out a
    // few pixels wider than its layout: the picture grows to hold it rather than cut its end off.
    std::vector<PlacedLine> placed;
    int needW = static_cast<int>(std::ceil(static_cast<float>(texW) * scale)) * sub;
    int needH = static_cast<int>(std::ceil(static_cast<float>(texH) * scale)) * sub;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            continue;
        }
        PlacedLine line;
        line.fill = renderLine(drawFont, lines[i], style.color);
        if (!line.fill) {
            continue;
        }
        // Alignment uses the width as drawn, which may differ by a pixel from the scaled layout width.
        const float drawnWidth = static_cast<float>(line.fill->w) / drawScale;
        float left = 0;
        if (style.hAlign == TextHAlign::Center) {
            left = std::floor((static_cast<float>(boxW) - drawnWidth) / 2);
        } else if (style.hAlign == TextHAlign::Right) {
            left = static_cast<float>(boxW) - drawnWidth;
        }
        line.x = static_cast<int>(std::lround((static_cast<float>(outline) + left) * drawScale));
        line.y = static_cast<int>(
            std::lround(static_cast<float>(outline + top + static_cast<int>(i) * lineSkip) * drawScale));
        needW = std::max(needW, line.x + line.fill->w);
        needH = std::max(needH, line.y + line.fill->h);
        if (drawOutlined) {
            line.outline = renderLine(drawOutlined, lines[i], style.outlineColor);
            if (line.outline) {
                needW = std::max(needW, line.x - pixelOutline + line.outline->w);
                needH = std::max(needH, line.y - pixelOutline + line.outline->h);
            }
        }
        placed.push_back(std::move(line));
    }
    needW = (needW + sub - 1) / sub * sub;
    needH = (needH + sub - 1) / sub * sub;
    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, needW, needH, 32, SDL_PIXELFORMAT_RGBA32);
    if (!canvas) {
        Log::write("text: cannot allocate %dx%d: %s", needW, needH, SDL_GetError());
        return result;
    }
    SDL_FillRect(canvas, nullptr, 0);
    for (const PlacedLine& line : placed) {
        if (line.outline) {
            composite(canvas, line.outline.get(), line.x - pixelOutline, line.y - pixelOutline);
        }
        composite(canvas, line.fill.get(), line.x, line.y);
    }
    if (sub > 1) {
        SDL_Surface* small = averageDown(canvas, sub);
        SDL_FreeSurface(canvas);
        canvas = small;
        if (!canvas) {
            Log::write("text: cannot allocate the label's picture: %s", SDL_GetError());
            return result;
        }
    }
    // Rows added below the layout's box hang beneath the label's bottom edge, so that the lines
    // stay where the layout put them.
    const int layoutRows = static_cast<int>(std::ceil(static_cast<float>(texH) * scale));
    result.textureSize = {std::max(static_cast<float>(texW), static_cast<float>(canvas->w) / scale),
                          static_cast<float>(texH) +
                              static_cast<float>(std::max(0, canvas->h - layoutRows)) / scale};
    result.textureOrigin.y -= static_cast<float>(std::max(0, canvas->h - layoutRows)) / scale;
    result.texture = Texture2D::createWithSurface(canvas);
    return result;
}

} // namespace stage
