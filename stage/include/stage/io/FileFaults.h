#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace stage {

/// A seam for tests in the file layer: each system call that FileUtils makes to read, write, move
/// and flush files asks the installed FileFaults first, which records the call and may fail it. A
/// test installs one by constructing it (one at a time) and removes it by destroying it. With none
/// installed a call costs one load of a pointer.
class FileFaults {
public:
    enum class Op { Open, Read, Close, TempFile, Write, Sync, Rename, Link, Unlink, OpenDir, SyncDir, CloseDir };
    /// One call as the file layer made it; `path` is the file or directory it was about.
    struct Call {
        Op op;
        std::string path;
        bool failed;
    };
    /// How the chosen call fails: once, or that call and every later one. A write that fails with
    /// `shortWrite` writes half its bytes and reports so, as a full disk does, before any later
    /// write fails.
    enum class Mode { Once, FromThenOn };

    FileFaults();
    ~FileFaults();
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    /// Fails the `nth` call from now (1 is the next one) with `error`; 0 fails none.
    void failAt(int nth, int error, Mode mode = Mode::Once, bool shortWrite = false);
    /// Fails every call of `op` from now on with `error`, beside what failAt() chooses: a full disk
    /// fails each write wherever it falls among the other calls.
    void failEvery(Op op, int error);
    /// Fails the next `times` calls of `op` with `error`, besides what failAt chose: for a path
    /// that takes two different calls failing, such as a system without renameat2 and without links.
    void failNext(Op op, int error, int times = 1);
    /// Every call since construction (or the last clear()), in order.
    const std::vector<Call>& calls() const { return calls_; }
    void clear();
    /// Calls made since construction or the last clear().
    int count() const { return static_cast<int>(calls_.size()); }
    static const char* name(Op op);

    /// The installed seam, or null.
    static FileFaults* active() { return active_.load(std::memory_order_relaxed); }

    /// For the file layer: records the call; the error it must fail with (0: go ahead) and whether a
    /// failing write writes half its bytes instead.
    struct Verdict {
        int error = 0;
        bool shortWrite = false;
    };
    Verdict enter(Op op, const std::string& path);

private:
    static std::atomic<FileFaults*> active_;
    std::vector<Call> calls_;
    int failAt_ = 0;
    int error_ = 0;
    Mode mode_ = Mode::Once;
    bool shortWrite_ = false;
    bool failEvery_ = false;
    Op everyOp_ = Op::Open;
    int everyError_ = 0;
    struct OpFailure {
        Op op;
        int error;
        int times;
    };
    std::vector<OpFailure> opFailures_;
};

} // namespace stage
