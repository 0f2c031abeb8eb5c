#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "DataManager.h"
#include "TempDir.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Plist.h"

/// A fresh process as far as progress goes: its own writable directory and resource directory
/// (holding a small experience table unless told otherwise), a fixed clock and a new DataManager.
class SaveFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kT0 = 1'900'000'000; // past 2038's 32-bit limit on purpose

    void SetUp() override {
        auto& fu = stage::FileUtils::getInstance();
        savedSearchPaths_ = fu.getSearchPaths();
        fu.setWritablePath(data_.path());
        fu.setSearchPaths({resources_.path()});
        writeExpTable("<integer>100</integer><integer>300</integer><integer>600</integer>");
        stage::Clock::useFixed(kT0);
        stage::Log::clear();
        DataManager::resetInstance();
    }
    void TearDown() override {
        DataManager::resetInstance();
        stage::FileUtils::getInstance().setSearchPaths(savedSearchPaths_);
        stage::Clock::useSystem();
    }

    void writeExpTable(const std::string& arrayItems) {
        std::ofstream(resources_.path() + "/exp.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>exp</key><array>"
            << arrayItems << "</array></dict></plist>";
    }
    /// Writes data.plist with the given entries, as an older build or another process would have.
    void writeSave(const stage::ValueMap& entries) {
        ASSERT_TRUE(stage::Plist::writeFile(stage::Value(entries), savePath()));
    }
    std::string savePath() const { return data_.path() + "/data.plist"; }
    /// A DataManager that has loaded the save file, as at start-up.
    DataManager& loaded() {
        DataManager* dm = DataManager::getInstance();
        dm->load();
        return *dm;
    }

    TempDir data_;
    TempDir resources_;
    std::vector<std::string> savedSearchPaths_;
};
