/*
 * Loads sprite sheets from property lists into a table of named frames, and lets idle sheets go in
 * a way that a later lookup can undo. Loading resolves the sheet to a full path, reads its
 * entries, checks their regions against the texture and registers each frame under its name and
 * aliases. Loaded sheets are keyed by full path, with a second table from the spellings callers
 * used to that path. A released sheet leaves behind its file names and frame names, from which
 * findSpriteFrame loads it again. When names collide the latest registration wins, so removal
 * compares frame pointers before it erases a name.
 */
#include "stage/render/SpriteFrameCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Plist.h"

namespace stage {

namespace {

// No texture is wider than this, so no frame number of a sound sheet is larger; anything beyond (or
// not finite) would make sprites of absurd or NaN size that can neither be drawn nor touched.
constexpr double kMaxSheetNumber = 65536.0;

// Negative numbers pass, as offsets may need them; regions are held to the texture's bounds later.
bool usableNumber(double v) {
    return std::isfinite(v) && std::fabs(v) <= kMaxSheetNumber;
}

// Reads exactly `count` numbers out of a sheet string such as "{{1,2},{3,4}}" or "{5,6}". Anything
// but braces, commas, spaces and numbers makes the string invalid.
bool parseNumbers(const std::string& text, float* out, int count) {
    int found = 0;
    const char* p = text.c_str();
    while (*p) {
        const char c = *p;
        // Braces count as mere separators: "{{1,2},{3,4}}" and "1 2 3 4" read the same.
        if (c == '{' || c == '}' || c == ',' || c == ' ' || c == '\t') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // An unmoved end means no number starts here. The count is tested before the write below,
        // so a fifth number in a rectangle fails instead of running past the array. strtod also
        // accepts "nan" and "inf", which usableNumber turns away.
        if (end == p || found == count || !usableNumber(v)) {
            return false;
        }
        out[found++] = static_cast<float>(v);
        p = end;
    }
    return found == count;
}

// A missing key, a value that is not a string and a malformed string all give nothing; v is read
// only after parseNumbers has filled it.
std::optional<Rect> rectValue(const ValueMap& m, const char* key) {
    float v[4];
    const auto it = m.find(key);
    if (it == m.end() || !it->second.isString() || !parseNumbers(it->second.asString(), v, 4)) {
        return std::nullopt;
    }
    return Rect(v[0], v[1], v[2], v[3]);
}

std::optional<Vec2> pairValue(const ValueMap& m, const char* key) {
    float v[2];
    const auto it = m.find(key);
    if (it == m.end() || !it->second.isString() || !parseNumbers(it->second.asString(), v, 2)) {
        return std::nullopt;
    }
    return Vec2(v[0], v[1]);
}

// A plain number entry (0 when absent); nothing when it is not a usable number.
std::optional<float> number(const ValueMap& m, const char* key) {
    const auto it = m.find(key);
    if (it == m.end()) {
        return 0.0f;
    }
    const double v = it->second.asDouble();
    if (!usableNumber(v)) {
        return std::nullopt;
    }
    return static_cast<float>(v);
}

// A pair that may be absent (then zero); nothing when it is present but not two usable numbers.
std::optional<Vec2> optionalPair(const ValueMap& m, const char* key) {
    return m.count(key) ? pairValue(m, key) : std::optional<Vec2>(Vec2{});
}

bool flag(const ValueMap& m, const char* key) {
    const auto it = m.find(key);
    return it != m.end() && it->second.asBool();
}

// One frame entry as the sheet describes it: the rectangle is the picture's own orientation.
struct FrameEntry {
    Rect rect;
    bool rotated = false;
    Vec2 offset;
    // Stays 0x0 when the sheet gives none; SpriteFrame::create then takes the region's size,
    // turned upright.
    Size sourceSize;
    // Further names for the same frame; only the format 3 branch fills them.
    std::vector<std::string> aliases;
};

// The layout is recognised by the keys an entry has, not by the format number in the metadata. An
// optional field may be absent, but one that is present and unusable rejects the whole entry, so
// no frame is built from half-read data.
std::optional<FrameEntry> readEntry(const ValueMap& m) {
    FrameEntry e;
    if (m.count("textureRect")) { // format 3
        const auto rect = rectValue(m, "textureRect");
        if (!rect) {
            return std::nullopt;
        }
        e.rect = *rect;
        e.rotated = flag(m, "textureRotated");
        const auto offset = optionalPair(m, "spriteOffset");
        const auto source = optionalPair(m, "spriteSourceSize");
        if (!offset || !source) {
            return std::nullopt;
        }
        e.offset = *offset;
        e.sourceSize = {source->x, source->y};
        if (const auto it = m.find("aliases"); it != m.end()) {
            for (const Value& alias : it->second.asValueVector()) {
                // An unusable alias is dropped without costing the frame its other names.
                if (alias.isString() && !alias.asString().empty()) {
                    e.aliases.push_back(alias.asString());
                }
            }
        }
    } else if (m.count("frame")) { // formats 1 and 2
        const auto rect = rectValue(m, "frame");
        if (!rect) {
            return std::nullopt;
        }
        e.rect = *rect;
        e.rotated = flag(m, "rotated");
        const auto offset = optionalPair(m, "offset");
        const auto source = optionalPair(m, "sourceSize");
        if (!offset || !source) {
            return std::nullopt;
        }
        e.offset = *offset;
        e.sourceSize = {source->x, source->y};
    } else if (m.count("x") && m.count("y") && m.count("width") && m.count("height")) { // format 0
        // These four are known to be present, so the zero that number() gives for an absent key
        // can only reach the offsets and original sizes.
        const auto x = number(m, "x"), y = number(m, "y"), w = number(m, "width"), h = number(m, "height");
        const auto ox = number(m, "offsetX"), oy = number(m, "offsetY");
        const auto sw = number(m, "originalWidth"), sh = number(m, "originalHeight");
        if (!x || !y || !w || !h || !ox || !oy || !sw || !sh) {
            return std::nullopt;
        }
        e.rect = Rect(*x, *y, *w, *h);
        e.offset = Vec2(*ox, *oy);
        // Some old writers stored these negated.
        e.sourceSize = {std::fabs(*sw), std::fabs(*sh)};
    } else {
        return std::nullopt;
    }
    return e;
}

// Keeps the trailing slash so that a file name can be appended directly: "ui/hero.plist" gives
// "ui/", and a bare file name gives an empty string.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string withExtensionPng(const std::string& plist) {
    const std::size_t slash = plist.find_last_of('/');
    const std::size_t dot = plist.find_last_of('.');
    // A dot before the last slash belongs to a folder: "v1.2/hero" becomes "v1.2/hero.png", while
    // "ui/hero.plist" becomes "ui/hero.png".
    const std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                                 ? plist
                                 : plist.substr(0, dot);
    return stem + ".png";
}

} // namespace

SpriteFrameCache& SpriteFrameCache::getInstance() {
    static SpriteFrameCache instance(TextureCache::getInstance());
    return instance;
}

SpriteFrameCache::SpriteFrameCache(TextureCache& textures) : textures_(textures) {}

// Returns true when the sheet is loaded, whether now or earlier, even if some of its frames were
// skipped. Every failure returns before the frame and sheet tables are touched. A sheet that is
// already loaded keeps its texture, whatever textureName says.
bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureName) {
    if (sheetNames_.count(plist)) {
        return true;
    }
    const FileUtils& files = FileUtils::getInstance();
    const std::string full = files.fullPathForFilename(plist);
    if (full.empty()) {
        Log::write("sprite sheet %s: not found", plist.c_str());
        return false;
    }
    // The same file under another spelling: noting it spares the path lookup next time and keeps
    // the frames from being registered twice.
    if (sheets_.count(full)) {
        sheetNames_.emplace(plist, full);
        return true;
    }
    const std::optional<Value> root = Plist::readFile(full);
    if (!root || !root->isMap()) {
        Log::write("sprite sheet %s: not a readable property list", plist.c_str());
        return false;
    }
    const ValueMap& dict = root->asValueMap();
    const auto framesIt = dict.find("frames");
    if (framesIt == dict.end() || !framesIt->second.isMap()) {
        Log::write("sprite sheet %s: no frames dictionary", plist.c_str());
        return false;
    }
    // The conditional yields a temporary map, which this reference keeps alive to the end of the
    // function.
    const ValueMap& metadata = dict.count("metadata") ? dict.at("metadata").asValueMap() : ValueMap{};
    // A sheet without a format number is accepted.
    if (const auto it = metadata.find("format"); it != metadata.end()) {
        const std::int64_t format = it->second.asInt64();
        if (format < 0 || format > 3) {
            Log::write("sprite sheet %s: unsupported sheet format %lld", plist.c_str(),
                       static_cast<long long>(format));
            return false;
        }
    }

    std::string texturePath = textureName;
    // The caller's name comes first, then the metadata's, then the sheet's own name with .png. One
    // of them always leaves texturePath non-empty, which front() below needs.
    if (texturePath.empty()) {
        const auto it = metadata.find("textureFileName");
        texturePath = it != metadata.end() && it->second.isString() && !it->second.asString().empty()
                          ? it->second.asString()
                          : withExtensionPng(plist);
    }
    // A texture beside its sheet wins, so a folder of sheets works without its own search path.
    if (texturePath.front() != '/') {
        const std::string beside = directoryOf(full) + texturePath;
        if (files.isFileExist(beside)) {
            texturePath = beside;
        }
    }
    const RefPtr<Texture2D> texture = textures_.addImage(texturePath);
    if (!texture) {
        Log::write("sprite sheet %s: texture %s could not be loaded; no frames added", plist.c_str(),
                   texturePath.c_str());
        return false;
    }

    const float texW = static_cast<float>(texture->pixelsWide());
    const float texH = static_cast<float>(texture->pixelsHigh());
    std::vector<std::pair<std::string, RefPtr<SpriteFrame>>> added;
    for (const auto& [name, value] : framesIt->second.asValueMap()) {
        const std::optional<FrameEntry> entry = value.isMap() ? readEntry(value.asValueMap()) : std::nullopt;
        if (!entry) {
            Log::write("sprite sheet %s: frame %s is malformed; skipped", plist.c_str(), name.c_str());
            continue;
        }
        // A rotated picture lies turned in the texture, so its region there has the sides swapped.
        const Rect& r = entry->rect;
        // A rotated 50x20 picture at (100, 0) covers x 100 to 120 and y 0 to 50 of the texture.
        const Rect region = entry->rotated ? Rect(r.origin.x, r.origin.y, r.size.height, r.size.width) : r;
        if (region.size.width <= 0 || region.size.height <= 0 || region.minX() < 0 || region.minY() < 0 ||
            region.maxX() > texW || region.maxY() > texH) {
            Log::write("sprite sheet %s: frame %s lies outside its %gx%g texture; skipped", plist.c_str(),
                       name.c_str(), static_cast<double>(texW), static_cast<double>(texH));
            continue;
        }
        RefPtr<SpriteFrame> frame =
            SpriteFrame::create(texture, region, entry->rotated, entry->offset, entry->sourceSize);
        std::vector<std::string> names{name};
        names.insert(names.end(), entry->aliases.begin(), entry->aliases.end());
        // Aliases are further keys to this one object, which itself carries only the main name.
        frame->setName(name);
        for (const std::string& n : names) {
            if (frames_.count(n)) {
                Log::write("sprite sheet %s: frame %s replaces one of the same name", plist.c_str(),
                           n.c_str());
            }
            // An earlier sheet keeps the replaced frame in its own list; the differing pointer
            // later shows that it no longer owns the name.
            frames_[n] = frame;
            releasedFrames_.erase(n); // this sheet answers to the name now
            added.emplace_back(n, frame);
        }
    }
    // Drops what is left of an earlier release of this sheet, including names the file no longer
    // has, so that a path is not listed as loaded and released at once.
    forgetReleased(full);
    sheets_.emplace(full, Sheet{std::move(added), plist, textureName});
    sheetNames_.emplace(plist, full);
    return true;
}

// Both tables are cleared together: every path in releasedFrames_ must have its record in
// released_, because findSpriteFrame looks it up with at(), which throws otherwise.
void SpriteFrameCache::forgetReleased(const std::string& full) {
    if (released_.erase(full) > 0) {
        std::erase_if(releasedFrames_, [&](const auto& entry) { return entry.second == full; });
    }
}

// Works on whole sheets and returns how many were let go: one frame in use keeps all of its sheet.
// A sheet's frame registered under an extra name through addSpriteFrame counts as in use too.
std::size_t SpriteFrameCache::removeUnusedSpriteFrames() {
    std::size_t let = 0;
    for (auto sheet = sheets_.begin(); sheet != sheets_.end();) {
        // Each frame is held once for every name it has in the sheet's list and once more for every
        // name it still answers to; any further hold is someone outside using it.
        std::map<const SpriteFrame*, int> holds;
        for (const auto& [name, frame] : sheet->second.frames) {
            const auto it = frames_.find(name);
            // A frame with one alias, both names still its own, adds up to 2 + 2 = 4 holds; a
            // reference count of 5 means someone outside has it.
            holds[frame.get()] += it != frames_.end() && it->second == frame ? 2 : 1;
        }
        const bool used = std::any_of(holds.begin(), holds.end(),
                                      [](const auto& h) { return h.first->referenceCount() > h.second; });
        if (used) {
            ++sheet;
            continue;
        }
        // Copied, because the key is still needed after the sheet's contents are moved away, and
        // dies with the erase below.
        const std::string full = sheet->first;
        for (const auto& [name, frame] : sheet->second.frames) {
            // Names a later sheet took over stay with that sheet.
            const auto it = frames_.find(name);
            if (it != frames_.end() && it->second == frame) {
                frames_.erase(it);
                releasedFrames_[name] = full;
            }
        }
        // Gives up the sheet's own holds on its frames; the record kept for reloading needs just
        // the plist and texture names.
        sheet->second.frames.clear();
        released_[full] = std::move(sheet->second);
        // Every spelling must go, or addSpriteFramesWithFile would take the sheet for loaded and
        // return without reading it.
        std::erase_if(sheetNames_, [&](const auto& entry) { return entry.second == full; });
        sheet = sheets_.erase(sheet);
        ++let;
    }
    return let;
}

// A released sheet counts as not loaded, although asking for one of its frames would bring it
// back.
bool SpriteFrameCache::isSheetLoaded(const std::string& plist) const {
    if (sheetNames_.count(plist)) {
        return true;
    }
    const std::string full = FileUtils::getInstance().fullPathForFilename(plist);
    return !full.empty() && sheets_.count(full) > 0;
}

// Like findSpriteFrame, but logs a miss; it too may read a released sheet from disk.
RefPtr<SpriteFrame> SpriteFrameCache::getSpriteFrameByName(const std::string& name) {
    RefPtr<SpriteFrame> frame = findSpriteFrame(name);
    if (!frame) {
        Log::write("sprite frame %s not found in any loaded sheet", name.c_str());
    }
    return frame;
}

RefPtr<SpriteFrame> SpriteFrameCache::findSpriteFrame(const std::string& name) {
    if (const auto it = frames_.find(name); it != frames_.end()) {
        return it->second;
    }
    const auto released = releasedFrames_.find(name);
    if (released == releasedFrames_.end()) {
        return nullptr;
    }
    const std::string full = released->second;
    // Path and record are copied because a successful load erases the table entries they come
    // from.
    const Sheet sheet = released_.at(full);
    // Read once more; a sheet that cannot be read now is forgotten (its load has said why), so that
    // a missing file costs one attempt and not one for every frame asked for.
    if (!addSpriteFramesWithFile(sheet.plist, sheet.textureName)) {
        forgetReleased(full);
        return nullptr;
    }
    // Looked up afresh, since the file may have changed and no longer hold this frame, or hold it
    // in a form that was skipped.
    const auto it = frames_.find(name);
    return it == frames_.end() ? nullptr : it->second;
}

// The entry is recorded in no sheet's list, so a frame made elsewhere stays until its name is
// removed or replaced, or the whole cache is cleared. Setting the name changes it for everyone who
// shares the frame.
void SpriteFrameCache::addSpriteFrame(RefPtr<SpriteFrame> frame, const std::string& name) {
    if (!frame) {
        return;
    }
    frame->setName(name);
    frames_[name] = std::move(frame);
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
    frames_.erase(name);
    // Without this the next lookup would load the released sheet again and bring the name back.
    releasedFrames_.erase(name);
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
    std::string full;
    if (const auto it = sheetNames_.find(plist); it != sheetNames_.end()) {
        full = it->second;
    } else {
        // A released sheet has no spelling left in the table, so its path is resolved again. A
        // name that cannot be resolved gives an empty path, under which no sheet is ever stored,
        // and nothing is removed.
        full = FileUtils::getInstance().fullPathForFilename(plist);
    }
    // Done before the check for a loaded sheet, so that a sheet already released is also kept from
    // coming back through a lookup.
    forgetReleased(full);
    const auto sheet = sheets_.find(full);
    if (sheet == sheets_.end()) {
        return;
    }
    for (const auto& [name, frame] : sheet->second.frames) {
        // Only frames this sheet still owns: a later sheet may have replaced some.
        const auto it = frames_.find(name);
        if (it != frames_.end() && it->second == frame) {
            frames_.erase(it);
        }
    }
    sheets_.erase(sheet);
    std::erase_if(sheetNames_, [&](const auto& entry) { return entry.second == full; });
}

// Clears the release records too, so later lookups miss until a sheet is added again. Frames held
// elsewhere live on through their own references.
void SpriteFrameCache::removeSpriteFrames() {
    frames_.clear();
    sheets_.clear();
    sheetNames_.clear();
    released_.clear();
    releasedFrames_.clear();
}

} // namespace stage
