/*
 * Writes property lists, settings and plain files into temporary directories and reads them back,
 * and hands the parser documents it has to refuse or read in part. The plist tests go through XML
 * and binary alike; small builders in the unnamed namespace make the documents no normal writer
 * would produce, and parseText feeds them in with their length. FileUtils, UserDefault and the log
 * are shared by the whole process, so tests that change the search paths put the former ones back,
 * and the log is cleared before its lines are looked for.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "TempDir.h"
#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Plist.h"
#include "stage/io/UserDefault.h"

using namespace stage;

TEST(Plist, RoundTripsEveryValueKindThroughXml) {
    TempDir dir;
    // The first and third numbers lie outside a signed 32-bit integer: -2147483649 is one below
    // its minimum and 4102444800 is above its maximum of 2147483647. Either would come back
    // changed if a step narrowed it.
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
    // The text itself is checked as well, since a writer and a reader wrong in the same way would
    // still agree with each other.
    EXPECT_NE(Plist::toXml(Value(in)).find("<integer>-2147483649</integer>"), std::string::npos);
}

TEST(Plist, RejectsWhatIsNotAPropertyList) {
    TempDir dir;
    // The last document breaks off after a key, with neither a value nor closing tags.
    for (const std::string junk : {"", "garbage", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"}) {
        const std::string path = dir.path() + "/bad.plist";
        std::ofstream(path) << junk;
        // readDictionary answers with an empty map and no error, so a caller cannot tell a broken
        // file from an empty dictionary; readFile keeps that difference in its optional.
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
    // The search paths belong to the one FileUtils instance and would otherwise point later tests
    // at directories that are gone.
    const auto saved = fu.getSearchPaths();
    fu.setSearchPaths({a.path(), b.path()});
    // The name exists in both directories, and the first path in the list decides. The contents
    // differ too, so the read below shows which file was really opened.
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
    // This first write gives the refused one something to lose. Without write permission on the
    // directory no temporary file can be made in it, although f.txt itself stays writable: a write
    // in place would succeed and fail the test.
    ASSERT_TRUE(FileUtils::writeFileAtomically(path, "first"));
    ::chmod(dir.path().c_str(), 0500);
    const bool wrote = FileUtils::writeFileAtomically(path, "second");
    ::chmod(dir.path().c_str(), 0700);
    if (::geteuid() != 0) { // root ignores directory permissions
        EXPECT_FALSE(wrote);
        EXPECT_EQ(FileUtils::getInstance().getStringFromFile(path).value_or(""), "first");
    }
    // The directory has its permissions back by now, so this failure comes from the missing
    // folders alone.
    EXPECT_FALSE(FileUtils::writeFileAtomically(dir.path() + "/no/such/dir/f.txt", "x"));
    // No temporary files are left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    // Only f.txt remains. The count holds for root too, whose second write replaces the file
    // instead of adding one.
    EXPECT_EQ(entries, 1);
}

TEST(UserDefault, IntegersSurviveAReload) {
    TempDir dir;
    auto& fu = FileUtils::getInstance();
    fu.setWritablePath(dir.path());
    auto& ud = UserDefault::getInstance();
    // The instance may hold values read earlier from another directory; reloading after the path
    // is set makes it start from the new, empty one.
    ud.reload();
    EXPECT_EQ(ud.getIntegerForKey("keysound", 1), 1);
    ud.setIntegerForKey("keysound", 0);
    ASSERT_TRUE(ud.flush());
    ud.reload();
    // The stored 0 differs from the fallback 1, so this read cannot pass by falling back on the
    // default.
    EXPECT_EQ(ud.getIntegerForKey("keysound", 1), 0);
    ud.reload();
}

namespace {
const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";

// A binary property list of `depth` arrays, each holding the next, the last one empty.
std::string nestedBinary(std::uint32_t depth) {
    std::string body = "bplist00";
    std::vector<std::uint32_t> offsets;
    // Appends a number with its highest byte first, the order the binary format uses for offsets,
    // references and the trailer.
    auto be32 = [&body](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) {
            body += static_cast<char>((v >> s) & 0xff);
        }
    };
    for (std::uint32_t i = 0; i < depth; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(body.size()));
        // A1 marks an array of one element, followed by the four-byte number of the object it
        // holds. Each such object takes 5 bytes after the 8-byte header, so for a depth of 2 the
        // objects start at 8, 13 and 18 and the offset table at 19.
        body += '\xA1';
        be32(i + 1);
    }
    offsets.push_back(static_cast<std::uint32_t>(body.size()));
    // A0 is an array of no elements. It comes on top of the `depth` arrays above, so the document
    // holds depth + 1 of them.
    body += '\xA0';
    const auto table = static_cast<std::uint32_t>(body.size());
    for (const std::uint32_t o : offsets) {
        be32(o);
    }
    // The 32-byte trailer: six zero bytes, the widths of an offset and of a reference (4 each),
    // then three 64-bit numbers giving the object count, the top object (0, the outermost array)
    // and where the offset table starts.
    body += std::string(6, '\0') + '\4' + '\4';
    for (const std::uint64_t v : {std::uint64_t{offsets.size()}, std::uint64_t{0}, std::uint64_t{table}}) {
        // be32 writes only 32 bits, so each 64-bit number goes out as two halves, the high one
        // first.
        be32(static_cast<std::uint32_t>(v >> 32));
        be32(static_cast<std::uint32_t>(v));
    }
    return body;
}

// A binary dictionary {key: string} whose marked character (Q) becomes NUL in the file. A non-ASCII
// letter makes the writer store both as UTF-16, where the reader keeps the NUL.
std::string binaryWithNul(bool inKey) {
    const std::string plain = inKey ? "k\xC3\xA9Qy" : "key";
    const std::string text = inKey ? "text" : "a\xC3\xA9Qb";
    const std::string xml = kXmlHead + "<dict><key>" + plain + "</key><string>" + text + "</string></dict></plist>";
    const auto parsed = Plist::parse(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
    EXPECT_TRUE(parsed.has_value());
    std::string bin = Plist::toBinary(*parsed);
    // In big-endian UTF-16 the letter Q is a zero byte followed by its ASCII code. Clearing the
    // second byte makes the character NUL and leaves every length and offset in the file valid.
    // The scan starts at 1 because it looks one byte back.
    for (std::size_t i = 1; i < bin.size(); ++i) {
        if (bin[i] == 'Q' && bin[i - 1] == '\0') {
            bin[i] = '\0';
        }
    }
    return bin;
}

// The length is passed along, so a NUL inside the document does not end it early.
std::optional<Value> parseText(const std::string& s) {
    return Plist::parse(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
} // namespace

// A key holding a NUL is refused, since the library keeps keys as C strings (it cut "exp" and a NUL
// to "exp" without a word); a string value holding one is read as its bytes, so that a save is not
// thrown away over a field the game may not even read.
TEST(Plist, RefusesKeysHoldingANulAndReadsStringValuesHoldingOneAsTheirBytes) {
    // Built by count, since a literal "\0" turned into a string would come out with no characters.
    const std::string nul(1, '\0');
    // The entry b follows the one under test, so finding it shows that reading went on past what
    // was left out.
    auto xml = [&](const std::string& key, const std::string& text) {
        return kXmlHead + "<dict><key>" + key + "</key><string>" + text + "</string><key>b</key><true/></dict></plist>";
    };
    struct Case {
        const char* name;
        std::string doc;
        // The key and the text expected; no key: refused.
        std::string key;
        std::string text;
    };
    const Case cases[] = {
        // The XML reader keeps the length of such a text but not its bytes: the entry is left out.
        {"XML, a value holding a NUL", xml("a", "a" + nul + "b"), "b", ""},
        {"XML, a value starting and ending with a NUL", xml("a", nul + "a" + nul), "b", ""},
        {"XML, a value holding a NUL in an array",
         kXmlHead + "<dict><key>b</key><array><string>x</string><string>" + nul + "</string><true/></array></dict></plist>",
         "b", ""},
        {"XML, a key holding a NUL at its end", xml("exp" + nul, "x"), "", ""},
        {"XML, a key holding a NUL at its start", xml(nul + "exp", "x"), "", ""},
        {"XML, a key holding a NUL in a comment", xml("ex<!--" + nul + "-->p", "x"), "", ""},
        {"binary from the writer, a UTF-16 value holding a NUL", binaryWithNul(false), "key", "a\xC3\xA9" + nul + "b"},
        {"binary from the writer, a UTF-16 key holding a NUL", binaryWithNul(true), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log::clear();
        const auto read = parseText(c.doc);
        // The expected key picks the check: none means refused, b means that the entry with the
        // NUL was left out, and any other key has its text compared.
        if (c.key.empty()) {
            EXPECT_FALSE(read.has_value());
            EXPECT_TRUE(Log::contains("a key holds a NUL"));
            continue;
        }
        ASSERT_TRUE(read.has_value());
        const ValueMap& dict = read->asValueMap();
        if (c.key == "b") {
            // What the library could not keep is left out, and the rest is read.
            EXPECT_EQ(dict.count("a"), 0u);
            EXPECT_TRUE(Log::contains("holding a NUL left out"));
            const Value& b = dict.at("b");
            // In the array case the elements x, NUL and true become two, with true moved up to
            // index 1. In the other cases b is the boolean itself.
            EXPECT_TRUE(b.isVector() ? b.asValueVector().size() == 2 && b.asValueVector()[1].asBool() : b.asBool());
            continue;
        }
        // Both sides are counted strings, so the comparison goes past the NUL and covers all 5
        // bytes of the expected text.
        EXPECT_EQ(dict.at(c.key).asString(), c.text);
    }
    // The same documents without the NUL read as usual.
    const std::string clean = kXmlHead + "<dict><key>k\xC3\xA9y</key><string>a\xC3\xA9" "b</string></dict></plist>";
    const auto back = parseText(Plist::toBinary(*parseText(clean)));
    ASSERT_TRUE(back.has_value());
    // The literals are split before the b because it is a hex digit and would be read as part of
    // the escape.
    EXPECT_EQ(back->asValueMap().at("k\xC3\xA9y").asString(), "a\xC3\xA9" "b");
}

TEST(Plist, NestingDeeperThanTheLimitIsRefusedWithALogLine) {
    // The dictionary is a container too, so the document nests depth + 1 of them.
    auto nestedXml = [](int depth) {
        std::string s = kXmlHead + "<dict><key>exp</key>";
        for (int i = 0; i < depth; ++i) s += "<array>";
        for (int i = 0; i < depth; ++i) s += "</array>";
        return s + "</dict></plist>";
    };
    Log::clear();
    // With the dictionary around them, kMaxDepth - 1 arrays come to exactly kMaxDepth containers,
    // which still has to be read.
    EXPECT_TRUE(parseText(nestedXml(Plist::kMaxDepth - 1)).has_value());
    EXPECT_FALSE(parseText(nestedXml(Plist::kMaxDepth + 1)).has_value());
    EXPECT_FALSE(parseText(nestedXml(50000)).has_value());
    // Deep enough that libplist's own recursive free would overflow the stack once it built the tree.
    EXPECT_FALSE(parseText(nestedXml(400000)).has_value());
    EXPECT_TRUE(Log::contains("nested deeper than"));
    // Closing tags hidden in a comment or CDATA do not cancel real depth.
    const std::string hidden = kXmlHead + "<!-- " + [] { std::string c; for (int i = 0; i < 500; ++i) c += "</array>"; return c; }() +
                               " -->" + nestedXml(500).substr(kXmlHead.size());
    // Counting the 500 closing tags in the comment would start the depth at -500, and the
    // dictionary and 500 arrays would then bring it only to 1.
    EXPECT_FALSE(parseText(hidden).has_value());
    // There are no tags to count here; the depth lies in the references from object to object.
    // Again one array is added to the argument, which makes kMaxDepth in all.
    EXPECT_TRUE(parseText(nestedBinary(Plist::kMaxDepth - 1)).has_value());
    EXPECT_FALSE(parseText(nestedBinary(Plist::kMaxDepth + 1)).has_value());
    EXPECT_FALSE(parseText(nestedBinary(20000)).has_value());
}

TEST(FileUtils, ADirectoryInAFilesPlaceIsUnreadableWhicheverWayItIsNamed) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/data.plist");
    auto& fu = FileUtils::getInstance();
    const auto saved = fu.getSearchPaths();
    fu.setSearchPaths({dir.path()});
    // The full path goes straight to the directory, while the bare name below reaches the same one
    // through the search paths.
    EXPECT_FALSE(fu.getDataFromFile(dir.path() + "/data.plist").has_value());
    EXPECT_FALSE(fu.getDataFromFile("data.plist").has_value());
    EXPECT_TRUE(Plist::readDictionary(dir.path() + "/data.plist").empty());
    fu.setSearchPaths(saved);
}

TEST(FileUtils, AtomicWriteReplacesTheTargetOfASymbolicLink) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/real");
    const std::string target = dir.path() + "/real/data.plist";
    std::ofstream(target) << "old";
    const std::string link = dir.path() + "/data.plist";
    // The link's target is relative, so it has to be resolved from the folder of the link and not
    // from the working directory.
    std::filesystem::create_symlink("real/data.plist", link);
    ASSERT_TRUE(FileUtils::writeFileAtomically(link, std::string("new")));
    // Renaming the new file over the link itself would have left a plain file here and the old
    // data in the target.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(FileUtils::getInstance().getStringFromFile(target).value_or(""), "new");
    // A link whose target does not exist yet creates it.
    const std::string dangling = dir.path() + "/settings.plist";
    std::filesystem::create_symlink("real/settings.plist", dangling);
    ASSERT_TRUE(FileUtils::writeFileAtomically(dangling, std::string("s")));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(FileUtils::getInstance().getStringFromFile(dir.path() + "/real/settings.plist").value_or(""), "s");
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/real")) {
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
    }
}

TEST(FileUtils, StaleTemporaryFilesAreRemovedWhenTheWritableDirectoryIsSet) {
    TempDir dir;
    // Each name has the whole pattern: a leading dot, a name, .tmp. and six letters or digits.
    for (const char* name : {".data.plist.tmp.a1B2c3", ".UserDefault.plist.tmp.zzzzzz", ".x.tmp.Qq0Qq0"}) {
        std::ofstream(dir.path() + "/" + name) << "partial";
    }
    // Not ours: other names, and a directory of a matching name.
    for (const char* name : {"data.plist", "notes.tmp.abcdef", ".data.plist.tmp.short"}) {
        // The first has no .tmp. part, the second no leading dot, and the third ends in five
        // characters where six are needed.
        std::ofstream(dir.path() + "/" + name) << "keep";
    }
    std::filesystem::create_directory(dir.path() + "/.dir.tmp.abcdef");
    auto& fu = FileUtils::getInstance();
    const std::string before = fu.getWritablePath();
    // Setting the path is what triggers the removal; nothing else is called before the directory
    // is listed.
    fu.setWritablePath(dir.path());
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        left.push_back(e.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".data.plist.tmp.short", ".dir.tmp.abcdef", "data.plist",
                                              "notes.tmp.abcdef"}));
    fu.setWritablePath(before);
}
