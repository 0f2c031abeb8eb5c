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
    ASSERT_EQ(lastFrame.size(), 6u);
    const Kind kinds[] = {Kind::CancelTouches, Kind::Background,  Kind::Foreground,
                          Kind::KeyPressed,    Kind::KeyReleased, Kind::Resize};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(lastFrame[i].kind, kinds[i]) << i;
    }
    EXPECT_EQ(lastFrame[4].keyCode, 6);
    EXPECT_EQ(lastFrame[5].width, 900);
    EXPECT_EQ(lastFrame[5].height, 1200);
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
    EXPECT_EQ(logLinesWith("record: cannot write the recording any more (cannot keep the body of the answer to "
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
        const std::string said = "record: cannot write the recording any more (File too large); it ends after frame ";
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
        EXPECT_EQ(lastLine(session),
                  "{\"f\":" + std::to_string(r->frameCount + 1) + ",\"k\":\"stop\",\"why\":\"File too large\"}");
        const std::vector<Recording::Frame> frames = framesOf(*r);
        ASSERT_EQ(frames.size(), r->frameCount);
        EXPECT_EQ(frames.back().inputs.at(0).keyCode, static_cast<int>(r->frameCount));
        EXPECT_EQ(logLinesWith(said + std::to_string(r->frameCount) + " "), 1);
    }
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
