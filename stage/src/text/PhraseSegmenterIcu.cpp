// Phrase breaks from ICU's line breaker with the locale `ja@lw=phrase`, which keeps the words of its
// dictionary together and breaks after their particles. Its dictionary misses words, though, and it
// then breaks inside them: 親|密度, 叶え|ちゃ|いま|しょう, くだ|さい, ちょっとお|邪魔. A phrase of
// Japanese begins with its content word and ends on its particles, so a break that the shapes of
// the two characters around it rule out is dropped: between two kanji (a compound), after a kanji
// before kana (its inflected ending), after a digit before its counter, after the honorific お or
// ご, and between two hiragana unless the first is a particle or verb ending that closes a phrase
// (ICU keeps katakana runs whole by itself). These rules only ever take breaks away, so a word ICU knows
// stays whole and one it does not know is no longer cut; a phrase left too long for its line is
// broken by the character rules at its end.
#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>
#include <mutex>

#include "stage/base/Log.h"
#include "stage/text/PhraseBreaks.h"

namespace stage {

namespace {

bool isKanji(UChar32 c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FFFF) || c == 0x3005 || c == 0x3006; // 々 〆
}
bool isHiragana(UChar32 c) {
    return c >= 0x3041 && c <= 0x309F;
}
bool isKatakana(UChar32 c) {
    return (c >= 0x30A1 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F);
}
bool isDigit(UChar32 c) {
    return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19);
}
// The kana after which a phrase ends: case and binding particles, the て and ば of a linked verb
// (食べて|みる, 行けば|いい), and the plain past and present endings of a verb before the word it
// describes (しまった|うさぎ, 撫でる|こと).
bool closesPhrase(UChar32 c) {
    static constexpr char16_t kParticles[] = u"のはがをにでともへやてばたる";
    for (const char16_t p : kParticles) {
        if (p != 0 && c == p) {
            return true;
        }
    }
    return false;
}

bool keepBreak(UChar32 before, UChar32 after) {
    if (isKanji(before) && (isKanji(after) || isHiragana(after))) {
        return false;
    }
    if (isDigit(before) && isKanji(after)) {
        return false;
    }
    if ((before == U'お' || before == U'ご') && (isKanji(after) || isHiragana(after) || isKatakana(after))) {
        return false;
    }
    if (isHiragana(before) && isHiragana(after)) {
        return closesPhrase(before);
    }
    return true;
}

// One breaker for the whole program: making one reads ICU's rules and dictionary.
struct Breaker {
    std::mutex lock;
    std::unique_ptr<icu::BreakIterator> iterator;
    bool failed = false;
};

Breaker& breaker() {
    static Breaker b;
    return b;
}

} // namespace

bool PhraseBreaks::haveSegmenter() {
    return true;
}

std::vector<size_t> PhraseBreaks::segment(std::string_view paragraph) {
    std::vector<size_t> breaks;
    if (paragraph.empty()) {
        return breaks;
    }
    Breaker& b = breaker();
    const std::lock_guard<std::mutex> guard(b.lock);
    UErrorCode status = U_ZERO_ERROR;
    if (!b.iterator && !b.failed) {
        b.iterator.reset(icu::BreakIterator::createLineInstance(icu::Locale("ja@lw=phrase"), status));
        if (U_FAILURE(status) || !b.iterator) {
            Log::write("text: no phrase line breaker (%s); texts wrap between characters", u_errorName(status));
            b.iterator.reset();
            b.failed = true;
        }
    }
    if (!b.iterator) {
        return breaks;
    }
    status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, paragraph.data(), static_cast<int64_t>(paragraph.size()), &status);
    if (U_FAILURE(status)) {
        utext_close(text);
        return breaks;
    }
    b.iterator->setText(text, status);
    const auto* bytes = reinterpret_cast<const uint8_t*>(paragraph.data());
    const auto length = static_cast<int32_t>(paragraph.size());
    if (U_SUCCESS(status)) {
        for (int32_t at = b.iterator->next(); at != icu::BreakIterator::DONE && at < length;
             at = b.iterator->next()) {
            int32_t i = at;
            UChar32 before = 0, after = 0;
            U8_PREV(bytes, 0, i, before);
            i = at;
            U8_NEXT(bytes, i, length, after);
            if (keepBreak(before, after)) {
                breaks.push_back(static_cast<size_t>(at));
            }
        }
    }
    // The iterator must not keep a text that is about to go away.
    UText* empty = utext_openUChars(nullptr, u"", 0, &status);
    status = U_ZERO_ERROR;
    b.iterator->setText(empty, status);
    utext_close(text);
    utext_close(empty);
    return breaks;
}

} // namespace stage
