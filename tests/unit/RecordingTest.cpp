// A session recording written and read back: every kind of input with its fields and frame, the
// answers with their bodies, the start files; and the network tape that records and serves them.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "EngineFixture.h"
#include "SampleRecording.h"
#include "TempDir.h"
#include "stage/base/Log.h"
#include "stage/io/FileFaults.h"
#include "stage/net/HttpClient.h"
#include "stage/net/HttpTape.h"

using namespace stage;
using Kind = RecordedInput::Kind;

TEST(Recording, WhatIsWrittenIsReadBackFrameForFrame) {
    TempDir home;
    const std::string data = home.path() + "/data", rec = home.path() + "/rec";
    std::filesystem::create_directory(data);
    sample::write(rec, data);

    std::string error;
    const std::optional<Recording> r = Recording::load(rec, error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->start.seed, 3u);
    EXPECT_EQ(r->start.epoch, sample::kEpoch);
    EXPECT_EQ(r->start.width, 600);
    EXPECT_EQ(r->start.height, 800);
    EXPECT_EQ(r->start.infoUrl, "http://127.0.0.1:9/usagi/info.php");
    ASSERT_EQ(r->startFiles.size(), 1u);
    EXPECT_EQ(r->startFiles[0].name, "data.plist");
    EXPECT_TRUE(r->ended);
    EXPECT_FALSE(r->cut);
    ASSERT_EQ(r->frameCount, static_cast<std::uint64_t>(sample::kFrames));
    std::vector<Recording::Frame> frames;
    ASSERT_TRUE(r->eachFrame(
        [&frames](const Recording::Frame& f) {
            frames.push_back(f);
            return true;
        },
        error))
        << error;
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(sample::kFrames));
    EXPECT_FLOAT_EQ(frames[0].dt, 1.0f / 60);
    EXPECT_EQ(frames[239].clock, sample::kEpoch + 4);

    ASSERT_EQ(frames[2].answers.size(), 1u);
    const HttpTape::Answer& a = frames[2].answers[0];
    EXPECT_EQ(a.request, 1u);
    EXPECT_EQ(a.response.status, 500);
    EXPECT_FALSE(a.response.succeeded);
    EXPECT_EQ(a.response.error, "HTTP status 500");
    EXPECT_EQ(a.response.body, std::string("busy\0later", 10));

    const auto& shakeFrame = frames[199].inputs;
    ASSERT_EQ(shakeFrame.size(), 3u);
    EXPECT_EQ(shakeFrame[0].kind, Kind::Acceleration);
    EXPECT_EQ(shakeFrame[0].reading.x, 1.5);
    EXPECT_EQ(shakeFrame[0].clock, sample::kEpoch + 3);
    EXPECT_EQ(shakeFrame[2].kind, Kind::Touch);
    EXPECT_EQ(shakeFrame[2].phase, EventDispatcher::TouchPhase::Moved);
    EXPECT_EQ(shakeFrame[2].location.x, 120.0f);
    const auto& lastFrame = frames[209].inputs;
    ASSERT_EQ(lastFrame.size(), 7u);
    const Kind kinds[] = {Kind::CancelTouches, Kind::Background, Kind::Foreground, Kind::KeyPressed,
                          Kind::KeyReleased,   Kind::Resize,     Kind::Insets};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(lastFrame[i].kind, kinds[i]) << i;
    }
    EXPECT_EQ(lastFrame[4].keyCode, 6);
    EXPECT_EQ(lastFrame[5].width, 900);
    EXPECT_EQ(lastFrame[5].height, 1200);
    EXPECT_TRUE(lastFrame[6].insets == (Insets{90, 0, 40.5f, 12}));
    // The frames between hold nothing.
    EXPECT_TRUE(frames[100].inputs.empty());
    EXPECT_TRUE(frames[100].answers.empty());
}

TEST(Recording, AFolderThatHoldsAnythingIsNeverWrittenOver) {
    TempDir home;
    std::ofstream(home.path() + "/notes.txt") << "mine";
    RecordingWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(home.path(), "", RecordingStart{}, error));
    EXPECT_NE(error.find("is not an empty folder"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/session.jsonl"));
}

namespace {

RecordingStart plainStart() {
    RecordingStart start;
    start.seed = 3;
    start.epoch = sample::kEpoch;
    return start;
}

// Frames from..to of 1/60 s, each after a key press: what a session goes on doing.
void keyFrames(RecordingWriter& writer, int from, int to) {
    for (int f = from; f <= to; ++f) {
        RecordedInput key = sample::input(Kind::KeyPressed);
        key.keyCode = f;
        key.clock = sample::kEpoch + f / 60;
        writer.input(key);
        writer.frame(1.0f / 60, sample::kEpoch + f / 60);
    }
}

int logLinesWith(const std::string& needle) {
    int n = 0;
    for (const std::string& line : Log::recent()) {
        n += line.find(needle) != std::string::npos;
    }
    return n;
}

std::vector<Recording::Frame> framesOf(const Recording& r) {
    std::vector<Recording::Frame> frames;
    std::string error;
    EXPECT_TRUE(r.eachFrame(
        [&frames](const Recording::Frame& f) {
            frames.push_back(f);
            return true;
        },
        error))
        << error;
    return frames;
}

std::string lastLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line, last;
    while (std::getline(in, line)) {
        last = line;
    }
    return last;
}

// The first line of the file that holds `needle`.
std::string lineWith(const std::string& path, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line) && line.find(needle) == std::string::npos) {
    }
    return line;
}

// A file size limit for this process, as a full disk: writes past it fail with EFBIG rather than
// raising SIGXFSZ. Only the soft limit is lowered, so that it can be raised again.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit before_{};
    void (*previous_)(int) = nullptr;
};

} // namespace

// An answer whose body cannot be stored ends the recording where its last whole frame ended: a
// line for it without its body would make the whole recording unplayable.
TEST(Recording, AnAnswerWhoseBodyCannotBeKeptStopsTheRecordingAtItsLastWholeFrame) {
    TempDir home;
    const std::string rec = home.path() + "/rec";
    RecordingWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(rec, "", plainStart(), error)) << error;
    keyFrames(writer, 1, 10);
    writer.input(sample::touch(EventDispatcher::TouchPhase::Began, 10, 10));
    Log::clear();
    {
        FileFaults disk;
        disk.failEvery(FileFaults::Op::Write, ENOSPC);
        HttpTape::Answer answer{1, "http://127.0.0.1:9/usagi/info.php", {}};
        answer.response.succeeded = true;
        answer.response.body = "{}";
        writer.answer(answer);
    }
    EXPECT_TRUE(writer.stopped());
    keyFrames(writer, 11, 40); // the game goes on, unrecorded
    writer.end();
    EXPECT_EQ(
        logLinesWith("record: cannot write the recording any more (cannot keep the body of the answer to "
                     "request 1); it ends after frame 10"),
        1);
    EXPECT_EQ(logLinesWith("cannot write the recording"), 1) << "said once";

    const std::optional<Recording> r = Recording::load(rec, error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->frameCount, 10u);
    EXPECT_EQ(r->stopped, "cannot keep the body of the answer to request 1");
    EXPECT_FALSE(r->cut) << "the touch of frame 11 went with its frame";
    EXPECT_FALSE(r->ended);
    const std::vector<Recording::Frame> frames = framesOf(*r);
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames[9].inputs.at(0).keyCode, 10);
    EXPECT_FALSE(std::filesystem::exists(rec + "/answers/1.body"));
}

// The session file fills up mid-frame: what was written of that frame goes, the file ends on a whole
// frame and a last line that says why, and the log says so once. Wherever the limit falls within a
// frame: where there is no room left for the last line, the last frames give theirs.
TEST(Recording, AFullSessionFileStopsTheRecordingAtItsLastWholeFrameAndSaysWhy) {
    for (rlim_t limit = 8000; limit < 8130; ++limit) {
        SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes");
        TempDir home;
        const std::string rec = home.path() + "/rec";
        RecordingWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(rec, "", plainStart(), error)) << error;
        Log::clear();
        {
            const FileSizeLimit full(limit);
            keyFrames(writer, 1, 500);
            writer.end();
        }
        EXPECT_TRUE(writer.stopped());
        const std::string said =
            "record: cannot write the recording any more (File too large); it ends after frame ";
        ASSERT_EQ(logLinesWith(said), 1);
        ASSERT_EQ(logLinesWith("cannot write the recording"), 1) << "said once";

        const std::string session = rec + "/session.jsonl";
        EXPECT_LE(std::filesystem::file_size(session), limit);
        const std::optional<Recording> r = Recording::load(rec, error);
        ASSERT_TRUE(r) << error;
        EXPECT_GT(r->frameCount, 40u);
        EXPECT_EQ(r->stopped, "File too large");
        EXPECT_FALSE(r->cut);
        EXPECT_FALSE(r->ended) << "the end came after the recording stopped";
        EXPECT_EQ(lastLine(session), "{\"f\":" + std::to_string(r->frameCount + 1) +
                                         ",\"k\":\"stop\",\"why\":\"File too large\"}");
        const std::vector<Recording::Frame> frames = framesOf(*r);
        ASSERT_EQ(frames.size(), r->frameCount);
        EXPECT_EQ(frames.back().inputs.at(0).keyCode, static_cast<int>(r->frameCount));
        EXPECT_EQ(logLinesWith(said + std::to_string(r->frameCount) + " "), 1);
    }
}

// The writer never writes a line the reader would refuse: a line of exactly the reader's bound is
// written and read back; one byte over it stops the recording before it, and the recording reads
// up to there, saying why it stopped.
TEST(Recording, ALineOverTheReadersBoundStopsTheRecordingBeforeIt) {
    constexpr std::size_t kReadersBound = 1024 * 1024; // "the line is longer than 1048576 bytes"
    auto answer = [](std::uint64_t request, std::size_t urlBytes) {
        HttpTape::Answer a{request, std::string(urlBytes, 'u'), {}};
        a.response.succeeded = true;
        a.response.status = 200;
        a.response.body = "{}";
        return a;
    };
    TempDir home;
    // The answer's line without its address, as long as it will be at frame 11 for requests 1 and 2.
    std::size_t around = 0;
    {
        RecordingWriter probe;
        std::string error;
        ASSERT_TRUE(probe.open(home.path() + "/probe", "", plainStart(), error)) << error;
        keyFrames(probe, 1, 10);
        probe.answer(answer(1, 1));
        probe.frame(1.0f / 60, sample::kEpoch);
        around = lineWith(home.path() + "/probe/session.jsonl", "\"k\":\"answer\"").size() - 1;
    }
    const std::string rec = home.path() + "/rec";
    RecordingWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(rec, "", plainStart(), error)) << error;
    keyFrames(writer, 1, 10);
    writer.answer(answer(1, kReadersBound - around));
    writer.frame(1.0f / 60, sample::kEpoch);
    EXPECT_FALSE(writer.stopped()) << "a line of the reader's bound is one it reads";
    Log::clear();
    writer.answer(answer(2, kReadersBound - around + 1));
    writer.frame(1.0f / 60, sample::kEpoch);
    EXPECT_TRUE(writer.stopped());
    keyFrames(writer, 13, 20);
    writer.end();
    EXPECT_EQ(logLinesWith("cannot write the recording any more (a record longer than a recording's line may be); "
                           "it ends after frame 11"),
              1);

    const std::optional<Recording> r = Recording::load(rec, error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->frameCount, 11u);
    EXPECT_EQ(r->stopped, "a record longer than a recording's line may be");
    const std::vector<Recording::Frame> frames = framesOf(*r);
    ASSERT_EQ(frames.size(), 11u);
    ASSERT_EQ(frames[10].answers.size(), 1u);
    EXPECT_EQ(frames[10].answers[0].url.size(), kReadersBound - around);
}

// Given a bound (the page's, in memory), the recording stops on a whole frame with the line saying
// why before it would pass it, whatever takes it there: the frames' lines, one answer's body too
// large for what is left, or the bodies of many small answers that each fit. The stop line fits
// within the bound, and a start larger than the bound is refused at once.
TEST(Recording, ABoundedRecordingEndsOnAWholeFrameWithinItsBound) {
    enum class Filler { Lines, OneBody, ManyBodies };
    for (const Filler filler : {Filler::Lines, Filler::OneBody, Filler::ManyBodies}) {
        SCOPED_TRACE(filler == Filler::Lines     ? "the frames' lines"
                     : filler == Filler::OneBody ? "an answer's body"
                                                 : "many answers' bodies");
        TempDir home;
        const std::string rec = home.path() + "/rec";
        RecordingWriter writer;
        writer.setBound(20000);
        std::string error;
        ASSERT_TRUE(writer.open(rec, "", plainStart(), error)) << error;
        Log::clear();
        keyFrames(writer, 1, 40);
        const bool byAnswer = filler == Filler::OneBody;
        if (byAnswer) {
            HttpTape::Answer a{1, "http://127.0.0.1:9/usagi/info.php", {}};
            a.response.body = std::string(20000 - writer.size() - 500, 'x');
            writer.answer(a);
            ASSERT_TRUE(writer.stopped());
        }
        if (filler == Filler::ManyBodies) {
            // A picture of 1.5 kB a frame: the lines alone would take a hundred frames more.
            for (int f = 41; f <= 60; ++f) {
                HttpTape::Answer a{static_cast<std::uint64_t>(f), "http://127.0.0.1:9/banner.png", {}};
                a.response.succeeded = true;
                a.response.body = std::string(1500, 'p');
                writer.answer(a);
                keyFrames(writer, f, f);
            }
            ASSERT_TRUE(writer.stopped()) << "bodies are part of what the bound holds";
        }
        keyFrames(writer, filler == Filler::ManyBodies ? 61 : 41, 1000);
        writer.end();
        ASSERT_TRUE(writer.stopped());
        const std::string why = "the recording is full: it is kept within 20000 bytes";
        EXPECT_EQ(writer.stopReason(), why);
        EXPECT_EQ(logLinesWith("cannot write the recording any more (" + why + ")"), 1);
        std::uintmax_t total = 0;
        for (const auto& f : std::filesystem::recursive_directory_iterator(rec)) {
            total += f.is_regular_file() ? f.file_size() : 0;
        }
        EXPECT_LE(total, 20000u);
        const std::optional<Recording> r = Recording::load(rec, error);
        ASSERT_TRUE(r) << error;
        EXPECT_EQ(r->stopped, why);
        EXPECT_EQ(r->frameCount, byAnswer ? 40u : writer.nextFrame() - 1);
        EXPECT_GT(r->frameCount, filler == Filler::Lines ? 100u : 39u);
        EXPECT_EQ(framesOf(*r).size(), r->frameCount);
        EXPECT_EQ(lastLine(rec + "/session.jsonl"),
                  "{\"f\":" + std::to_string(r->frameCount + 1) + ",\"k\":\"stop\",\"why\":\"" + why + "\"}");
    }
    TempDir home;
    const std::string data = home.path() + "/data";
    std::filesystem::create_directory(data);
    std::ofstream(data + "/big.png") << std::string(30000, 'p');
    RecordingWriter writer;
    writer.setBound(20000);
    std::string error;
    EXPECT_FALSE(writer.open(home.path() + "/rec", data, plainStart(), error));
    EXPECT_NE(error.find("the data directory holds more than the recording may keep"), std::string::npos) << error;
}

// The session file changed or cut short after it was checked: what plays is what was checked,
// every frame of it, and the change is told.
TEST(Recording, ASessionFileChangedAfterItsCheckPlaysAsCheckedAndIsTold) {
    TempDir home;
    const std::string data = home.path() + "/data", rec = home.path() + "/rec";
    std::filesystem::create_directory(data);
    sample::write(rec, data);
    std::string error;
    const std::optional<Recording> r = Recording::load(rec, error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->changedSinceLoaded(), "");
    const std::vector<Recording::Frame> before = framesOf(*r);
    std::filesystem::resize_file(rec + "/session.jsonl", std::filesystem::file_size(rec + "/session.jsonl") / 2);
    const std::vector<Recording::Frame> after = framesOf(*r);
    ASSERT_EQ(after.size(), before.size()) << "replayed short";
    EXPECT_EQ(after[199].inputs.size(), before[199].inputs.size());
    EXPECT_NE(r->changedSinceLoaded().find("session.jsonl changed after it was checked"), std::string::npos)
        << r->changedSinceLoaded();
}

class HttpTapeTest : public enginetest::EngineTest {
protected:
    void TearDown() override {
        HttpTape::pass();
        HttpClient::getInstance().setNetworkEnabled(true);
        HttpClient::getInstance().shutdown();
        EngineTest::TearDown();
    }
};

// Recording, each answer reaches the recorder with the number of its request just before its
// handler runs, in the frame that hears it.
TEST_F(HttpTapeTest, RecordingNotesEachAnswerWhereItsHandlerRuns) {
    std::vector<std::string> trace;
    HttpTape::record([&](const HttpTape::Answer& a) {
        trace.push_back("recorded " + std::to_string(a.request) + " " + a.url + " " + a.response.error);
    });
    HttpClient::getInstance().setNetworkEnabled(false); // every request fails in a later frame
    for (const char* url : {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b"}) {
        HttpRequest request;
        request.url = url;
        request.onComplete = [&trace, url](const HttpResponse&) { trace.push_back(std::string("heard ") + url); };
        HttpTape::send(std::move(request));
    }
    EXPECT_TRUE(trace.empty());
    frames(1);
    EXPECT_EQ(trace, (std::vector<std::string>{"recorded 1 http://127.0.0.1:9/a network off", "heard http://127.0.0.1:9/a",
                                               "recorded 2 http://127.0.0.1:9/b network off",
                                               "heard http://127.0.0.1:9/b"}));
}

// Replaying, nothing reaches the client; an answer served before a frame is heard in that frame,
// once, and never by a handler whose owner is gone.
TEST_F(HttpTapeTest, ReplayingServesTheRecordedAnswersAndSendsNothing) {
    HttpTape::replay();
    std::vector<std::string> heard;
    auto owner = std::make_shared<int>(0);
    for (const char* url : {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b"}) {
        HttpRequest request;
        request.url = url;
        request.onComplete = [&heard](const HttpResponse& r) { heard.push_back(r.body); };
        request.setOwner(owner);
        HttpTape::send(std::move(request));
    }
    EXPECT_EQ(HttpClient::getInstance().pendingCount(), 0u) << "a replay sends nothing out";
    EXPECT_EQ(HttpTape::waitingCount(), 2u);
    frames(3);
    EXPECT_TRUE(heard.empty()) << "no answer before it is served";

    HttpTape::Answer second{2, "http://127.0.0.1:9/b", {}};
    second.response.succeeded = true;
    second.response.body = "two";
    EXPECT_TRUE(HttpTape::serve(second));
    EXPECT_FALSE(HttpTape::serve(second)) << "answered already";
    EXPECT_FALSE(HttpTape::serve({7, "http://127.0.0.1:9/c", {}})) << "never sent";
    frames(1);
    EXPECT_EQ(heard, std::vector<std::string>{"two"});

    owner.reset();
    EXPECT_TRUE(HttpTape::serve({1, "http://127.0.0.1:9/a", {}}));
    frames(1);
    EXPECT_EQ(heard, std::vector<std::string>{"two"}) << "its owner is gone";
    EXPECT_EQ(HttpTape::waitingCount(), 0u);
}
