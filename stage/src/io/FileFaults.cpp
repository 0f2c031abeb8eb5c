/*
 * Makes chosen file operations fail on request. While an instance exists it is published through
 * active_, and enter() records each call it is given and returns the error to simulate, or a
 * default verdict when no rule applies. Rules can pick a call by number, every call of one
 * operation, or a limited number of coming calls.
 */
#include "stage/io/FileFaults.h"

#include <cstdlib>

#include "stage/base/Log.h"

namespace stage {

std::atomic<FileFaults*> FileFaults::active_{nullptr};

FileFaults::FileFaults() {
    FileFaults* none = nullptr;
    if (!active_.compare_exchange_strong(none, this)) {
        // Two seams would each see half of the calls; a test that does this is wrong at once.
        Log::write("files: a second FileFaults was installed");
        std::abort();
    }
}

FileFaults::~FileFaults() {
    active_.store(nullptr);
}

void FileFaults::failAt(int nth, int error, Mode mode, bool shortWrite) {
    // Counted from now: with count() at 4, an nth of 1 picks call 5. Zero or less turns this rule
    // off.
    failAt_ = nth > 0 ? count() + nth : 0;
    error_ = error;
    mode_ = mode;
    shortWrite_ = shortWrite;
}

void FileFaults::failEvery(Op op, int error) {
    failEvery_ = true;
    everyOp_ = op;
    everyError_ = error;
}

void FileFaults::failNext(Op op, int error, int times) {
    // Entries for the same operation are used up in the order they were added.
    opFailures_.push_back({op, error, times});
}

void FileFaults::clear() {
    failAt_ = 0;
    failEvery_ = false;
    opFailures_.clear();
    calls_.clear();
}

FileFaults::Verdict FileFaults::enter(Op op, const std::string& path) {
    const int index = count() + 1;
    // With failAt_ at 5, FromThenOn fails calls 5, 6, 7 and onward; otherwise only call 5 fails.
    const bool chosen = failAt_ > 0 && (index == failAt_ || (mode_ == Mode::FromThenOn && index > failAt_));
    const bool every = failEvery_ && op == everyOp_;
    // A call that already fails by another rule does not use up a queued failure.
    if (!chosen && !every) {
        for (OpFailure& f : opFailures_) {
            if (f.op == op && f.times > 0) {
                --f.times;
                calls_.push_back({op, path, true});
                return {f.error, false};
            }
        }
    }
    calls_.push_back({op, path, chosen || every});
    // When both rules match, the numbered one decides the error.
    if (!chosen) {
        return every ? Verdict{everyError_, false} : Verdict{};
    }
    // Only the first failing write of a run writes part of its bytes.
    return {error_, shortWrite_ && op == Op::Write && index == failAt_};
}

const char* FileFaults::name(Op op) {
    switch (op) {
    case Op::Open: return "open";
    case Op::Read: return "read";
    case Op::Close: return "close";
    case Op::TempFile: return "mkstemp";
    case Op::Write: return "write";
    case Op::Sync: return "fsync";
    case Op::Rename: return "rename";
    case Op::Link: return "link";
    case Op::Unlink: return "unlink";
    case Op::OpenDir: return "open directory";
    case Op::SyncDir: return "fsync directory";
    case Op::CloseDir: return "close directory";
    }
    return "?";
}

} // namespace stage
