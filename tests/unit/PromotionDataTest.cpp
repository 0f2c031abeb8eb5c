// The cross-promotion data of DataManager without a network: names, bounds and the choice rules.
#include "GameFixture.h"
#include "RemoteNames.h"
#include "services/RecordingServices.h"
#include "stage/io/Plist.h"
#include "stage/net/HttpClient.h"

namespace {

// Feeds hand-written promotion documents to DataManager and checks which entry it picks, when that
// entry may be shown and what its accessors return. A test usually calls entries() to load the
// lists, tells the recording services which apps count as installed, then lets setYarbAd() choose
// among the rest. The choice is an index into those lists, and the name, URL and picture path
// accessors read through it. progress() changes the save data on the same DataManager, so a choice
// made earlier is still there when checkYarbAd() weighs it against the player's progress.
class PromotionDataTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        services_ = &usagi::Services::emplace<usagi::RecordingServices>();
    }
    // Undone in the reverse order of the set-up: the HTTP client stops first, while the services
    // and the fixture's data folder are still in place.
    void TearDown() override {
        stage::HttpClient::getInstance().shutdown(); // the refused picture requests
        usagi::Services::install(nullptr);
        GameFixture::TearDown();
    }
    DataManager& data() { return *DataManager::getInstance(); }
    // Goes through the save file and load() rather than setters, so the values arrive as they
    // would from a stored game. A failed ASSERT leaves only this helper: the test is marked
    // failed, but its caller carries on.
    void progress(int exp, int round) {
        ASSERT_TRUE(stage::Plist::writeFile(
            stage::Value(stage::ValueMap{{"exp", stage::Value(exp)}, {"round", stage::Value(round)}}),
            data_.path() + "/data.plist"));
        data().load();
    }
    /// Entries named "jp.example.<name>" with pictures "<name>_1.png" and "<name>_2.png" nowhere.
    void entries(std::initializer_list<const char*> names) {
        // The text ends in '[' only before the first entry, so that one gets no comma and later
        // ones do.
        std::string doc = R"({"yarbad": [)";
        for (const char* n : names) {
            const std::string s(n);
            doc += std::string(doc.back() == '[' ? "" : ",") + R"({"imageurl1": "http://127.0.0.1:1/)" + s +
                   R"(_1.png", "imageurl2": "http://127.0.0.1:1/)" + s + R"(_2.png", "iosurl": "x", )" +
                   R"("iosurlschemes": "jp.example.)" + s + "\"}";
        }
        data().takeInfoDocument(doc + "]}");
    }
    // Not owned: set from the reference that emplace() returns, and not to be used once TearDown
    // has installed null.
    usagi::RecordingServices* services_ = nullptr;
};

TEST_F(PromotionDataTest, FileNamesAreTheLastPathSegmentAndOnlyPlainNamesBecomeCachePaths) {
    // The name is returned even where the cache path is refused. The longest accepted name is 251
    // + 4 = 255 bytes; one more is refused. The case with an embedded NUL passes its lengths, 16
    // and 7, because a plain literal would end at the NUL.
    struct Case {
        std::string url;
        std::string name;
        bool usable;
    } cases[] = {
        {"http://example.invalid/img/banner_a.png", "banner_a.png", true},
        {"banner_a.png", "banner_a.png", true},
        {"http://example.invalid/img/x.png?v=2", "x.png?v=2", false}, // the writer knows no "png?v=2"
        {"http://example.invalid/img/B.JPG", "B.JPG", true},
        {"http://example.invalid/img/b.jpeg", "b.jpeg", true},
        {"http://example.invalid/img/b.gif", "b.gif", false},
        {"http://example.invalid/img/banner", "banner", false},
        {"http://example.invalid/data.plist", "data.plist", false},
        {"http://example.invalid/UserDefault.plist", "UserDefault.plist", false},
        {"http://example.invalid/.data.plist.tmp.ab.png", ".data.plist.tmp.ab.png", false},
        {"http://example.invalid/img/", "", false},
        {"http://example.invalid/img/..", "..", false},
        {"http://example.invalid/img/.", ".", false},
        {"http://example.invalid/a\\..\\..\\data.plist", "a\\..\\..\\data.plist", false},
        {std::string("http://h/a\0b.png", 16), std::string("a\0b.png", 7), false},
        {"http://h/a\tb.png", "a\tb.png", false},
        {"http://h/" + std::string(251, 'n') + ".png", std::string(251, 'n') + ".png", true},
        {"http://h/" + std::string(252, 'n') + ".png", std::string(252, 'n') + ".png", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataManager::getFileName(c.url), c.name) << c.url;
        EXPECT_EQ(DataManager::cachePath(c.url), c.usable ? data_.path() + "/" + c.name : "") << c.url;
    }
}

TEST_F(PromotionDataTest, AnEntryMayBeShownFromLevelSixOrTheSecondRound) {
    EXPECT_FALSE(data().checkYarbAd()) << "nothing chosen yet";
    entries({"one", "two", "three"});
    services_->setInstalled({"jp.example.one", "jp.example.three"});
    data().setYarbAd();
    // With "one" and "three" installed, only index 1 is left, so the random choice cannot vary.
    ASSERT_EQ(data().getYarbAdId(), 1);
    // In round 1 the boundary lies between 2899 and 2900 exp; in round 2 even 0 exp is enough.
    struct Case {
        int exp, round;
        bool may;
    } cases[] = {{1700, 1, false}, {2899, 1, false}, {2900, 1, true}, {0, 2, true}, {20000, 1, true}};
    for (const Case& c : cases) {
        progress(c.exp, c.round);
        EXPECT_EQ(data().checkYarbAd(), c.may) << "exp " << c.exp << " round " << c.round;
    }
}

TEST_F(PromotionDataTest, AnEntryWhosePicturesCannotBeCachedIsNeverChosen) {
    // The first entry names the save file as its second picture, the second a picture without a
    // format; only the third can be shown, whatever the random choice.
    const std::string doc =
        R"({"yarbad": [{"imageurl1": "http://127.0.0.1:1/a_1.png", "imageurl2": "http://127.0.0.1:1/data.plist",)"
        R"( "iosurlschemes": "jp.example.a"},)"
        R"({"imageurl1": "http://127.0.0.1:1/b_1.png", "imageurl2": "http://127.0.0.1:1/b_2",)"
        R"( "iosurlschemes": "jp.example.b"},)"
        R"({"imageurl1": "http://127.0.0.1:1/c_1.png", "imageurl2": "http://127.0.0.1:1/c_2.jpg",)"
        R"( "iosurlschemes": "jp.example.c"}]})";
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        // A fresh instance for each seed, so no earlier choice or list carries over. data() must
        // be called again afterwards, as it is here, since a reference kept from before would name
        // the old instance.
        DataManager::resetInstance();
        stage::Random::seed(seed);
        data().takeInfoDocument(doc);
        data().setYarbAd();
        EXPECT_EQ(data().getYarbAdId(), 2) << seed;
    }
}

TEST_F(PromotionDataTest, ResetMovesTheChoiceToTheFirstEntryAndEveryAccessorStaysWithinTheLists) {
    entries({"one", "two", "three"});
    services_->setInstalled({"jp.example.one", "jp.example.two"});
    data().setYarbAd();
    // "one" and "two" are installed, which leaves only index 2.
    ASSERT_EQ(data().getYarbAdId(), 2);
    EXPECT_EQ(data().getYarbAdName(), "jp.example.three");
    // Built from the entry's name; the document's "iosurl", which is "x", plays no part.
    EXPECT_EQ(data().getYarbAdUrl(), "market://details?id=jp.example.three");
    data().resetYarbAd();
    // The reset skips the installed check: index 0 is "one", which setYarbAd() had passed over.
    EXPECT_EQ(data().getYarbAdId(), 0);
    EXPECT_EQ(data().getYarbAdName(), "jp.example.one");
    EXPECT_EQ(data().getYarbAdUrl(), "market://details?id=jp.example.one");
    EXPECT_EQ(data().getYarbAdFilePath1(), "") << "not cached";

    // Reset with no entries at all: the index names nothing, and nothing is read past the lists.
    DataManager::resetInstance();
    data().resetYarbAd();
    progress(3000, 1);
    // True although the lists are empty: the reset set an index and 3000 exp is past the 2900
    // boundary. A caller therefore has to cope with the empty strings below.
    EXPECT_TRUE(data().checkYarbAd());
    EXPECT_EQ(data().getYarbAdName(), "");
    EXPECT_EQ(data().getYarbAdUrl(), "");
    EXPECT_EQ(data().getYarbAdFilePath1(), "");
    EXPECT_EQ(data().getYarbAdFilePath2(), "");
}

} // namespace
