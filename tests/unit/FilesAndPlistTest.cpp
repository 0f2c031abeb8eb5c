#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Plist.h"
#include "stage/io/UserDefault.h"

using namespace stage;

TEST(Plist, RoundTripsEveryValueKindThroughXml) {
    TempDir dir;
    const ValueMap in{{"neg", Value(-2147483649LL)},
                      {"zero", Value(0)},
                      {"big", Value(4102444800LL)},
                      {"flag", Value(true)},
                      {"off", Value(false)},
                      {"real", Value(1.5)},
                      {"text", Value("親密度 ／")},
                      {"list", Value(ValueVector{Value(1), Value("a")})},
                      {"map", Value(ValueMap{{"k", Value(7)}})}};
    const std::string path = dir.path() + "/x.plist";
    ASSERT_TRUE(Plist::writeFile(Value(in), path));
    const auto out = Plist::readFile(path);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->asValueMap(), in);
    EXPECT_NE(Plist::toXml(Value(in)).find("<integer>-2147483649</integer>"), std::string::npos);
}

TEST(Plist, RejectsWhatIsNotAPropertyList) {
    TempDir dir;
    for (const std::string junk : {"", "garbage", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"}) {
        const std::string path = dir.path() + "/bad.plist";
        std::ofstream(path) << junk;
        EXPECT_TRUE(Plist::readDictionary(path).empty()) << junk;
    }
    EXPECT_FALSE(Plist::readFile(dir.path() + "/missing.plist").has_value());
}

TEST(FileUtils, ResolvesThroughSearchPathsInOrder) {
    TempDir a, b;
    std::ofstream(a.path() + "/only_a.txt") << "a";
    std::ofstream(b.path() + "/both.txt") << "b";
    std::ofstream(a.path() + "/both.txt") << "a";
    auto& fu = FileUtils::getInstance();
    const auto saved = fu.getSearchPaths();
    fu.setSearchPaths({a.path(), b.path()});
    EXPECT_EQ(fu.fullPathForFilename("both.txt"), a.path() + "/both.txt");
    EXPECT_EQ(fu.fullPathForFilename("only_a.txt"), a.path() + "/only_a.txt");
    EXPECT_EQ(fu.fullPathForFilename("nowhere.txt"), "");
    EXPECT_FALSE(fu.isFileExist("nowhere.txt"));
    EXPECT_EQ(fu.getStringFromFile("both.txt").value_or(""), "a");
    fu.setSearchPaths(saved);
}

TEST(FileUtils, AtomicWriteLeavesOldFileWhenItCannotWrite) {
    TempDir dir;
    const std::string path = dir.path() + "/f.txt";
    ASSERT_TRUE(FileUtils::writeFileAtomically(path, "first"));
    ::chmod(dir.path().c_str(), 0500);
    const bool wrote = FileUtils::writeFileAtomically(path, "second");
    ::chmod(dir.path().c_str(), 0700);
    if (::geteuid() != 0) { // root ignores directory permissions
        EXPECT_FALSE(wrote);
        EXPECT_EQ(FileUtils::getInstance().getStringFromFile(path).value_or(""), "first");
    }
    EXPECT_FALSE(FileUtils::writeFileAtomically(dir.path() + "/no/such/dir/f.txt", "x"));
    // No temporary files are left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(UserDefault, IntegersSurviveAReload) {
    TempDir dir;
    auto& fu = FileUtils::getInstance();
    fu.setWritablePath(dir.path());
    auto& ud = UserDefault::getInstance();
    ud.reload();
    EXPECT_EQ(ud.getIntegerForKey("keysound", 1), 1);
    ud.setIntegerForKey("keysound", 0);
    ASSERT_TRUE(ud.flush());
    ud.reload();
    EXPECT_EQ(ud.getIntegerForKey("keysound", 1), 0);
    ud.reload();
}
