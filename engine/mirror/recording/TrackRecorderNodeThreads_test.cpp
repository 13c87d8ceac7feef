// A track's audio recorded through its recorder's node and the Sample writer thread, read back by
// libsndfile.

#include "engine/mirror/recording/TrackRecorderNode.h"

#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"
#include "engine/mirror/testsupport/RecorderFixture.h"

#include "engine/core/files/WaveFixture.h"
#include "engine/core/runtime/SampleWriter.h"

#include "base/core/String.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvl::mirror {
namespace {

using recorder_testing::RecorderFixture;
using Strings = std::vector<std::string>;

// A ramp from -0.5 to 0.499 that repeats after 1000 frames; channel 1 carries it inverted at half
// height, so swapped channels show. Neighbouring frames differ by at least 0.0005, far above the
// 1e-5 tolerance of the comparisons, so a file displaced by a single frame fails.
float signal(std::int64_t frame, int channel)
{
    // The remainder is taken on the integer, before the conversion, so the value stays as exact at
    // high frame numbers as at low ones.
    const float v = float(frame % 1000) / 1000.0f - 0.5f;
    return channel == 0 ? v : -v * 0.5f;
}

// A stereo arrangement recording with an input latency of 100 frames and a loop wrap in the
// middle: one file holds both passes, it starts 100 frames into the input and keeps 100 frames
// after the stop, so it is exactly as long as the recording; the clips name their places in it.
TEST(TrackRecorderNodeThreads, AnAudioRecordingWritesOneFileForAllPasses)
{
    engine::testing::TempFolder temp("recorder-node");
    // Declared before the fixture, which is given its address, so that it is destroyed after it.
    engine::SampleWriter thread;
    thread.start();
    constexpr std::int32_t n = 480;
    RecorderFixture f(&thread, n, 2);
    f.node.setProjectDirectory(base::core::String::fromUtf8((temp / "P").string().c_str()));
    f.audio.latency = 100;
    // Both requests are only taken at the start of the next slice, which is why a plain slice runs
    // before the recording starts.
    f.node.requestInput(&f.audio, nullptr);
    f.node.requestArm(true);

    std::int64_t frame = 0;
    // The input is filled before the fixture's slice and the count moves on after it, so between
    // slices frame is the input frame at which the next slice begins.
    const auto slice = [&](const std::function<void(engine::BlockContext&)>& edit = {}) {
        for (std::int32_t i = 0; i < n; ++i) {
            f.audio.buffer->data()[2 * i] = signal(frame + i, 0);
            f.audio.buffer->data()[2 * i + 1] = signal(frame + i, 1);
        }
        f.slice(edit);
        frame += n;
    };
    // This slice also moves the song on by 480 frames, or 0.02 beats, which is where the first
    // clip is expected to start.
    slice();
    const std::int64_t start = frame;
    // The recording starts on this slice's first frame, so start (480) is exactly the input frame
    // of the recording's beginning. The fixture's own recording flag is set afterwards, for the
    // slices that follow.
    slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
    f.recording = true;
    for (int i = 0; i < 10; ++i)
        slice();
    // The wrap falls on the first frame of the slice, after 11 recorded slices: 5280 frames or
    // 0.22 beats. The jump's own beats, not the distance played, bound the clips: the first is
    // expected to end at beat 4 and the second to start at beat 1.
    slice([](engine::BlockContext& c) {
        c.looped = c.jumped = true;
        c.jumpFrame = 0;
        c.jumpFromBeat = 4;
        c.jumpToBeat = c.beatPosition = 1;
        c.loopStart = 1;
        c.loopEnd = 4;
    });
    for (int i = 0; i < 10; ++i)
        slice();
    // The second pass is the wrap's slice and ten more, so stop is 11040 and the recording is 22
    // slices or 10560 frames long.
    const std::int64_t stop = frame;
    slice([](engine::BlockContext& c) { c.recordStopFrame = 0; });
    f.recording = false;
    slice(); // the tail
    // The 100 frames of latency fit into the 480 frames of the stop's slice, so no tail can still
    // be open here.
    EXPECT_TRUE(f.node.writer(0)->isIdle() && f.node.writer(1)->isIdle());

    Strings actions;
    // The written report depends on the writer thread, so it is polled for, up to 1000 times with
    // 10 ms between. If it never arrives the loop just ends and the check of the last action
    // fails.
    for (int i = 0; i < 1000; ++i) {
        for (std::string& action : f.take())
            actions.push_back(action);
        if (!actions.empty() && actions.back().rfind("46(", 0) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Strings files;
    for (const std::string& action : actions) {
        // stoi stops at the bracket, so it yields the action's code. Codes 4, 5, 6 and 8 pass the
        // filter.
        const int code = std::stoi(action);
        if (code >= 4 && code <= 8 && code != 7)
            files.push_back(action);
    }
    const std::int64_t length = stop - start;
    // File ids are unique in the process: this file's is the one its start reports.
    ASSERT_FALSE(files.empty());
    // The id lies between the two characters "4(" and the first comma: in "4(17, node, ..." the
    // comma is at 4, so two characters from position 2 are taken.
    const std::string id = files[0].substr(2, files[0].find(',') - 2);
    // The second clip refers to the same file id and begins 0.22 beats or 5280 frames into it,
    // where the first one ended. Its end at beat 1.22 is beat 1 plus the second pass's 0.22 beats,
    // and 10560 is both passes together.
    EXPECT_EQ(files, (Strings{"4(" + id + ", node, 1, 48000, 2)", "6(1, 0.02, " + id + ", 0, 0)",
                              "8(1, 4, 0.22, 5280)", "6(2, 1, " + id + ", 0.22, 5280)",
                              "8(2, 1.22, 0.44, 10560)", "5()"}));
    EXPECT_EQ(actions.back(), "46(" + id + ", " + std::to_string(length) + ")");

    const std::string path = (temp / "P" / "recordings" / "Audio-1.wav").string();
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    // Fatal on a mismatch, because the loop below runs to length over a vector sized from
    // info.frames.
    ASSERT_EQ(info.frames, length);
    std::vector<float> read(std::size_t(info.frames) * 2);
    EXPECT_EQ(sf_readf_float(file, read.data(), info.frames), info.frames);
    sf_close(file);
    int wrong = 0;
    for (std::int64_t k = 0; k < length; ++k) {
        for (int c = 0; c < 2; ++c)
            wrong += std::fabs(read[std::size_t(2 * k + c)] - signal(start + 100 + k, c)) > 1e-5f;
    }
    EXPECT_EQ(wrong, 0) << "file frame k is input frame start + latency + k";
    thread.stop();
    thread.join();
}

// A recorder fed slice by slice with signal() on its stereo input, counting the input's frames.
struct Recording
{
    static constexpr std::int32_t n = 480;

    // The fixture is given the thread's address, so the thread must outlive the Recording.
    explicit Recording(engine::SampleWriter& thread) : f(&thread, n, 2) {}

    void slice(const std::function<void(engine::BlockContext&)>& edit = {})
    {
        for (std::int32_t i = 0; i < n; ++i) {
            f.audio.buffer->data()[2 * i] = signal(frame + i, 0);
            f.audio.buffer->data()[2 * i + 1] = signal(frame + i, 1);
        }
        f.slice(edit);
        frame += n;
    }
    void slices(int count)
    {
        for (int i = 0; i < count; ++i)
            slice();
    }
    // Uses a whole slice, whose first frame is the recording's first: the value of frame before
    // the call is the recording's start.
    void startRecording()
    {
        slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
        f.recording = true;
    }
    // The stop is on the slice's first frame, so frame before the call is the recording's end, and
    // the slice's 480 frames already count towards the tail.
    void stopRecording()
    {
        slice([](engine::BlockContext& c) { c.recordStopFrame = 0; });
        f.recording = false;
    }
    // Null takes the provider away. The message is owned here and freed on return. It has to be
    // called before a recording starts for that recording's file to be refused.
    void setProvider(RecordedFileNameProviderNode* provider)
    {
        std::unique_ptr<engine::Arguments> message(engine::Arguments::withNodeRef(provider));
        f.node.applyAttribute(core::line::track_recorder::message::fileNameProvider, message.get());
    }

    RecorderFixture f;
    std::int64_t frame = 0;
};

// A file a scenario should leave: its name under "P/recordings" and the input frame where its
// recording started (the file holds the input from there plus the latency) and its length.
struct ExpectedFile
{
    // Empty for a refused file: its end must still be reported, with 0 frames, and no file may be
    // found on disk.
    std::string name;
    std::int64_t start;
    std::int64_t length;
};

// Audio recordings that end in files, and ones whose file is refused: each started file is reported
// written once, with the frames on disk; the files hold the input, moved by the latency, exactly.
TEST(TrackRecorderNodeThreads, AudioScenariosWriteExactlyTheirFiles)
{
    struct Case
    {
        const char* name;
        std::int32_t latency;
        std::vector<int> codes; // the file and clip actions in order
        // Runs the scenario and returns its files in the order they are started, since they are
        // matched by index with the reported starts.
        std::function<std::vector<ExpectedFile>(Recording&)> play;
    };
    RecordedFileNameProviderNode slot(nullptr, "slot", 0); // any node stands for the slot
    // The cases capture both nodes by reference, so they are declared before the table and live as
    // long as it does.
    RecordedFileNameProviderNode escaping(nullptr, "../escape", 0);
    const Case cases[] = {
        {"a new recording in the first one's tail uses the other writer",
         1000,
         {4, 6, 8, 5, 4, 6, 8, 5},
         [](Recording& r) {
             r.f.node.requestArm(true);
             // The first recording runs from frame 480 to 3360, six slices or 2880 frames. Its
             // 1000-frame tail gets 480 frames from the stop's slice and 480 from the second
             // start's, so 40 are still owed when both writers are checked.
             const std::int64_t first = r.frame;
             r.startRecording();
             r.slices(5);
             const std::int64_t firstStop = r.frame;
             r.stopRecording();
             // The first file is expected in writer 1 although the node's current writer starts as
             // 0: a start moves to the other writer.
             EXPECT_GT(r.f.node.writer(1)->tailCount(), 0) << "the first file's tail is still open";
             const std::int64_t second = r.frame;
             r.startRecording();
             EXPECT_FALSE(r.f.node.writer(0)->isIdle());
             EXPECT_FALSE(r.f.node.writer(1)->isIdle());
             r.slices(4);
             const std::int64_t secondStop = r.frame;
             r.stopRecording();
             // The tail only advances with slices. The stop's slice and these three supply 1920
             // frames, enough for the 1000 the second file still needs before it can end.
             r.slices(3);
             return std::vector<ExpectedFile>{{"Audio-1.wav", first, firstStop - first},
                                              {"Audio-2.wav", second, secondStop - second}};
         }},
        {"a launcher audio slot from frame 100 to a slice's start",
         100,
         {4, 12, 13, 5},
         [&](Recording& r) {
             // The slot starts inside a slice, at 480 + 100 = 580, and stops at 3840 after seven
             // slices, so the file must hold 3260 frames. It records without the transport's
             // recording flags, and its clip is reported by codes 12 and 13 in place of 6 and 8.
             const std::int64_t start = r.frame + 100;
             r.slice([&](engine::BlockContext&) { r.f.clipEvent(7, 100, &slot); });
             r.slices(6);
             const std::int64_t stop = r.frame;
             r.slice([&](engine::BlockContext&) { r.f.clipEvent(8, 0); });
             r.slices(1);
             return std::vector<ExpectedFile>{{"Audio-1.wav", start, stop - start}};
         }},
        {"no project folder",
         0,
         {4, 6, 8, 5},
         [](Recording& r) {
             // Replaces the folder the loop below has set. The file and clip actions are still
             // expected in full; just the file itself is refused.
             r.f.node.setProjectDirectory(base::core::String());
             r.f.node.requestArm(true);
             r.startRecording();
             r.slices(10);
             r.stopRecording();
             return std::vector<ExpectedFile>{{"", 0, 0}};
         }},
        {"no file-name provider",
         0,
         {4, 6, 8, 5},
         [](Recording& r) {
             r.setProvider(nullptr);
             r.f.node.requestArm(true);
             r.startRecording();
             r.slices(10);
             r.stopRecording();
             return std::vector<ExpectedFile>{{"", 0, 0}};
         }},
        {"a base name that would leave the project",
         0,
         {4, 6, 8, 5},
         [&](Recording& r) {
             r.setProvider(&escaping);
             r.f.node.requestArm(true);
             r.startRecording();
             r.slices(10);
             r.stopRecording();
             return std::vector<ExpectedFile>{{"", 0, 0}};
         }},
    };
    engine::SampleWriter thread;
    thread.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so file names start again at Audio-1.wav and the count of .wav
        // files sees this case alone.
        engine::testing::TempFolder temp("recorder-scenario");
        auto r = std::make_unique<Recording>(thread);
        r->f.node.setProjectDirectory(base::core::String::fromUtf8((temp / "P").string().c_str()));
        r->f.audio.latency = c.latency;
        r->f.node.requestInput(&r->f.audio, nullptr);
        // Takes the input request before the scenario plays, so each scenario begins at frame 480.
        // The actions of this slice are then thrown away, to keep them out of the compared codes.
        r->slice();
        r->f.take();
        const std::vector<ExpectedFile> expected = c.play(*r);

        // Every started file's end, with its frames on disk.
        Strings actions;
        std::vector<int> codes;
        std::map<int, std::int64_t> written;
        std::vector<int> started;
        // Polls until as many files are reported written as were started; an empty list of starts
        // does not count as finished.
        for (int i = 0; i < 1000 && (started.empty() || written.size() < started.size()); ++i) {
            for (const std::string& action : r->f.take()) {
                const int code = std::stoi(action);
                if (code == 4)
                    started.push_back(std::stoi(action.substr(2)));
                // The id follows the three characters "46(" and the frame count follows the first
                // comma and space: "46(3, 2880)" gives file 3 with 2880 frames. A start has a
                // one-digit code, so its id is read from position 2.
                if (code == core::line::track_recorder::action::audioFileWritten)
                    written[std::stoi(action.substr(3))] = std::stoll(action.substr(action.find(", ") + 2));
                else if (code >= 4 && code <= 13 && code != 7 && code != 9 && code != 10 && code != 11)
                    codes.push_back(code);
            }
            if (written.size() < started.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(codes, c.codes);
        // Fatal, as started is indexed by the expected files below.
        ASSERT_EQ(started.size(), expected.size());
        ASSERT_EQ(written.size(), started.size()) << "each file's end is reported once";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const ExpectedFile& e = expected[i];
            EXPECT_EQ(written[started[i]], e.length) << "the frames on disk of file " << i;
            if (e.name.empty())
                continue;
            const std::string path = (temp / "P" / "recordings" / e.name).string();
            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << e.name << ": " << sf_strerror(nullptr);
            ASSERT_EQ(info.frames, e.length) << e.name;
            std::vector<float> read(std::size_t(info.frames) * 2);
            EXPECT_EQ(sf_readf_float(file, read.data(), info.frames), info.frames);
            sf_close(file);
            int wrong = 0;
            for (std::int64_t k = 0; k < e.length; ++k) {
                for (int channel = 0; channel < 2; ++channel)
                    wrong += std::fabs(read[std::size_t(2 * k + channel)] -
                                       signal(e.start + c.latency + k, channel)) > 1e-5f;
            }
            EXPECT_EQ(wrong, 0) << e.name << ": frame k is input frame start + latency + k";
        }
        std::size_t wavFiles = 0;
        // The walk begins at the temporary folder, the parent of the project folder P, so a file
        // written beside the project is counted as well.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path))
            wavFiles += entry.path().extension() == ".wav";
        std::size_t namedFiles = 0;
        for (const ExpectedFile& e : expected)
            namedFiles += !e.name.empty();
        EXPECT_EQ(wavFiles, namedFiles) << "nothing is written anywhere else";
        r.reset(); // while the writer thread runs: the writers wait only for their own jobs
    }
    thread.stop();
    thread.join();
}

} // namespace
} // namespace kvl::mirror
