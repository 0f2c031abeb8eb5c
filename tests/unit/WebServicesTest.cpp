/*
 * Checks what usagi::WebServices asks of a browser page, with a fake page standing in for a real
 * one. The fixture hands the services a FakeBrowser that writes into a record the fixture keeps,
 * so a test calls a service and then reads the tabs, shared texts and notification ids from that
 * record. Two flags in the record make the fake refuse to share or notify, which drives the
 * fallback and refusal paths. The services' own list of calls is checked as well, since it also
 * holds calls that never reached the page.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/WebServices.h"
#include "stage/base/Log.h"

namespace {

/// What the page was asked to do.
struct Asked {
    std::vector<std::string> tabs;
    std::vector<std::string> shared;
    // Ids of accepted requests only: a refused one leaves nothing here.
    std::vector<int> notifications;
    bool hasShareSheet = true;
    bool mayNotify = true;
};

class FakeBrowser final : public usagi::Browser {
public:
    // The services own the browser, so the record is held by reference: a test can still read it
    // and flip its flags after handing the fake over.
    explicit FakeBrowser(Asked& asked) : asked_(asked) {}
    void openTab(const std::string& url) override { asked_.tabs.push_back(url); }
    bool share(const std::string& text, const std::string& imagePath) override {
        if (!asked_.hasShareSheet) {
            return false;
        }
        // Text and image path are joined with "|" so that one string comparison checks both.
        asked_.shared.push_back(text + "|" + imagePath);
        return true;
    }
    bool notifyLater(const std::string&, int, int id) override {
        if (!asked_.mayNotify) {
            return false;
        }
        asked_.notifications.push_back(id);
        return true;
    }

private:
    Asked& asked_;
};

class WebServicesTest : public ::testing::Test {
protected:
    // Must stay declared before the services: members are destroyed in reverse order, so the
    // record outlives the fake that refers to it.
    Asked asked;
    usagi::WebServices services{std::make_unique<FakeBrowser>(asked), "https://store.test/app?id=",
                                "https://share.test/?text="};
};

} // namespace

TEST_F(WebServicesTest, OnlyWebAddressesOpenATab) {
    struct Case {
        std::string url;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"https://example.test/page?a=1", true},
        {"HTTP://example.test/", true},
        {"javascript:alert(document.cookie)", false},
        {"data:text/html,<script>1</script>", false},
        {"//example.test/", false},
        {"https://", false},
        {"https://example.test/\nSet-Cookie: x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // The record grows over calls, so it is emptied to count the tabs of this case alone.
        asked.tabs.clear();
        services.openUrl(c.url);
        EXPECT_EQ(asked.tabs.size(), c.opens ? 1u : 0u) << c.url;
    }
    // Opened or not, every call is kept for the dump, in order.
    ASSERT_EQ(services.calls().size(), cases.size());
    // The last case is the empty address, so this entry comes from a call that opened nothing.
    EXPECT_EQ(services.calls().back().op, "openUrl");
}

TEST_F(WebServicesTest, AReviewOpensTheStorePageWithTheIdEncoded) {
    services.showReview("jp.example.usagi");
    services.showReview("a&b=c d");
    ASSERT_EQ(asked.tabs.size(), 2u);
    EXPECT_EQ(asked.tabs[0], "https://store.test/app?id=jp.example.usagi");
    // "&" becomes %26, "=" becomes %3D and a space %20, so the id cannot add a parameter of its
    // own to the store address.
    EXPECT_EQ(asked.tabs[1], "https://store.test/app?id=a%26b%3Dc%20d");
}

TEST_F(WebServicesTest, SharingUsesTheSheetOrElseTheSharePage) {
    services.openTweetDialog("うさぎ #育成", "/usagi-data/share.jpg");
    EXPECT_EQ(asked.shared, std::vector<std::string>{"うさぎ #育成|/usagi-data/share.jpg"});
    EXPECT_TRUE(asked.tabs.empty());

    asked.hasShareSheet = false;
    services.openTweetDialog("うさぎ #育成", "/usagi-data/share.jpg");
    // The first share opened no tab, so this one comes from the refused sheet.
    ASSERT_EQ(asked.tabs.size(), 1u);
    // The text is escaped byte by byte in UTF-8: う gives the three escapes %E3%81%86. A bare "#"
    // would start the fragment and cut the text short, hence %23.
    EXPECT_EQ(asked.tabs[0], "https://share.test/?text=%E3%81%86%E3%81%95%E3%81%8E%20%23%E8%82%B2%E6%88%90");
}

TEST_F(WebServicesTest, NotificationsAndInstalledAppsDoWhatAPageCan) {
    services.showLocalNotification("にんじん", 60, 3);
    asked.mayNotify = false;
    services.showLocalNotification("にんじん", 60, 4);
    EXPECT_EQ(asked.notifications, std::vector<int>{3});
    EXPECT_FALSE(services.isInstalled("jp.example.other"));
    services.trackerSendView("Game");

    const stage::ValueVector kept = services.keptCalls();
    // Two notifications, one of them refused, then the installed check and the tracker call: the
    // refused one is entry 1, which puts isInstalled at entry 2.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0].asValueMap().at("op").asString(), "showLocalNotification");
    EXPECT_EQ(kept[2].asValueMap().at("op").asString(), "isInstalled");
    EXPECT_EQ(kept[3].asValueMap().at("op").asString(), "trackerSendView");
}

// The game asks for its two notifications again at every pat: a page that may not notify says so once
// (until one is allowed again), not at every pat of the session.
TEST_F(WebServicesTest, APageThatMayNotNotifySaysSoOnce) {
    stage::Log::setDebug(false);
    stage::Log::clear();
    asked.mayNotify = false;
    // Four refusals over two ids yield a single line, so the limit does not count per id.
    for (int id : {1, 2, 1, 2}) {
        services.showLocalNotification("にんじん", 60, id);
    }
    // The accepted request ends the silence, so the refusal of id 2 below is logged again: two
    // lines in all.
    asked.mayNotify = true;
    services.showLocalNotification("にんじん", 60, 1);
    asked.mayNotify = false;
    services.showLocalNotification("にんじん", 60, 2);
    const std::vector<std::string> lines = stage::Log::recent();
    stage::Log::setDebug(true);
    EXPECT_EQ(lines, (std::vector<std::string>{"[services] notification 1 not scheduled: the page may not notify",
                                                "[services] notification 2 not scheduled: the page may not notify"}));
}

TEST_F(WebServicesTest, AStoreLinkOpensTheStoresWebPageForTheSameApp) {
    struct Case {
        std::string url;
        std::string opened;  // "" for nothing opened
    };
    const std::vector<Case> cases = {
        {"market://details?id=jp.example.other", "https://store.test/app?id=jp.example.other"},
        {"market://details?referrer=x&id=jp.example.other&hl=ja", "https://store.test/app?id=jp.example.other"},
        {"market://details?id=a%26b&c", "https://store.test/app?id=a%2526b"},
        {"market://details?id=", ""},
        {"market://details?ids=jp.example.other", ""},
        {"market://search?q=jp.example.other", ""},
        {"intent://details?id=jp.example.other", ""},
    };
    for (const Case& c : cases) {
        asked.tabs.clear();
        services.openUrl(c.url);
        // Comparing the whole list catches a wrong address as well as a second tab.
        EXPECT_EQ(asked.tabs, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
            << c.url;
    }
}
