// The info request, its handler and the picture cache against a real server on 127.0.0.1.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "GameDump.h"
#include "HttpFixture.h"
#include "stage/base/Log.h"
#include "stage/base/ValueJson.h"
#include "stage/io/Image.h"
#include "stage/io/Plist.h"

using nlohmann::json;

namespace {

/// A PNG of `w` × `h` whose top-left pixel is half transparent red.
std::string png(int w, int h) {
    // The cast to size_t comes first, so the whole product is reckoned in size_t and not in int.
    // Filling with 255 makes each pixel opaque white before the first one is changed.
    std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4, 255);
    // The alpha of 128 is the value the first test reads back from the cached file; an opaque
    // pixel there would not show whether alpha survives.
    rgba[0] = 255, rgba[1] = 0, rgba[2] = 0, rgba[3] = 128;
    const auto bytes = stage::Image::createWithPixels(w, h, rgba)->encode(stage::Image::Format::Png);
    return {bytes.begin(), bytes.end()};
}

/// The first bytes of a PNG that claims `w` × `h` pixels, followed by junk.
std::string claimedPng(std::uint32_t w, std::uint32_t h) {
    // Starting from a real PNG gives a valid signature and header chunk. Only the two sizes are
    // overwritten; the pixel data and the checksum stay those of the 4 × 4 picture.
    std::string s = png(4, 4);
    for (int i = 0; i < 4; ++i) {
        // A PNG holds its width at byte 16 and its height at byte 20, after the 8-byte signature
        // and the length and name of the header chunk, highest byte first. For 100000 (0x000186A0)
        // the four bytes become 00 01 86 A0.
        s[16 + i] = static_cast<char>(w >> (24 - 8 * i));
        s[20 + i] = static_cast<char>(h >> (24 - 8 * i));
    }
    return s;
}

// One entry of the "yarbad" list. The list of pairs becomes a JSON object because each pair begins
// with a string. The scheme goes into both the address and the identifier, so a test can tell
// which of the two the store used.
json entry(const std::string& img1, const std::string& img2, const std::string& scheme) {
    return {{"imageurl1", img1},
            {"imageurl2", img2},
            {"iosurl", "https://example.invalid/" + scheme},
            {"iosurlschemes", scheme}};
}

// Each test sets the installed apps, lets answer() carry one info document through the store, then
// reads the store, the server's counts and the directory. A test that needs several documents
// calls DataManager::resetInstance() between them, so that no entries or choice of the document
// before are left in memory.
class InfoTest : public HttpFixture {
protected:
    // The pictures served are 48 × 40, while files that tests place in the cache beforehand are 8
    // × 8 or no image at all, so the width tells a fetched file from an old one. The info path
    // gets no handler here: answer() or the test adds it.
    void SetUp() override {
        HttpFixture::SetUp();
        server_.serve("/img/banner_a.png", png(48, 40), "image/png");
        server_.serve("/img/banner_b.png", png(48, 40), "image/png");
        server_.serve("/img/banner_c.png", png(48, 40), "image/png");
        DataManager::setInfoUrl(server_.url("/usagi/info.php"));
    }
    // Asks for the instance at each call, because tests reset it midway; a reference kept across
    // resetInstance() would refer to the old store.
    DataManager& data() { return *DataManager::getInstance(); }
    std::string dir() const { return data_.path() + "/"; }
    bool cached(const std::string& name) const { return std::filesystem::exists(dir() + name); }
    std::string img(const std::string& name) const { return server_.url("/img/" + name); }

    /// Serves `body` as the info document, runs the request and every picture it leads to.
    void answer(const std::string& body, int status = 200) {
        // The document must be in place before getInfo(), as the worker may ask for it at once.
        // settle() returns the first time nothing is pending, so it covers the pictures only if
        // their requests are pending by the time the info request stops counting. The ASSERT ends
        // this helper alone: the calling test runs on after a failure.
        server_.serve("/usagi/info.php", body, "application/json", status);
        data().getInfo();
        ASSERT_TRUE(settle());
    }
    // With two overloads, a bare string literal would be ambiguous between std::string and json,
    // so callers that pass text wrap it in std::string.
    void answer(const json& doc) { answer(doc.dump()); }
    // dump() of a JSON string keeps its quotes, which is why callers compare with "\"failed\"" and
    // not with the plain word.
    std::string infoState() { return stage::toJson(data().infoSnapshot())["request"].dump(); }
    /// Reaches the level by the save file, as a player of an earlier session would have.
    void progress(int exp, int round) {
        // The file has to be written before load(), which brings the values into the instance that
        // is current at that moment.
        ASSERT_TRUE(stage::Plist::writeFile(
            stage::Value(stage::ValueMap{{"exp", stage::Value(exp)}, {"round", stage::Value(round)}}),
            dir() + "data.plist"));
        data().load();
    }

    // A new server for each test, so the hit counts start at zero. As a member it outlives
    // TearDown(), where the client is shut down, so the client has ended before the server stops.
    TestServer server_;
};

TEST_F(InfoTest, TheWholeRoadAMissingAppIsChosenItsPicturesCachedAndTheDumpTellsIt) {
    // With the first and third apps installed, index 1 is the only candidate, which makes the
    // choice certain. The other two entries name banner_c.png, so one hit on it would betray a
    // fetch for an entry not chosen.
    services_->setInstalled({"jp.example.one", "jp.example.three"});
    answer(json{{"review_version", 2},
                {"yarbad",
                 {entry(img("banner_c.png"), img("banner_c.png"), "jp.example.one"),
                  entry(img("banner_a.png"), img("banner_b.png"), "jp.example.two"),
                  entry(img("banner_c.png"), img("banner_c.png"), "jp.example.three")}}});
    // The server keeps the headers of its last request only. That is a picture here, since the
    // pictures become known only from the info answer, so the check covers picture requests. The
    // name is looked up in the exact case given.
    EXPECT_EQ(server_.lastHeader("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(data().getYarbAdId(), 1);
    EXPECT_EQ(services_->callsTo("isInstalled").size(), 3u);
    EXPECT_EQ(server_.hits("/img/banner_a.png"), 1);
    EXPECT_EQ(server_.hits("/img/banner_b.png"), 1);
    EXPECT_EQ(server_.hits("/img/banner_c.png"), 0) << "only the chosen entry's pictures";
    EXPECT_EQ(data().getYarbAdFilePath1(), dir() + "banner_a.png");
    EXPECT_EQ(data().getYarbAdFilePath2(), dir() + "banner_b.png");
    // The address is built from "iosurlschemes"; the example.invalid address in "iosurl" is not
    // what comes out.
    EXPECT_EQ(data().getYarbAdUrl(), "market://details?id=jp.example.two");
    EXPECT_EQ(data().getYarbAdName(), "jp.example.two");
    const auto saved = stage::Image::createFromFile(dir() + "banner_a.png");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width(), 48);
    EXPECT_EQ(saved->pixelAt(0, 0)[3], 128) << "PNG keeps the alpha channel";

    GameDump::install();
    const json info = stage::Headless::dump()["info"];
    EXPECT_EQ(info["request"], "answered");
    EXPECT_EQ(info["review_version"], 2);
    EXPECT_EQ(info["entries"], json({3, 3, 3, 3}));
    EXPECT_EQ(info["chosen"], 1);
    EXPECT_EQ(info["cached"], json({"banner_a.png", "banner_b.png"}));
}

TEST_F(InfoTest, EveryMissingAppHasItsChanceAndNoneIsChosenWhenAllAreInstalled) {
    const json doc{{"yarbad",
                    {entry(img("banner_a.png"), img("banner_b.png"), "jp.example.one"),
                     entry(img("banner_a.png"), img("banner_b.png"), "jp.example.two")}}};
    services_->setInstalled({"jp.example.one", "jp.example.two"});
    answer(doc);
    EXPECT_EQ(data().getYarbAdId(), -1);
    EXPECT_EQ(server_.totalHits(), 1) << "no picture without a choice";
    // The level is reached first, so that the refusal below can be put down to the lack of a
    // chosen entry and not to the player's progress.
    progress(3000, 1);
    EXPECT_FALSE(data().checkYarbAd());

    std::set<int> chosen;
    services_->setInstalled({});
    // The choice varies between runs, so the loop repeats until both indices have been seen. If
    // each has an even chance, 24 runs miss one of them about once in 8 million (2 × 1/2^24). A -1
    // would stay in the set and fail the comparison.
    for (int run = 0; run < 24 && chosen.size() < 2; ++run) {
        DataManager::resetInstance();
        answer(doc);
        chosen.insert(data().getYarbAdId());
    }
    EXPECT_EQ(chosen, (std::set<int>{0, 1}));
}

TEST_F(InfoTest, TheReviewVersionRisesToTheTruncatedNumberAndReachesTheSaveFile) {
    struct Case {
        int stored;
        // Raw JSON text, pasted in after the colon: "\"7\"" therefore arrives as a string and not
        // as a number.
        const char* member;
        // The larger of the stored version and the received number, cut towards zero and held to
        // the range of int. 3.9 becomes 3, which beats 2 but not 5; -4.5 becomes -4 and cannot
        // lower 0; 1e300 ends at 2147483647. A string, true or null changes nothing.
        int expected;
    } cases[] = {
        {2, "3.9", 3},
        {5, "3.9", 5},
        {2, "\"7\"", 2},
        {0, "-4.5", 0},
        {2, "1e300", 2147483647},
        {2, "99999999999", 2147483647},
        {3, "true", 3},
        {3, "null", 3},
    };
    for (const Case& c : cases) {
        // A version in memory is not lowered by load(), as the second load below shows. Without a
        // fresh store the 5 of the second case would still stand in the third, which expects 2.
        DataManager::resetInstance();
        std::filesystem::remove(dir() + "data.plist");
        ASSERT_TRUE(stage::Plist::writeFile(
            stage::Value(stage::ValueMap{{"reviewversion", stage::Value(c.stored)}}), dir() + "data.plist"));
        data().load();
        answer(std::string("{\"review_version\": ") + c.member + "}");
        EXPECT_EQ(data().getReviewVersion(), c.expected) << c.member << " over " << c.stored;
        // The game scene loads again before it saves: the received version must survive that.
        data().load();
        data().save();
        // Reads the file itself, because the store's own value would look right even if save() had
        // left it out.
        const stage::ValueMap file = stage::Plist::readDictionary(dir() + "data.plist");
        EXPECT_EQ(file.at("reviewversion").asInt(), c.expected) << c.member;
    }
}

TEST_F(InfoTest, FailedRequestsAndUnusableDocumentsLeaveNoEntriesAndSayWhyInTheLog) {
    struct Case {
        const char* what;
        std::string body;
        // The bodies sent with 404 and 500 are valid documents, so the status alone makes those
        // requests fail.
        int status;
        // Tells only how the transfer went: a body that arrives but cannot be used still counts as
        // "answered", and only the log tells it apart. The oversized body is valid JSON 11 bytes
        // over the bound, so nothing but its size can fail it.
        const char* state;
        const char* logged;
    } cases[] = {
        {"404", "{}", 404, "\"failed\"", "HTTP status 404"},
        {"500", "{}", 500, "\"failed\"", "HTTP status 500"},
        {"over the limit", "{\"pad\": \"" + std::string(DataManager::kInfoMaxBytes, 'x') + "\"}", 200,
         "\"failed\"", "larger than"},
        {"not JSON", "<html>busy</html>", 200, "\"answered\"", "not JSON"},
        {"an array root", "[{\"review_version\": 9}]", 200, "\"answered\"", "not a JSON object"},
        {"empty", "", 200, "\"answered\"", "not JSON"},
    };
    for (const Case& c : cases) {
        DataManager::resetInstance();
        // Two cases look for the same words, "not JSON"; a line left from the earlier one would
        // let the later one pass unearned.
        stage::Log::clear();
        answer(c.body, c.status);
        EXPECT_EQ(infoState(), c.state) << c.what;
        EXPECT_EQ(data().getReviewVersion(), 0) << c.what;
        EXPECT_EQ(data().getYarbAdId(), -1) << c.what;
        EXPECT_TRUE(stage::Log::contains(c.logged)) << c.what << ": no log line with \"" << c.logged << "\"";
    }

    DataManager::resetInstance();
    // No HTTP answer comes at all here, unlike the error statuses above, yet the state has to be
    // the same.
    DataManager::setInfoUrl(refusedUrl("/info.php"));
    data().getInfo();
    ASSERT_TRUE(settle());
    EXPECT_EQ(infoState(), "\"failed\"");
}

TEST_F(InfoTest, MembersOfTheWrongTypeAreSkippedAndTheListsStayAligned) {
    services_->setInstalled({});
    // The number and the string are no objects and take no place. The three objects become indices
    // 0 to 2: the first has a number for a picture, the second a number for its identifier, the
    // third is usable. None has "iosurl", so an entry can be chosen without it.
    answer(
        json{{"yarbad",
              {json(7),
               json("entry"),
               {{"imageurl1", 1}, {"imageurl2", img("banner_b.png")}, {"iosurlschemes", "jp.example.bad"}},
               {{"imageurl1", img("banner_a.png")}, {"imageurl2", img("banner_b.png")}, {"iosurlschemes", 5}},
               {{"imageurl1", img("banner_a.png")},
                {"imageurl2", img("banner_b.png")},
                {"iosurlschemes", "jp.example.good"}}}}});
    const json info = stage::toJson(data().infoSnapshot());
    EXPECT_EQ(info["entries"], json({3, 3, 3, 3})) << "one place per object, \"\" where a member is unusable";
    EXPECT_EQ(data().getYarbAdId(), 2) << "only the complete entry can be chosen, under its own index";
    EXPECT_EQ(data().getYarbAdName(), "jp.example.good");
    EXPECT_EQ(data().getYarbAdFilePath1(), dir() + "banner_a.png");
    for (const auto& call : services_->callsTo("isInstalled")) {
        EXPECT_EQ(call.args.at(0).asString(), "jp.example.good") << "nothing else is asked of the device";
    }

    // An object in place of the list, an empty list and no list at all must come to the same: four
    // empty lists and no choice.
    for (const char* doc :
         {R"({"yarbad": {"imageurl1": "x"}})", R"({"yarbad": []})", R"({"review_version": 1})"}) {
        DataManager::resetInstance();
        answer(std::string(doc));
        EXPECT_EQ(data().getYarbAdId(), -1) << doc;
        EXPECT_EQ(stage::toJson(data().infoSnapshot())["entries"], json({0, 0, 0, 0})) << doc;
    }
}

TEST_F(InfoTest, IdentifiersThatAreNotPackageNamesAreNeverUsed) {
    services_->setInstalled({});
    answer(json{{"yarbad",
                 {entry(img("banner_a.png"), img("banner_b.png"), "jp.example.x&id=evil"),
                  entry(img("banner_a.png"), img("banner_b.png"), "../../sdcard"),
                  entry(img("banner_a.png"), img("banner_b.png"), "")}}});
    EXPECT_EQ(data().getYarbAdId(), -1);
    EXPECT_TRUE(services_->callsTo("isInstalled").empty());
    // The one hit is the info document itself.
    EXPECT_EQ(server_.totalHits(), 1);
    data().resetYarbAd();
    EXPECT_EQ(data().getYarbAdUrl(), "");
    EXPECT_EQ(data().getYarbAdName(), "");
}

TEST_F(InfoTest, ABodyIsReadOnlyUpToItsFirstNulByte) {
    // The length is given because the constructor from a plain literal would stop at the NUL and
    // leave nothing to test. The 46 bytes are the 21 of the first document, the NUL and 24 of what
    // follows. Parsed as a whole they would be no JSON, and the version would stay 0.
    answer(std::string("{\"review_version\": 4}\0{\"review_version\": 9, junk", 46));
    EXPECT_EQ(infoState(), "\"answered\"");
    EXPECT_EQ(data().getReviewVersion(), 4);
}

TEST_F(InfoTest, APictureAlreadyCachedIsNotFetchedAgainAndAUrlWithoutSlashIsTheWholeName) {
    // Put in place before the request, under the last part of the picture's address, which is the
    // name the cache looks for.
    ASSERT_TRUE(stage::FileUtils::writeFileAtomically(dir() + "banner_a.png", png(8, 8)));
    ASSERT_TRUE(stage::FileUtils::writeFileAtomically(dir() + "plain.png", png(8, 8)));
    services_->setInstalled({});
    // "plain.png" is no address that could be fetched; it works only because a file of that name
    // is already there.
    answer(json{{"yarbad", {entry(img("banner_a.png"), "plain.png", "jp.example.two")}}});
    EXPECT_EQ(server_.hits("/img/banner_a.png"), 0);
    EXPECT_EQ(data().getYarbAdFilePath1(), dir() + "banner_a.png");
    EXPECT_EQ(data().getYarbAdFilePath2(), dir() + "plain.png");
    EXPECT_EQ(stage::Image::createFromFile(dir() + "banner_a.png")->width(), 8) << "the old file stays";
}

TEST_F(InfoTest, PicturesThatAreNotImagesOrTooLargeOrMissingAreNotWritten) {
    server_.serve("/img/text.png", "this is not a picture", "image/png");
    // The file is tiny, but decoded at 4 bytes a pixel the claimed size would take 40 GB. The
    // expected log line names the claimed size, so it has to come from the header.
    server_.serve("/img/huge.png", claimedPng(100000, 100000), "image/png");
    server_.serve("/img/gone.png", "", "text/plain", 404);
    // One byte over the bound, the smallest body that must be refused.
    server_.serve("/img/big.png", std::string(DataManager::kPictureMaxBytes + 1, 'x'), "image/png");
    struct Case {
        const char* name;
        const char* logged;
    } cases[] = {{"text.png", "not a PNG or JPEG"},
                 {"huge.png", "100000x100000"},
                 {"gone.png", "HTTP status 404"},
                 {"big.png", "larger than"}};
    services_->setInstalled({});
    for (const Case& c : cases) {
        DataManager::resetInstance();
        stage::Log::clear();
        answer(json{{"yarbad", {entry(img(c.name), img("banner_b.png"), "jp.example.two")}}});
        // Shows that the picture was asked for, once and without a second try, so its absence from
        // the directory comes from what was answered.
        EXPECT_EQ(server_.hits(std::string("/img/") + c.name), 1) << c.name;
        EXPECT_FALSE(cached(c.name)) << c.name;
        EXPECT_EQ(data().getYarbAdFilePath1(), "") << c.name;
        EXPECT_EQ(data().getYarbAdFilePath2(), dir() + "banner_b.png") << c.name << ": the other one arrives";
        EXPECT_TRUE(stage::Log::contains(c.logged)) << c.name << ": no log line with \"" << c.logged << "\"";
    }
    // Looks at the whole directory and not just the refused names, so a partly written or
    // temporary file would be noticed too. rfind with position 0 tests for a prefix.
    for (const auto& file : std::filesystem::directory_iterator(data_.path())) {
        const std::string name = file.path().filename().string();
        EXPECT_TRUE(name == "banner_b.png" || name == "data.plist" || name.rfind("UserDefault", 0) == 0)
            << "left behind: " << name;
    }
}

TEST_F(InfoTest, NamesThatWouldLeaveTheWritableDirectoryOrAreNoPicturesAreNeverRequestedNorWritten) {
    // These are served with good pictures, so that a wrongly sent request would succeed and show
    // up in the counts or on disk instead of ending in a 404.
    server_.serve("/img/..", png(8, 8), "image/png");
    server_.serve("/img/picture.gif", png(8, 8), "image/gif");
    server_.serve("/img/data.plist", png(8, 8), "image/png");
    services_->setInstalled({});
    // The last part of the address becomes the file name. Here it is a dot name, empty after a
    // closing slash, of a type that is not kept, or data.plist, which would replace the player's
    // save file.
    for (const std::string& bad : {img(".."), img(""), img("."), img("a%2F..") + "/", server_.url("/img/.."),
                                   img("picture.gif"), img("data.plist")}) {
        // The entry can never be shown, so it is not chosen and neither of its pictures is fetched.
        DataManager::resetInstance();
        answer(json{{"yarbad", {entry(bad, img("banner_b.png"), "jp.example.two")}}});
        EXPECT_EQ(data().getYarbAdId(), -1) << bad;
        EXPECT_EQ(data().getYarbAdFilePath1(), "") << bad;
        DataManager::resetInstance();
        // The same name as the second picture: either one must be enough to rule the entry out.
        answer(json{{"yarbad", {entry(img("banner_b.png"), bad, "jp.example.two")}}});
        EXPECT_EQ(data().getYarbAdId(), -1) << bad;
    }
    // Stays at zero although banner_b.png is good and stands in each of the entries, so the names
    // are judged before any fetch.
    EXPECT_EQ(server_.hits("/img/banner_b.png"), 0);
    EXPECT_EQ(server_.hits("/img/picture.gif"), 0);
    EXPECT_EQ(server_.hits("/img/data.plist"), 0);
    EXPECT_FALSE(std::filesystem::exists(data_.path() + "/picture.gif"));
    EXPECT_EQ(server_.hits("/img/.."), 0);
    EXPECT_EQ(server_.hits("/img/"), 0);
    EXPECT_EQ(server_.hits("/"), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(data_.path()).parent_path() / "img"));
}

TEST_F(InfoTest, AnAnswerAfterTheStoreIsGoneIsDropped) {
    // The delay keeps the request under way while the store is reset below. answer() cannot be
    // used here, as it would wait for the end before the reset.
    server_.handle("/usagi/info.php", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        res.set_content(R"({"review_version": 6})", "application/json");
    });
    data().getInfo();
    DataManager::resetInstance();
    ASSERT_TRUE(settle());
    // Proves that the request did reach the server, so the untouched state below is that of an
    // answer dropped and not of one never sent.
    EXPECT_EQ(server_.hits("/usagi/info.php"), 1);
    EXPECT_EQ(data().getReviewVersion(), 0);
    // data() has made a new store by now, which must not take on the request of the old one.
    EXPECT_EQ(data().getInfoRequest(), DataManager::InfoRequest::None);
}

} // namespace

TEST_F(InfoTest, OnlyThePicturesTheCurrentDocumentNamesAreKept) {
    for (const std::string name : {"stale.png", "other.jpg", "banner_c.png"}) {
        ASSERT_TRUE(stage::FileUtils::writeFileAtomically(dir() + name, png(8, 8)));
    }
    ASSERT_TRUE(stage::FileUtils::writeFileAtomically(dir() + "data.plist.unreadable", std::string("kept")));
    ASSERT_TRUE(stage::FileUtils::writeFileAtomically(dir() + "notes.txt", std::string("not a picture")));
    // Leaves the second entry as the only choice, so banner_c.png can be kept only for being named
    // in the document.
    services_->setInstalled({"jp.example.one"});
    answer(json{{"yarbad",
                 {entry(img("banner_c.png"), img("banner_c.png"), "jp.example.one"),
                  entry(img("banner_a.png"), img("banner_b.png"), "jp.example.two")}}});
    EXPECT_FALSE(cached("stale.png"));
    EXPECT_FALSE(cached("other.jpg"));
    EXPECT_TRUE(stage::Log::contains("removed the cached picture stale.png"));
    EXPECT_TRUE(cached("banner_c.png")) << "named by an entry not chosen: kept";
    EXPECT_TRUE(cached("banner_a.png") && cached("banner_b.png"));
    EXPECT_TRUE(cached("data.plist.unreadable") && cached("notes.txt")) << "only pictures are pruned";
    // A document that is no document removes nothing; one without entries names nothing.
    answer(std::string("<html>busy</html>"));
    EXPECT_TRUE(cached("banner_a.png") && cached("banner_c.png"));
    DataManager::resetInstance();
    // Unlike the page before it, this is a valid document, so its lack of entries counts: no
    // picture is named any more and all of them go.
    answer(json{{"review_version", 1}});
    EXPECT_FALSE(cached("banner_a.png") || cached("banner_b.png") || cached("banner_c.png"));
}

TEST_F(InfoTest, ThePictureCacheStaysWithinItsBytesTheOldestGoingFirstAndTheChosenLast) {
    // Three named pictures that together pass the bound, written a second apart.
    const std::string big(3 * 1024 * 1024, 'x');
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::string old[] = {"old_1.png", "old_2.png", "old_3.png"};
    // The files are dated 10, 9 and 8 seconds back. Set by hand, the order does not hang on how
    // finely the file system keeps time.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(stage::FileUtils::writeFileAtomically(dir() + old[i], big));
        std::filesystem::last_write_time(dir() + old[i], now - std::chrono::seconds(10 - i));
    }
    services_->setInstalled({"jp.example.one", "jp.example.three"});
    // The document names all three old files, so none goes for being unnamed and only the bound
    // can remove one. They hold 9 MiB together and 6 MiB without old_1.png. The bound must lie
    // between those sums, the two small banners added, so a change to kPictureCacheMaxBytes may
    // call for other sizes here.
    answer(json{{"yarbad",
                 {entry(img("old_1.png"), img("old_2.png"), "jp.example.one"),
                  entry(img("banner_a.png"), img("banner_b.png"), "jp.example.two"),
                  entry(img("old_3.png"), img("old_3.png"), "jp.example.three")}}});
    EXPECT_TRUE(cached("banner_a.png") && cached("banner_b.png")) << "the chosen entry's pictures stay";
    EXPECT_FALSE(cached("old_1.png")) << "the oldest goes first";
    EXPECT_TRUE(cached("old_2.png") && cached("old_3.png"));
    std::uintmax_t total = 0;
    for (const auto& f : std::filesystem::directory_iterator(data_.path())) {
        // Counts pictures only, as the save file and the like are not part of the bound.
        if (f.path().extension() == ".png") {
            total += f.file_size();
        }
    }
    EXPECT_LE(total, DataManager::kPictureCacheMaxBytes);
    EXPECT_TRUE(stage::Log::contains("the picture cache is full"));
}
