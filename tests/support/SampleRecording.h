#pragma once
#include <gtest/gtest.h>

#include <string>

#include "stage/headless/Recording.h"
#include "stage/io/Plist.h"

/// A short recorded session as a window would have written it, without a window: a save on the
/// meadow, the info request answered with a failure whose body holds a NUL byte, and one input of
/// every kind at its frame. 240 frames of 1/60 s from kEpoch.
namespace sample {

constexpr std::int64_t kEpoch = 1'900'000'000;
constexpr int kFrames = 240;

inline stage::RecordedInput input(stage::RecordedInput::Kind kind) {
    stage::RecordedInput in;
    in.kind = kind;
    return in;
}

inline stage::RecordedInput touch(stage::EventDispatcher::TouchPhase phase, float x, float y) {
    stage::RecordedInput in = input(stage::RecordedInput::Kind::Touch);
    in.phase = phase;
    in.location = {x, y};
    return in;
}

/// A save after the tutorial with three cabbages on the meadow and the whole allowance of pats,
/// as it stands at `now`.
inline void writeMeadowSave(const std::string& dataDir, std::int64_t now) {
    ASSERT_TRUE(stage::Plist::writeFile(
        stage::Value(stage::ValueMap{{"numstart", stage::Value(5)},
                                     {"tutorialstate", stage::Value(9)},
                                     {"exp", stage::Value(150)},
                                     {"currentnum", stage::Value(3)},
                                     {"lastspawntime", stage::Value(static_cast<long long>(now))},
                                     {"lastpattime", stage::Value(static_cast<long long>(now - 100000))}}),
        dataDir + "/data.plist"));
}

/// Writes the session into `dir` (missing or empty), with `dataDir`'s files as its start state.
inline void write(const std::string& dir, const std::string& dataDir) {
    using Kind = stage::RecordedInput::Kind;
    using Phase = stage::EventDispatcher::TouchPhase;
    writeMeadowSave(dataDir, kEpoch);
    stage::RecordingWriter writer;
    std::string error;
    stage::RecordingStart start;
    start.seed = 3;
    start.epoch = kEpoch;
    start.width = 600;
    start.height = 800;
    start.infoUrl = "http://127.0.0.1:9/usagi/info.php";
    ASSERT_TRUE(writer.open(dir, dataDir, start, error)) << error;
    for (int f = 1; f <= kFrames; ++f) {
        const std::int64_t clock = kEpoch + f / 60;
        auto put = [&](stage::RecordedInput in) {
            in.clock = clock;
            writer.input(in);
        };
        if (f == 3) {
            stage::HttpTape::Answer answer;
            answer.request = 1;
            answer.url = start.infoUrl;
            answer.response.status = 500;
            answer.response.error = "HTTP status 500";
            answer.response.body = std::string("busy\0later", 10);
            writer.answer(answer);
        }
        if (f == 150) {
            put(touch(Phase::Began, 384, 397));
        }
        if (f == 151) {
            put(touch(Phase::Ended, 384, 397));
        }
        if (f == 200) {
            stage::RecordedInput shake = input(Kind::Acceleration);
            shake.reading = {1.5, 0, 0, 0};
            put(shake);
            put(touch(Phase::Began, 100, 100));
            put(touch(Phase::Moved, 120, 100));
        }
        if (f == 210) {
            put(input(Kind::CancelTouches));
            put(input(Kind::Background));
            put(input(Kind::Foreground));
            stage::RecordedInput key = input(Kind::KeyPressed);
            key.keyCode = 6;
            put(key);
            key.kind = Kind::KeyReleased;
            put(key);
            stage::RecordedInput resize = input(Kind::Resize);
            resize.width = 900;
            resize.height = 1200;
            put(resize);
            stage::RecordedInput insets = input(Kind::Insets);
            insets.insets = {90, 0, 40.5f, 12};
            put(insets);
        }
        writer.frame(1.0f / 60, clock);
    }
    writer.end();
}

} // namespace sample
