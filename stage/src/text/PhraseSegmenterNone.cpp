// Builds without ICU (the page, Android) know phrases only from the build's table.
#include "stage/text/PhraseBreaks.h"

namespace stage {

bool PhraseBreaks::haveSegmenter() {
    return false;
}

std::vector<size_t> PhraseBreaks::segment(std::string_view) {
    return {};
}

} // namespace stage
