/*
 * Runs the built texpack program as a separate process on PNG frames written to a temporary
 * directory, then checks what it leaves behind. A packed sheet is loaded back through the caches
 * and compared pixel by pixel with the images kept in memory; other runs check repeatable output,
 * a wrong key and input that must be refused. The texture key is global state, so it has to be set
 * before a load and is cleared after each test.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "stage/base/Log.h"
#include "stage/io/Image.h"
#include "stage/io/TextureArchive.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"

namespace fs = std::filesystem;
using namespace stage;

namespace {

constexpr TextureArchive::Key kKey = {0xdeadbeefu, 0x01020304u, 0xcafef00du, 0x00000007u};
// The same four words as kKey in the form the command line takes, the last one in decimal. Change
// the two together, or the packed sheet will not load back.
const std::string kKeyText = "0xdeadbeef,0x01020304,0xcafef00d,7";

// status is the exit code, or -1 when the pipe could not be opened or the program did not exit
// normally; output holds both its streams.
struct PackRun {
    int status;
    std::string output;
};

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The members are public because the set-up functions in the table of refused cases reach them
// through a TexpackTest reference.
class TexpackTest : public testing::Test {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "usagi-texpack-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "frames");
        Log::clear();
    }
    void TearDown() override {
        TextureArchive::clearKey();
        fs::remove_all(dir_);
    }

    // Paths are our own temporary directories, so quoting them is enough.
    PackRun texpack(const std::string& args) const {
        // 2>&1 merges the error stream, as popen captures standard output alone and the tests look
        // for messages in either.
        const std::string cmd =
            std::string("'") + USAGI_BUILD_DIR + "/tools/texpack/texpack' " + args + " 2>&1";
        FILE* pipe = ::popen(cmd.c_str(), "r");
        PackRun run{-1, {}};
        if (!pipe) {
            return run;
        }
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            run.output += buffer;
        }
        // pclose gives a wait status, not an exit code; an end by a signal is reported as -1.
        const int raw = ::pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return run;
    }
    PackRun pack(const std::string& out, const std::string& keyArgs = "--key " + kKeyText) const {
        return texpack("--name sheet --out '" + (dir_ / out).string() + "' " + keyArgs + " '" +
                       (dir_ / "frames").string() + "'");
    }

    // A frame whose every pixel, alpha included, differs from its neighbours and from other frames.
    RefPtr<Image> addFrame(const std::string& name, int w, int h, int seed) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
        // The seed decides the whole byte sequence, so a frame is the same on every run. The top
        // byte of the state is used below because the low bits of such a generator repeat quickly.
        std::uint32_t s = 2166136261u ^ static_cast<std::uint32_t>(seed);
        for (auto& b : px) {
            s = s * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(s >> 24);
        }
        RefPtr<Image> image = Image::createWithPixels(w, h, std::move(px));
        EXPECT_TRUE(image->saveToFile((dir_ / "frames" / name).string()));
        frames_[name] = image;
        return image;
    }

    fs::path dir_;
    std::map<std::string, RefPtr<Image>> frames_;
};

// A gap on one axis is enough. With gap 2, a rect ending at x 42 is apart from one starting at 44,
// but not from one starting at 43 that overlaps it in y.
bool apart(const Rect& a, const Rect& b, float gap) {
    return a.maxX() + gap <= b.minX() || b.maxX() + gap <= a.minX() || a.maxY() + gap <= b.minY() ||
           b.maxY() + gap <= a.minY();
}

} // namespace

TEST_F(TexpackTest, PackedSheetLoadsBackWithEveryFramePixelExact) {
    const int sizes[][2] = {{1, 1},  {40, 30}, {7, 33},  {64, 2}, {13, 13},
                            {25, 9}, {3, 50},  {30, 30}, {16, 8}};
    int seed = 0;
    for (const auto& s : sizes) {
        addFrame("f" + std::to_string(seed) + ".png", s[0], s[1], seed);
        ++seed;
    }
    const PackRun run = pack("out");
    ASSERT_EQ(run.status, 0) << run.output;
    // The key must not be echoed in the output.
    EXPECT_EQ(run.output.find(kKeyText), std::string::npos);

    for (int i = 0; i < 4; ++i) {
        TextureArchive::setKeyPart(i, kKey[static_cast<std::size_t>(i)]);
    }
    TextureCache textures;
    SpriteFrameCache cache(textures);
    ASSERT_TRUE(cache.addSpriteFramesWithFile((dir_ / "out" / "sheet.plist").string()));
    ASSERT_EQ(cache.frameCount(), frames_.size());

    std::vector<Rect> placed;
    for (const auto& [name, image] : frames_) {
        SCOPED_TRACE(name);
        const RefPtr<SpriteFrame> frame = cache.getSpriteFrameByName(name);
        ASSERT_TRUE(frame);
        const Rect r = frame->rect();
        ASSERT_EQ(r.size, Size(static_cast<float>(image->width()), static_cast<float>(image->height())));
        EXPECT_EQ(frame->originalSize(), r.size);
        const SDL_Surface* atlas = frame->texture()->surface();
        EXPECT_LE(atlas->w, 4096);
        // Two pixels of padding against the border and between frames.
        EXPECT_GE(r.minX(), 2);
        EXPECT_GE(r.minY(), 2);
        EXPECT_LE(r.maxX() + 2, atlas->w);
        EXPECT_LE(r.maxY() + 2, atlas->h);
        // Comparing with the frames placed so far checks each pair once.
        for (const Rect& other : placed) {
            EXPECT_TRUE(apart(r, other, 2));
        }
        placed.push_back(r);
        for (int y = 0; y < image->height(); ++y) {
            // pitch is the atlas row length in bytes and may exceed width times 4. For a frame at
            // 2,2 the first row starts at 2 * pitch + 8.
            const auto* row = static_cast<const std::uint8_t*>(atlas->pixels) +
                              static_cast<std::size_t>(r.minY() + y) * atlas->pitch +
                              static_cast<int>(r.minX()) * 4;
            ASSERT_EQ(std::memcmp(row, image->pixelAt(0, y), static_cast<std::size_t>(image->width()) * 4), 0)
                << "row " << y;
        }
    }
}

TEST_F(TexpackTest, OutputIsRepeatableAndTheKeyFileMatchesTheKeyArgument) {
    addFrame("a.png", 10, 20, 1);
    addFrame("b.png", 20, 10, 2);
    addFrame("c.png", 5, 5, 3);
    // The same four words as kKeyText, parted by blanks and a line break instead of commas.
    std::ofstream(dir_ / "key.txt") << "0xdeadbeef 0x01020304\n0xcafef00d 7\n";
    ASSERT_EQ(pack("one").status, 0);
    ASSERT_EQ(pack("two", "--key-file '" + (dir_ / "key.txt").string() + "'").status, 0);
    for (const char* file : {"sheet.plist", "sheet.pvr.ccz"}) {
        EXPECT_EQ(readAll(dir_ / "one" / file), readAll(dir_ / "two" / file)) << file;
    }
    EXPECT_NE(readAll(dir_ / "one" / "sheet.plist").find("<string>sheet.pvr.ccz</string>"),
              std::string::npos);

    // Packed under one key, the sheet refuses to load under another and adds no frame.
    for (int i = 0; i < 4; ++i) {
        TextureArchive::setKeyPart(i, kKey[static_cast<std::size_t>(i)] + 1);
    }
    TextureCache textures;
    SpriteFrameCache cache(textures);
    EXPECT_FALSE(cache.addSpriteFramesWithFile((dir_ / "one" / "sheet.plist").string()));
    EXPECT_TRUE(Log::contains("wrong texture key"));
    EXPECT_EQ(cache.frameCount(), 0u);
}

TEST_F(TexpackTest, RefusesWhatItCannotPackWithAClearMessage) {
    struct Case {
        const char* name;
        std::function<void(TexpackTest&)> setUp;
        std::string keyArgs;
        const char* message;
    };
    // 0x100000000 is one more than 32 bits can hold. A 4093 wide frame needs 4093 + 2 + 2 = 4097
    // with its padding, over the 4096 limit. The big frames fit singly, but two side by side need
    // 2 * 2050 + 6 = 4106 and three stacked need 3 * 1400 + 8 = 4208.
    const Case cases[] = {
        {"no frames", [](TexpackTest&) {}, "--key " + kKeyText, "no PNG frames"},
        {"short key", [](TexpackTest& t) { t.addFrame("a.png", 2, 2, 0); }, "--key 1,2,3",
         "four 32-bit words"},
        {"key word too big", [](TexpackTest& t) { t.addFrame("a.png", 2, 2, 0); }, "--key 1,2,3,0x100000000",
         "four 32-bit words"},
        {"frame too wide for padding", [](TexpackTest& t) { t.addFrame("wide.png", 4093, 1, 0); },
         "--key " + kKeyText, "does not fit"},
        {"frames too many for one atlas",
         [](TexpackTest& t) {
             // Flat colour: only the sizes matter here, and noise would make the files slow to write.
             const auto flat =
                 Image::createWithPixels(2050, 1400, std::vector<std::uint8_t>(2050 * 1400 * 4, 9));
             for (int i = 0; i < 3; ++i) {
                 ASSERT_TRUE(
                     flat->saveToFile((t.dir_ / "frames" / ("big" + std::to_string(i) + ".png")).string()));
             }
         },
         "--key " + kKeyText, "do not fit"},
        {"broken frame",
         [](TexpackTest& t) { std::ofstream(t.dir_ / "frames" / "bad.png") << "not a picture"; },
         "--key " + kKeyText, "cannot read frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the frames of the case before would be packed too; the first case relies on an
        // empty directory.
        fs::remove_all(dir_ / "frames");
        fs::create_directories(dir_ / "frames");
        c.setUp(*this);
        const PackRun run = pack("out", c.keyArgs);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // A refused run must leave neither file, so no half-made sheet can be loaded.
        EXPECT_FALSE(fs::exists(dir_ / "out" / "sheet.pvr.ccz"));
        EXPECT_FALSE(fs::exists(dir_ / "out" / "sheet.plist"));
    }
}
