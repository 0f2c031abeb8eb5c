// texpack: a folder of frame PNGs -> one atlas, a sheet property list in the common layout, and the
// encrypted texture archive the sheet names.
//
//   texpack --name SHEET --out DIR (--key-file FILE | --key W0,W1,W2,W3) [--png] FRAMES_DIR
//
// The key file holds the four words (decimal or 0x hex) separated by spaces, commas or new lines;
// the build uses it so that the key never shows up in a command line or a build log.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ShelfPacker.h"
#include "stage/base/Log.h"
#include "stage/base/Value.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Image.h"
#include "stage/io/Plist.h"
#include "stage/io/TextureArchive.h"

namespace fs = std::filesystem;
using stage::Image;
using stage::RefPtr;
using stage::TextureArchive;
using stage::Value;
using stage::ValueMap;

namespace {

constexpr int kPadding = 2;
// Limits both the frames as they are loaded and the finished atlas. With the padding on both
// borders, the largest frame that still packs is 4092 pixels on a side.
constexpr int kMaxSide = 4096;

// Returns the exit status, so that main can report and leave in one statement. Bad usage exits
// with 2 instead.
int fail(const std::string& message) {
    std::fprintf(stderr, "texpack: %s\n", message.c_str());
    return 1;
}

// Reads exactly four words into `key`, skipping commas and white space between them. On false,
// `key` may already hold the words read before the bad one, so the caller must not use it.
bool parseKey(const std::string& text, TextureArchive::Key& key) {
    std::size_t count = 0;
    const char* p = text.c_str();
    while (*p) {
        if (*p == ',' || std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(p, &end, 0);
        // The minus sign is checked by hand because strtoull accepts "-1" and wraps it round.
        // Testing count here refuses a fifth word before it could be stored past the end of the
        // key. In "12abc" the 12 is taken, then "abc" yields no digits and fails.
        if (end == p || errno != 0 || v > 0xFFFFFFFFull || count == 4 || *p == '-') {
            return false;
        }
        key[count++] = static_cast<std::uint32_t>(v);
        p = end;
    }
    return count == 4;
}

// The name is joined to the output folder to form the file names, so a separator in it would lead
// to another folder.
bool isSheetName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Text form of a point or size in the sheet; two of them nest into a rectangle, such as
// "{{2,2},{64,32}}".
std::string pair(int a, int b) {
    return "{" + std::to_string(a) + "," + std::to_string(b) + "}";
}

void usage() {
    std::fprintf(stderr,
                 "usage: texpack --name SHEET --out DIR (--key-file FILE | --key W0,W1,W2,W3) [--png] "
                 "FRAMES_DIR\n");
}

} // namespace

int main(int argc, char** argv) {
    std::string name, outDir, keyText, keyFile, framesDir;
    bool writePng = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--name" && hasValue) {
            name = argv[++i];
        } else if (arg == "--out" && hasValue) {
            outDir = argv[++i];
        } else if (arg == "--key" && hasValue) {
            keyText = argv[++i];
        } else if (arg == "--key-file" && hasValue) {
            keyFile = argv[++i];
        } else if (arg == "--png") {
            writePng = true;
        } else if (!arg.empty() && arg[0] != '-' && framesDir.empty()) {
            framesDir = arg;
        } else {
            // Also reached by an option that lacks its value at the end of the line, and by a
            // second folder.
            usage();
            return 2;
        }
    }
    // The last test is true when both key sources are given or neither is: exactly one is wanted.
    if (name.empty() || outDir.empty() || framesDir.empty() || keyText.empty() == keyFile.empty()) {
        usage();
        return 2;
    }
    if (!isSheetName(name)) {
        return fail("sheet name '" + name + "' must be a plain file name");
    }
    if (!keyFile.empty()) {
        const auto text = stage::FileUtils::getInstance().getStringFromFile(fs::absolute(keyFile).string());
        if (!text) {
            return fail("cannot read key file " + keyFile);
        }
        keyText = *text;
    }
    TextureArchive::Key key{};
    if (!parseKey(keyText, key)) {
        // The text itself is never echoed: it is the key.
        return fail("the key must be four 32-bit words (decimal or 0x hex)");
    }

    std::error_code ec;
    std::vector<fs::path> files;
    // When the folder cannot be opened, the iterator equals the end, the loop is skipped and `ec`
    // is reported below. Subfolders are not entered, and the extension matches in any case, so
    // "A.PNG" counts as a frame.
    for (const auto& entry : fs::directory_iterator(framesDir, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == ".png") {
            files.push_back(entry.path());
        }
    }
    if (ec) {
        return fail("cannot list " + framesDir + ": " + ec.message());
    }
    if (files.empty()) {
        return fail("no PNG frames in " + framesDir);
    }
    // Directory listings come in no set order; sorting also fixes which unreadable frame is
    // reported first. From here on `files` must keep its order, since images[i] is loaded from
    // files[i].
    std::sort(files.begin(), files.end());

    std::vector<RefPtr<Image>> images;
    std::vector<texpack::ShelfPacker::Item> items;
    for (const fs::path& file : files) {
        RefPtr<Image> image = Image::createFromFile(fs::absolute(file).string(), kMaxSide);
        if (!image) {
            return fail("cannot read frame " + file.string());
        }
        items.push_back({file.filename().string(), image->width(), image->height(), 0, 0});
        images.push_back(std::move(image));
    }

    std::string error;
    const auto layout = texpack::ShelfPacker(kPadding, kMaxSide).pack(items, error);
    if (!layout) {
        return fail(error);
    }

    // Four bytes per pixel, all zero, so the padding and unused space stay fully transparent.
    std::vector<std::uint8_t> atlas(static_cast<std::size_t>(layout->width) * layout->height * 4, 0);
    ValueMap frames;
    for (const auto& item : items) {
        // pack() has reordered the items but not the images, so the file name leads back to the
        // index they share with `files`. If b.png is packed ahead of a.png, the first item still
        // finds index 1. Names within one folder are unique, so there is always one match.
        const auto found = std::find_if(files.begin(), files.end(), [&](const fs::path& f) {
            return f.filename().string() == item.name;
        });
        const Image& image = *images[static_cast<std::size_t>(found - files.begin())];
        const std::size_t row = static_cast<std::size_t>(image.width()) * 4;
        for (int y = 0; y < image.height(); ++y) {
            // Copies one frame row to its place in the atlas. In an atlas 100 pixels wide, row 0
            // of a frame at (2,2) starts at byte (2 * 100 + 2) * 4 = 808.
            std::memcpy(atlas.data() + ((static_cast<std::size_t>(item.y) + y) * layout->width + item.x) * 4,
                        image.pixelAt(0, y), row);
        }
        // Frames are packed whole and upright, which is why the offset is zero, nothing is rotated
        // and the source size equals the frame size. The key keeps the file's extension.
        frames[item.name] = ValueMap{
            {"frame", "{" + pair(item.x, item.y) + "," + pair(item.width, item.height) + "}"},
            {"offset", pair(0, 0)},
            {"rotated", false},
            {"sourceColorRect", "{" + pair(0, 0) + "," + pair(item.width, item.height) + "}"},
            {"sourceSize", pair(item.width, item.height)},
        };
    }
    const RefPtr<Image> sheet = Image::createWithPixels(layout->width, layout->height, std::move(atlas));
    const std::vector<std::uint8_t> archive = TextureArchive::encode(*sheet, key);
    if (archive.empty()) {
        return fail("cannot compress the atlas");
    }

    const std::string archiveName = name + ".pvr.ccz";
    const ValueMap plist{
        {"frames", frames},
        {"metadata", ValueMap{{"format", 2},
                              {"realTextureFileName", archiveName},
                              {"size", pair(layout->width, layout->height)},
                              {"textureFileName", archiveName}}},
    };
    const fs::path out = fs::absolute(outDir);
    if (!stage::FileUtils::createDirectories(out.string())) {
        return fail("cannot create " + out.string());
    }
    // The archive goes out before the property list that names it, so a failure here leaves no new
    // list pointing at an archive that was not written.
    if (!stage::FileUtils::writeFileAtomically((out / archiveName).string(), archive.data(),
                                               archive.size())) {
        return fail("cannot write " + (out / archiveName).string());
    }
    if (!stage::Plist::writeFile(Value(plist), (out / (name + ".plist")).string())) {
        return fail("cannot write " + (out / (name + ".plist")).string());
    }
    if (writePng && !sheet->saveToFile((out / (name + ".png")).string())) {
        return fail("cannot write " + (out / (name + ".png")).string());
    }
    std::printf("texpack: %s: %zu frames in %dx%d\n", name.c_str(), items.size(), layout->width,
                layout->height);
    return 0;
}
