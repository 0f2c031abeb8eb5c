#include "FuzzEntries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdlib.h>

#include "DataManager.h"
#include "RemoteNames.h"
#include "services/RecordingServices.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/headless/Recording.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Image.h"
#include "stage/io/Plist.h"
#include "stage/io/TextureArchive.h"
#include "stage/io/UserDefault.h"
#include "stage/net/HttpClient.h"
#include "stage/net/HttpResponse.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"
#include "stage/scene/Director.h"
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"

namespace fuzzentry {

namespace {
// One scratch directory per process: inputs become files there, as the game would find them.
// Removed with everything in it when the process ends.
struct Scratch {
    Scratch() {
        stage::Log::setEcho(false);
        std::string tmpl = (std::filesystem::temp_directory_path() / "usagi-fuzz-XXXXXX").string();
        path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ec);
        }
    }
    std::string path;
};

const std::string& scratch() {
    static const Scratch dir;
    return dir.path;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
}

// A plausible experience table for the save target's other cases.
const char* const kExpTable =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>exp</key><array><integer>100</integer>"
    "<integer>400</integer><integer>900</integer></array></dict></plist>";
} // namespace

void plist(const std::uint8_t* data, std::size_t size) {
    (void)scratch();
    const auto value = stage::Plist::parse(data, size);
    if (value) {
        const std::string xml = stage::Plist::toXml(*value);
        stage::Plist::parse(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
        (void)value->description();
    }
}

void save(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = scratch();
    if (size == 0) {
        return;
    }
    const int which = data[0] % 3;
    ++data;
    --size;
    auto& fu = stage::FileUtils::getInstance();
    fu.setWritablePath(dir);
    fu.setSearchPaths({dir + "/res"});
    stage::FileUtils::createDirectories(dir + "/res");
    // Each input starts from an empty directory, as a fresh install would: the files an earlier
    // input left (kept unreadable saves above all) would otherwise pile up and slow every run.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().filename() != "res") {
            std::filesystem::remove_all(e.path(), ec);
        }
    }
    std::ofstream(dir + "/res/exp.plist", std::ios::trunc) << kExpTable;
    const std::string target = which == 0 ? "/data.plist" : which == 1 ? "/UserDefault.plist" : "/res/exp.plist";
    writeFile(dir + target, data, size);

    stage::Clock::useFixed(1'900'000'000);
    stage::UserDefault::getInstance().reload();
    (void)stage::UserDefault::getInstance().getIntegerForKey("keysound", 1);
    DataManager::resetInstance();
    DataManager* dm = DataManager::getInstance();
    dm->load();
    (void)dm->getLevel();
    (void)dm->getExpPer();
    (void)dm->getCurrentExp();
    (void)dm->getNextExp();
    (void)dm->recoveryTime();
    (void)dm->spawnNum();
    if (dm->getPatNum() > 0) {
        dm->decPatNum();
    }
    dm->addExp(dm->getLevel() * 20 + 20);
    dm->incNumStart();
    dm->addCurrentNum();
    dm->save();
    DataManager::resetInstance();
    stage::Clock::useSystem();
}

void sheet(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = scratch();
    static const bool texture = [&] {
        return stage::Image::createWithPixels(64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 200))
            ->saveToFile(dir + "/sheet.png");
    }();
    (void)texture;
    writeFile(dir + "/sheet.plist", data, size);
    stage::TextureCache textures;
    stage::SpriteFrameCache frames(textures);
    frames.addSpriteFramesWithFile(dir + "/sheet.plist", dir + "/sheet.png");
    frames.removeSpriteFramesFromFile(dir + "/sheet.plist");
}

void textureArchive(const std::uint8_t* data, std::size_t size) {
    (void)scratch();
    static constexpr stage::TextureArchive::Key kKey = {1u, 2u, 3u, 4u};
    if (size == 0) {
        return;
    }
    // 0: the archive reader, straight (header, lengths, check value, key check); 1: the texture
    // reader behind a valid seal, so mutations reach the checks that the check value would
    // otherwise keep them from; 2: the header probe that guards picture decoding.
    const std::uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        stage::TextureArchive::decode(data, size, kKey, "fuzz");
    } else if (mode == 1) {
        const std::vector<std::uint8_t> sealed =
            stage::TextureArchive::seal(std::vector<std::uint8_t>(data, data + size), kKey);
        stage::TextureArchive::decode(sealed.data(), sealed.size(), kKey, "fuzz");
    } else {
        stage::Image::probe(data, size);
    }
}

void image(const std::uint8_t* data, std::size_t size) {
    (void)scratch();
    // A small limit keeps each run fast; the limit's own check is what a picture bomb meets.
    stage::Image::createFromData(data, size, 512);
}

// A running headless director with one empty layer, set up again whenever a line ended it.
void ensureScene() {
    stage::Director* director = stage::Director::getInstance();
    if (director->getRunningScene() && !director->isEnded()) {
        return;
    }
    stage::Headless::reset();
    stage::Headless::setUp({{768, 1024}, 1'900'000'000});
    auto scene = stage::Scene::create();
    scene->addChild(stage::Layer::create());
    stage::Director::getInstance()->runWithScene(scene);
}

void script(const std::uint8_t* data, std::size_t size) {
    (void)scratch();
    ensureScene();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    std::string line;
    int budget = 2000; // frames per input, so that one input cannot run for minutes
    while (std::getline(in, line)) {
        // The words as the script reader sees them: "#" starts a comment.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string command, arg;
        words >> command >> arg;
        // Lines that would write files where the fuzzer runs, or run more frames than the budget, are
        // left out: the parser has still read them up to here.
        if (command == "screenshot" || (command == "dump" && !arg.empty())) {
            continue;
        }
        // Clock moves beyond a few thousand years are bounded by the program's own option checks,
        // which this target does not exercise.
        if (command == "clock" && std::fabs(std::strtod(arg.c_str() + (arg.empty() ? 0 : 1), nullptr)) > 1e11) {
            continue;
        }
        if (command == "frames" || command == "wait" || command == "swipe") {
            std::vector<std::string> args{arg};
            for (std::string w; words >> w;) {
                args.push_back(w);
            }
            // A swipe's duration is its fifth number; for the others the largest number of the line
            // bounds whatever count or duration it names.
            double n = 0;
            if (command == "swipe") {
                n = args.size() > 4 ? std::fabs(std::strtod(args[4].c_str(), nullptr)) * 60 : 0;
            } else {
                for (const std::string& w : args) {
                    n = std::max(n, std::fabs(std::strtod(w.c_str(), nullptr)));
                }
                n *= command == "frames" ? 1 : 60;
            }
            if (!(n <= budget)) {
                continue;
            }
            budget -= static_cast<int>(n);
        }
        if (!stage::Headless::runCommand(line, out)) {
            break;
        }
    }
}

void infoDocument(const std::uint8_t* data, std::size_t size) {
    // An empty directory: no picture is ever cached, so every path the window reads must be "".
    const std::string dir = scratch() + "/info";
    stage::FileUtils::createDirectories(dir);
    stage::FileUtils::getInstance().setWritablePath(dir);
    stage::HttpClient& http = stage::HttpClient::getInstance();
    http.setNetworkEnabled(false); // picture requests fail without leaving the process
    usagi::Services::emplace<usagi::RecordingServices>();
    DataManager::resetInstance();
    DataManager& d = *DataManager::getInstance();
    stage::HttpResponse answer;
    answer.succeeded = true;
    answer.status = 200;
    answer.body.assign(reinterpret_cast<const char*>(data), size);
    d.onInfoResponse(answer);

    const stage::ValueMap info = d.infoSnapshot();
    const stage::ValueVector& lengths = info.at("entries").asValueVector();
    for (const stage::Value& n : lengths) {
        if (n.asInt() != lengths[0].asInt()) {
            std::abort(); // an entry must take one place in every list
        }
    }
    if (d.getYarbAdId() < -1 || d.getYarbAdId() >= lengths[0].asInt()) {
        std::abort();
    }
    for (int pass = 0; pass < 2; ++pass) {
        (void)d.checkYarbAd();
        const std::string name = d.getYarbAdName();
        const std::string url = d.getYarbAdUrl();
        if ((!name.empty() && !RemoteNames::isPackageName(name)) || url.empty() != name.empty() ||
            !d.getYarbAdFilePath1().empty() || !d.getYarbAdFilePath2().empty()) {
            std::abort();
        }
        d.resetYarbAd();
    }
    // The refused picture answers go nowhere; a frame without a scene clears them from the queue.
    http.shutdown();
    if (!stage::Director::getInstance()->getRunningScene()) {
        stage::Director::getInstance()->mainLoop(0);
    }
    http.setNetworkEnabled(true);
    DataManager::resetInstance();
    usagi::Services::install(nullptr);
}

void recording(const std::uint8_t* data, std::size_t size) {
    const std::string dir = scratch() + "/recording";
    // Beside an empty body, files a recording must never read: links out of it to a file that
    // matches its record ("x", digest af63f54c86021707), and files of gigabytes that cost no disk,
    // whose reading whole would go past the fuzzer's memory limit.
    static const bool prepared = [&dir] {
        stage::FileUtils::createDirectories(dir + "/start");
        stage::FileUtils::createDirectories(dir + "/answers");
        writeFile(dir + "/answers/1.body", nullptr, 0);
        const std::string outside = scratch() + "/outside";
        writeFile(outside, reinterpret_cast<const std::uint8_t*>("x"), 1);
        std::error_code ec;
        std::filesystem::create_symlink(outside, dir + "/start/link", ec);
        std::filesystem::create_symlink(outside, dir + "/answers/2.body", ec);
        for (const char* huge : {"/start/huge", "/answers/3.body"}) {
            writeFile(dir + huge, nullptr, 0);
            std::filesystem::resize_file(dir + huge, 3ull << 30, ec);
        }
        return true;
    }();
    (void)prepared;
    writeFile(dir + "/session.jsonl", data, size);
    std::string error;
    const std::optional<stage::Recording> r = stage::Recording::load(dir, error);
    if (!r) {
        if (error.empty()) {
            std::abort(); // a refusal always says what is wrong
        }
        return;
    }
    for (const stage::Recording::StartFile& f : r->startFiles) {
        if (f.name == "link" || f.name == "huge") {
            std::abort(); // a link or a file other than its record is never taken
        }
    }
    std::uint64_t frames = 0;
    const bool readAgain = r->eachFrame(
        [&frames](const stage::Recording::Frame& f) {
            ++frames;
            if (!(f.dt >= 0 && f.dt <= 1)) {
                std::abort();
            }
            for (const stage::HttpTape::Answer& a : f.answers) {
                if (a.request == 0 || !a.response.body.empty()) {
                    std::abort(); // the only body that may be taken is empty
                }
            }
            return true;
        },
        error);
    if (!readAgain || frames != r->frameCount) {
        std::abort(); // what was checked reads again the same
    }
}

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {{"plist", plist},   {"save", save},   {"sheet", sheet},
                                            {"texture_archive", textureArchive}, {"image", image},
                                            {"script", script}, {"info_document", infoDocument},
                                            {"recording", recording}};
    return all;
}

} // namespace fuzzentry
