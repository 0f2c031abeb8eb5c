// linebreaks: writes the table of phrase breaks for every text of the game, found with the desktop's
// segmenter, for the builds that carry none (the page). Each argument is a text list: one text a
// line, "\n" (backslash, n) marking a line break inside a text, "#" starting a comment line. A text
// list line of the form `{NAMES}SUFFIX` stands for every name of the first list line that begins
// with `NAMES:` joined to SUFFIX (texts the game composes, such as the evolution message).
//
//   linebreaks --out line_breaks.txt assets/texts/game_texts.txt assets/texts/book_descriptions.txt
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stage/io/FileUtils.h"
#include "stage/text/PhraseBreaks.h"

namespace {

std::vector<std::string> paragraphsOf(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        const size_t at = text.find("\\n", from);
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) {
            return out;
        }
        from = at + 2;
    }
}

// `NAMES: a b c`, capital letters before the colon.
bool isNamesLine(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    for (size_t i = 0; i < colon; ++i) {
        if (line[i] < 'A' || line[i] > 'Z') {
            return false;
        }
    }
    return true;
}

int usage() {
    std::cerr << "usage: linebreaks --out FILE TEXT_LIST...\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    std::vector<std::string> lists;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            lists.push_back(a);
        }
    }
    if (out.empty() || lists.empty()) {
        return usage();
    }
    if (!stage::PhraseBreaks::haveSegmenter()) {
        std::cerr << "linebreaks: this build has no segmenter\n";
        return 1;
    }
    std::set<std::string> paragraphs;
    for (const std::string& list : lists) {
        std::ifstream in(list);
        if (!in) {
            std::cerr << "linebreaks: cannot read " << list << "\n";
            return 1;
        }
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty() && line[0] != '#') {
                lines.push_back(line);
            }
        }
        for (const std::string& line : lines) {
            if (isNamesLine(line)) {
                continue;
            }
            std::vector<std::string> texts{line};
            if (line[0] == '{') {
                const size_t close = line.find('}');
                const std::string key = line.substr(1, close == std::string::npos ? 0 : close - 1) + ":";
                texts.clear();
                for (const std::string& names : lines) {
                    if (close != std::string::npos && names.rfind(key, 0) == 0) {
                        std::istringstream words(names.substr(key.size()));
                        for (std::string name; words >> name;) {
                            texts.push_back(name + line.substr(close + 1));
                        }
                    }
                }
                if (texts.empty()) {
                    std::cerr << "linebreaks: " << list << ": no names for " << line << "\n";
                    return 1;
                }
            }
            for (const std::string& text : texts) {
                for (const std::string& p : paragraphsOf(text)) {
                    if (!p.empty() && p.find('\t') == std::string::npos) {
                        paragraphs.insert(p);
                    }
                }
            }
        }
    }
    std::string table;
    for (const std::string& p : paragraphs) {
        table += stage::PhraseBreaks::tableLine(p, stage::PhraseBreaks::segment(p)) + "\n";
    }
    if (!stage::FileUtils::writeFileAtomically(out, table)) {
        std::cerr << "linebreaks: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
