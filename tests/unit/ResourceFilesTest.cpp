// Every packaged resource the game names must be there and must load: a picture that does not
// decode, a sound the mixer cannot open or a sprite frame missing from its sheet folder shows up
// at the worst moment in play (a level-up, the ending). These tests open each file the way the
// game will, and check the sizes that the layout depends on.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kResources = USAGI_RESOURCES_DIR;
const fs::path kFrames = fs::path(USAGI_SOURCE_DIR) / "assets" / "frames";

struct Size {
    int w;
    int h;
};

struct Picture {
    std::string name;
    std::optional<Size> exact;
};

const std::vector<Picture>& pictures() {
    static const std::vector<Picture> list = [] {
        const Size screen{768, 1024};
        std::vector<Picture> v = {
            {"splash.png", screen},         {"op.jpg", screen},          {"op_txt.png", std::nullopt},
            {"ed_0.png", screen},           {"ed_1.png", screen},        {"ed_2.png", std::nullopt},
            {"background.jpg", screen},     {"background0.jpg", screen}, {"background1.jpg", screen},
            {"background2.jpg", screen},    {"background3.jpg", screen}, {"complete_01.png", std::nullopt},
            {"frame.png", Size{100, 100}}, // a nine-slice with 30-point caps over a 100 x 100 rectangle
            {"adwindow.png", std::nullopt},
        };
        for (int form = 1; form <= 10; ++form) {
            v.push_back({"share/share_" + std::to_string(form) + ".jpg", std::nullopt});
        }
        return v;
    }();
    return list;
}

const std::vector<std::string> kSounds = {"eat.mp3", "naderu.mp3", "lvup.mp3", "prelvup.mp3",
                                          "btn.mp3", "bgm.mp3",    "op.mp3"};

/// Every sprite frame the game asks for, by the sheet folder that holds it.
std::map<std::string, std::vector<std::string>> expectedFrames() {
    std::map<std::string, std::vector<std::string>> sheets;
    const char* const sheetOfForm[] = {"rabbit0", "rabbit0", "rabbit0", "rabbit1", "rabbit1",
                                       "rabbit1", "rabbit2", "rabbit2", "rabbit3", "rabbit3"};
    for (int form = 1; form <= 10; ++form) {
        for (const char* pose : {"_t_", "_a_", "_o_", "_n_"}) {
            for (int i = 0; i < 2; ++i) {
                sheets[sheetOfForm[form - 1]].push_back("usagi_" + std::to_string(form) + pose +
                                                        std::to_string(i) + ".png");
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        sheets["rabbit0"].push_back("cabbage_" + std::to_string(i) + ".png");
        sheets["rabbit0"].push_back("carrot_" + std::to_string(i) + ".png");
    }
    sheets["rabbit2"].push_back("complete_02.png");
    sheets["rabbit2"].push_back("complete_03.png");
    sheets["parts"] = {"collection.png", "barframe.png", "bar.png",     "hand.png",  "soundon.png",
                       "soundoff.png",   "ok.png",       "yes.png",     "no.png",    "osusume.png",
                       "dl.png",         "close.png",    "w_z_b.png",   "h1.png",    "moon.png",
                       "share.png",      "complete.png", "c_right.png", "c_left.png"};
    return sheets;
}

std::string joined(const std::vector<std::string>& items) {
    std::string s;
    for (const auto& item : items) {
        s += "\n  " + item;
    }
    return s;
}

/// A picture decoded as the game decodes it; empty when it does not decode.
struct Decoded {
    explicit Decoded(const fs::path& path) : surface(IMG_Load(path.string().c_str())) {}
    ~Decoded() { SDL_FreeSurface(surface); }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    SDL_Surface* surface;
};

class ResourceFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Headless machines have no sound card; the dummy driver still lets the mixer decode.
        if (const char* old = std::getenv("SDL_AUDIODRIVER")) {
            savedDriver_ = old;
        }
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audioUp_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        Mix_Init(MIX_INIT_MP3);
        mixerUp_ = audioUp_ && Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) == 0;
    }
    static void TearDownTestSuite() {
        if (mixerUp_) {
            Mix_CloseAudio();
        }
        Mix_Quit();
        IMG_Quit();
        if (audioUp_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (savedDriver_) {
            setenv("SDL_AUDIODRIVER", savedDriver_->c_str(), 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
    }

    static inline bool audioUp_ = false;
    static inline bool mixerUp_ = false;
    static inline std::optional<std::string> savedDriver_;
};

} // namespace

TEST_F(ResourceFiles, PicturesDecodeAtTheirSizes) {
    std::vector<std::string> faults;
    for (const auto& pic : pictures()) {
        const fs::path path = kResources / pic.name;
        if (!fs::exists(path)) {
            faults.push_back(pic.name + ": missing");
            continue;
        }
        const Decoded img(path);
        if (img.surface == nullptr) {
            faults.push_back(pic.name + ": does not decode (" + IMG_GetError() + ")");
        } else if (pic.exact && (img.surface->w != pic.exact->w || img.surface->h != pic.exact->h)) {
            faults.push_back(pic.name + ": " + std::to_string(img.surface->w) + "x" +
                             std::to_string(img.surface->h) + ", wanted " + std::to_string(pic.exact->w) +
                             "x" + std::to_string(pic.exact->h));
        }
    }
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST_F(ResourceFiles, StoryScrollsAreTallEnoughToScroll) {
    // The stories scroll for 30 s across the screen: a short picture would race past.
    for (const char* name : {"op_txt.png", "ed_2.png"}) {
        const Decoded img(kResources / name);
        ASSERT_NE(img.surface, nullptr) << name << ": " << IMG_GetError();
        EXPECT_LE(img.surface->w, 768) << name;
        EXPECT_GE(img.surface->h, 1200) << name;
    }
}

TEST_F(ResourceFiles, EverySpriteFrameIsInItsSheetFolder) {
    std::vector<std::string> faults;
    const auto expected = expectedFrames();
    for (const auto& [sheet, frames] : expected) {
        for (const auto& frame : frames) {
            const fs::path path = kFrames / sheet / frame;
            if (!fs::exists(path)) {
                faults.push_back(sheet + "/" + frame + ": missing");
                continue;
            }
            const Decoded img(path);
            if (img.surface == nullptr) {
                faults.push_back(sheet + "/" + frame + ": does not decode (" + IMG_GetError() + ")");
            } else if (!SDL_ISPIXELFORMAT_ALPHA(img.surface->format->format)) {
                faults.push_back(sheet + "/" + frame + ": has no alpha channel");
            }
        }
    }
    // A stray file would be packed into a sheet and cost texture memory for nothing.
    for (const auto& entry : fs::directory_iterator(kFrames)) {
        const std::string sheet = entry.path().filename().string();
        const auto it = expected.find(sheet);
        if (it == expected.end()) {
            faults.push_back(sheet + ": not a sheet the game loads");
            continue;
        }
        const std::set<std::string> known(it->second.begin(), it->second.end());
        for (const auto& file : fs::directory_iterator(entry.path())) {
            if (known.count(file.path().filename().string()) == 0) {
                faults.push_back(sheet + "/" + file.path().filename().string() +
                                 ": not a frame the game uses");
            }
        }
    }
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST_F(ResourceFiles, FramesFitWhereTheGameShowsThem) {
    std::vector<std::string> faults;
    const auto sizeOf = [&](const std::string& sheet, const std::string& frame) -> std::optional<Size> {
        const Decoded img(kFrames / sheet / frame);
        if (img.surface == nullptr) {
            faults.push_back(sheet + "/" + frame + ": unreadable");
            return std::nullopt;
        }
        return Size{img.surface->w, img.surface->h};
    };
    for (const auto& [sheet, frames] : expectedFrames()) {
        long area = 0;
        for (const auto& frame : frames) {
            const auto size = sizeOf(sheet, frame);
            if (!size) {
                continue;
            }
            area += static_cast<long>(size->w + 2) * (size->h + 2);
            // The level-up show scales the rabbit 3x with its feet at the centre of the canvas:
            // it must stay inside 768 x 1024.
            if (frame.rfind("usagi_", 0) == 0 && (size->w * 3 > 768 || size->h * 3 > 512)) {
                faults.push_back(sheet + "/" + frame + ": " + std::to_string(size->w) + "x" +
                                 std::to_string(size->h) + " leaves the screen at 3x");
            }
        }
        // Packed sheets must stay within 2048 x 2048; leave room for what packing wastes.
        if (area > 2048L * 2048L * 8 / 10) {
            faults.push_back(sheet + ": frames cover " + std::to_string(area) +
                             " px, too much for one sheet");
        }
    }
    // The affection fill is placed at the frame's top-left corner and must lie within it.
    const auto bar = sizeOf("parts", "bar.png");
    const auto barframe = sizeOf("parts", "barframe.png");
    if (bar && barframe && (bar->w > barframe->w || bar->h > barframe->h)) {
        faults.push_back("parts/bar.png is larger than parts/barframe.png");
    }
    // Three hands are drawn at 40-point steps.
    if (const auto hand = sizeOf("parts", "hand.png"); hand && hand->w > 40) {
        faults.push_back("parts/hand.png is wider than the 40-point step between hands");
    }
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST_F(ResourceFiles, SoundsOpenInTheMixer) {
    ASSERT_TRUE(mixerUp_) << "audio could not start: " << Mix_GetError();
    int freq = 0;
    Uint16 format = 0;
    int channels = 0;
    ASSERT_NE(Mix_QuerySpec(&freq, &format, &channels), 0);
    const double bytesPerSecond = static_cast<double>(freq) * channels * (SDL_AUDIO_BITSIZE(format) / 8);

    std::vector<std::string> faults;
    std::map<std::string, double> seconds;
    for (const auto& name : kSounds) {
        const fs::path path = kResources / name;
        if (!fs::exists(path)) {
            faults.push_back(name + ": missing");
            continue;
        }
        Mix_Chunk* chunk = Mix_LoadWAV(path.string().c_str());
        if (chunk == nullptr) {
            faults.push_back(name + ": does not open (" + Mix_GetError() + ")");
            continue;
        }
        seconds[name] = chunk->alen / bytesPerSecond;
        Mix_FreeChunk(chunk);
    }
    EXPECT_TRUE(faults.empty()) << joined(faults);
    // Effects are short; the tunes are long enough not to tire the ear when looped.
    for (const auto& [name, secs] : seconds) {
        if (name == "bgm.mp3" || name == "op.mp3") {
            EXPECT_GE(secs, 20.0) << name;
            EXPECT_LE(secs, 40.5) << name;
        } else {
            EXPECT_GT(secs, 0.02) << name;
            EXPECT_LE(secs, 3.0) << name;
        }
    }
}

TEST_F(ResourceFiles, FontOpensAndCarriesItsLicence) {
    const fs::path font = kResources / "fonts" / "m_setofont.ttf";
    ASSERT_TRUE(fs::exists(font)) << font;
    const bool ttfWasUp = TTF_WasInit() != 0;
    ASSERT_TRUE(ttfWasUp || TTF_Init() == 0) << TTF_GetError();
    TTF_Font* f = TTF_OpenFont(font.string().c_str(), 24);
    EXPECT_NE(f, nullptr) << TTF_GetError();
    if (f != nullptr) {
        TTF_CloseFont(f);
    }
    if (!ttfWasUp) {
        TTF_Quit();
    }
    // The font's licence asks that every copy travels with its notice and licence text.
    std::ifstream licence(kResources / "fonts" / "LICENSE-setofont.txt");
    const std::string text((std::istreambuf_iterator<char>(licence)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("SIL Open Font License"), std::string::npos) << "LICENSE-setofont.txt";
    EXPECT_NE(text.find("Copyright"), std::string::npos) << "LICENSE-setofont.txt";
}
