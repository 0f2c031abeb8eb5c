#pragma once
#include <filesystem>

#include "MeadowFixture.h"
#include "stage/io/FileUtils.h"

/// The meadow of a player at level 6 with three cross-promotion entries whose pictures (the
/// promotion server's two banners) are already cached; only `missing` is not installed.
class PromotionFixture : public MeadowFixture {
protected:
    static constexpr const char* kDoc = R"({"yarbad": [
        {"imageurl1": "http://127.0.0.1:1/a/one_1.png", "imageurl2": "http://127.0.0.1:1/a/one_2.png",
         "iosurl": "https://example.invalid/one", "iosurlschemes": "jp.example.one"},
        {"imageurl1": "http://127.0.0.1:1/a/two_1.png", "imageurl2": "http://127.0.0.1:1/a/two_2.png",
         "iosurl": "https://example.invalid/two", "iosurlschemes": "jp.example.two"},
        {"imageurl1": "http://127.0.0.1:1/a/three_1.png", "imageurl2": "http://127.0.0.1:1/a/three_2.png",
         "iosurl": "https://example.invalid/three", "iosurlschemes": "jp.example.three"}]})";

    /// Writes the save, caches the pictures named in `cachedNames` and lets the store choose `missing`;
    /// the review prompt opens at set-up unless `reviewAnswered`.
    void prepare(const std::string& missing, std::vector<std::string> cachedNames, int exp = 3000,
                 int round = 1, bool reviewAnswered = true) {
        writeSave({{"numstart", stage::Value(5)},
                   {"tutorialstate", stage::Value(9)},
                   {"reviewflg", stage::Value(reviewAnswered)},
                   {"exp", stage::Value(exp)},
                   {"round", stage::Value(round)}});
        const std::string promo = std::string(USAGI_SOURCE_DIR) + "/assets/promo/";
        for (const std::string& name : cachedNames) {
            const bool second = name.find("_2") != std::string::npos;
            std::filesystem::copy_file(promo + (second ? "banner_b.png" : "banner_a.png"),
                                       data_.path() + "/" + name);
        }
        std::set<std::string> installed = {"jp.example.one", "jp.example.two", "jp.example.three"};
        installed.erase(missing);
        services_->setInstalled(installed);
        data().takeInfoDocument(kDoc);
        data().setYarbAd();
    }
    static std::vector<std::string> allPictures() {
        return {"one_1.png", "one_2.png", "two_1.png", "two_2.png", "three_1.png", "three_2.png"};
    }
    std::vector<std::string> viewsSent() const {
        std::vector<std::string> out;
        for (const auto& call : services_->callsTo("trackerSendView")) {
            out.push_back(call.args.at(0).asString());
        }
        return out;
    }
    bool topIconShown() const {
        return NendIconModule::state().asValueMap().at("top").asValueMap().at("shown").asBool();
    }
};
