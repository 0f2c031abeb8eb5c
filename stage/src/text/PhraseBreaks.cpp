// The table half of the phrase breaks: the break points of the game's fixed texts as the desktop's
// segmenter found them when the game was built, for builds that carry no segmenter of their own.
#include "stage/text/PhraseBreaks.h"

#include <map>

#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"

namespace stage {

namespace {

struct Table {
    std::map<std::string, std::vector<size_t>, std::less<>> breaks;
    bool loaded = false;
};

Table& table() {
    static Table t;
    return t;
}

} // namespace

std::vector<size_t> PhraseBreaks::find(std::string_view paragraph) {
    if (haveSegmenter()) {
        return segment(paragraph);
    }
    return fromTable(paragraph);
}

std::vector<size_t> PhraseBreaks::fromTable(std::string_view paragraph) {
    Table& t = table();
    if (!t.loaded) {
        // The page may fetch its later resources after the first labels; until the table is there,
        // texts wrap by the character rules and the table is looked for again next time.
        const std::string path = FileUtils::getInstance().fullPathForFilename(kTableFile);
        if (path.empty() || !loadTable(path)) {
            return {};
        }
    }
    const auto it = t.breaks.find(paragraph);
    return it == t.breaks.end() ? std::vector<size_t>{} : it->second;
}

bool PhraseBreaks::loadTable(const std::string& path) {
    const auto content = FileUtils::getInstance().getStringFromFile(path);
    if (!content) {
        Log::write("text: cannot read the line-break table %s", path.c_str());
        return false;
    }
    Table& t = table();
    t.breaks.clear();
    size_t pos = 0;
    while (pos < content->size()) {
        size_t nl = content->find('\n', pos);
        if (nl == std::string::npos) {
            nl = content->size();
        }
        const std::string_view line(content->data() + pos, nl - pos);
        pos = nl + 1;
        std::string paragraph;
        std::vector<size_t> breaks;
        size_t from = 0;
        while (true) {
            const size_t tab = line.find('\t', from);
            paragraph.append(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
            if (tab == std::string_view::npos) {
                break;
            }
            breaks.push_back(paragraph.size());
            from = tab + 1;
        }
        if (!paragraph.empty()) {
            t.breaks[std::move(paragraph)] = std::move(breaks);
        }
    }
    t.loaded = true;
    return true;
}

void PhraseBreaks::forgetTable() {
    table() = Table{};
}

std::string PhraseBreaks::tableLine(std::string_view paragraph, const std::vector<size_t>& breaks) {
    std::string line;
    size_t from = 0;
    for (const size_t b : breaks) {
        if (b <= from || b >= paragraph.size()) {
            continue;
        }
        line.append(paragraph.substr(from, b - from));
        line.push_back('\t');
        from = b;
    }
    line.append(paragraph.substr(from));
    return line;
}

} // namespace stage
