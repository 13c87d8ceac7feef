// The audio player end to end over real sample files: commands, positions, the warp mapping, the
// gain stage, the playback modes and onsets.
#include "engine/core/player/AudioPlayerProcessor.h"
#include "engine/core/player/PlayerFixture.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using namespace engine::testing;
using testsupport::atFrame;

constexpr std::int32_t rate = 48000;

TEST(AudioPlayerProcessor, FadeLengthFollowsTheSettingInWholeGroupsOfFour)
{
    struct Case
    {
        std::int32_t rate;
        double millis;
        std::int32_t frames;
    };
    const Case cases[] = {{44100, 7.0, 308},     {1000, 7.0, 4},         {48000, 7.0, 336}, {48000, 0.0, 4},
                          {48000, 1000.0, 2044}, {44100, 1.0e300, 2044}, {44100, -5.0, 4}};
    for (const Case& c : cases) {
        EngineServices services;
        services.settings().fadeMillis.store(c.millis);
        AudioPlayerProcessor player(
            testsupport::recordOf({PortKind::note}, {PortKind::audioStereo}, 0, {c.rate, 64, &services}));
        player.updateFadeLength(true);
        EXPECT_EQ(player.fadeLength(), c.frames) << c.rate << " Hz, " << c.millis << " ms";
        player.updateFadeLength(false); // raw mode between grains
        EXPECT_EQ(player.fadeLength(), 16);
    }
}

TEST(AudioPlayerProcessor, LoopFollowsSignalsChannelsAndIncrement)
{
    struct Case
    {
        std::int32_t mode;
        std::int32_t channels;
        double increment;
        std::int32_t loop;
    };
    const Case cases[] = {
        {4, 2, 1.25, 1},  {4, 2, 1.0, 2},   {4, 1, 2.0, 3}, {4, 1, 1.0, 4},  {1, 2, 1.25, 5},
        {1, 2, 1.0, 6},   {1, 1, 1.21, 7},  {1, 1, 1.0, 8}, {4, 2, 0.5, 9},  {4, 1, 1.2, 10},
        {1, 2, 0.99, 11}, {1, 1, -1.0, 12}, {1, 6, 1.0, 8}, {1, 6, 0.7, 12},
    };
    for (const Case& c : cases) {
        AudioPlayerVoice v;
        v.reset();
        v.mode = c.mode;
        v.channels = c.channels;
        v.incr = std::int64_t(c.increment * 4294967296.0);
        v.oversample = c.increment > 1.2;
        EXPECT_EQ(AudioPlayerProcessor::loopOf(v), c.loop)
            << c.mode << " " << c.channels << " " << c.increment;
    }
}

TEST(AudioPlayerProcessor, WarpMappingAtBetweenAndBeyondMarkers)
{
    PlayerRun run(rate, 64);
    TestNote note;
    note.mode = AudioNoteSource::stretch;
    note.markers = {{0, 1.0}, {4, 3.0}, {8, 3.0}, {8, 5.0}};
    run.player.start(0, true, note, 0);
    AudioPlayerProcessor& p = run.player;
    struct Case
    {
        double beat;
        double time;
        double slope;
    };
    const Case beats[] = {{-1, 1.0, 0}, {0, 1.0, 0.5}, {2, 2.0, 0.5}, {4, 3.0, 0.5},
                          {6, 3.0, 0},  {8, 3.0, 0},   {10, 5.0, 0}};
    for (const Case& c : beats) {
        EXPECT_DOUBLE_EQ(p.warpTimeAtBeat(c.beat), c.time) << c.beat;
        EXPECT_DOUBLE_EQ(p.warpSlopeAtBeat(c.beat), c.slope) << c.beat;
    }
    const std::pair<double, double> times[] = {{0.5, 0}, {1.0, 0}, {2.0, 2}, {2.5, 3},
                                               {3.0, 4}, {4.0, 8}, {9.0, 8}};
    for (const auto& [time, beat] : times)
        EXPECT_DOUBLE_EQ(p.warpBeatAtTime(time), beat) << time;
}

TEST(AudioPlayerProcessor, BestOffsetFindsTheShiftAndKeepsTheFirstOfEqualMatches)
{
    std::vector<float> t(128);
    std::vector<float> s(256);
    for (std::size_t k = 0; k < t.size(); ++k)
        t[k] = std::sin(0.3f * float(k));
    for (std::size_t k = 0; k < s.size(); ++k)
        s[k] = std::sin(0.3f * (float(k) - 37.0f)) + 0.01f * std::cos(float(k));
    EXPECT_EQ(AudioPlayerProcessor::findBestOffset(t.data(), s.data(), 100, 64), 37);
    // Silence matches everywhere: the first offset wins.
    std::vector<float> zeros(256);
    EXPECT_EQ(AudioPlayerProcessor::findBestOffset(zeros.data(), zeros.data(), 100, 64), 0);
    EXPECT_EQ(AudioPlayerProcessor::findBestOffset(t.data(), s.data(), 0, 64), 0);
}

TEST(AudioPlayerProcessor, SearchLengthStaysInsideTheWorkBuffers)
{
    for (std::int32_t shift : {2, 3, 4})
        EXPECT_LE((AudioPlayerProcessor::maxSearchLength(shift) + 512) >> shift,
                  AudioPlayerProcessor::workFloats);
}

// Raw mode at the file's own rate: after the first grain the crossfades of the 64-frame grains
// sum to one, so the file comes back sample for sample.
TEST(AudioPlayerProcessor, RawModeAtTheSourceRateReproducesTheFile)
{
    TempFolder folder("player-raw");
    const auto value = [](std::int64_t f, std::int32_t c) { return frameValue(f, c); };
    LoadedFile file(writeFile(folder / "raw.wav", 40000, 2, rate, value));
    for (std::int32_t block : {64, 100}) {
        PlayerRun run(rate, block);
        TestNote note;
        note.stream_ = file.stream;
        note.sampleStart = 0.25;
        run.player.start(0, true, note, 0);
        run.run(20000);
        // The first grain fades in over the 7 ms setting (336 frames) and lasts 8 frames more.
        const std::size_t firstGrain = 336 + 8;
        EXPECT_EQ(run.player.fadeLength(), 16);
        double worst = 0;
        for (std::size_t i = firstGrain + 16; i < 20000; ++i) {
            worst = std::max<double>(worst, std::fabs(run.left[i] - value(std::int64_t(i) + 12000, 0)));
            worst = std::max<double>(worst, std::fabs(run.right[i] - value(std::int64_t(i) + 12000, 1)));
        }
        EXPECT_LT(worst, 1e-6) << "block " << block;
    }
}

TEST(AudioPlayerProcessor, StartAndStopInOneBlockPlayOnlyTheFramesBetween)
{
    TempFolder folder("player-stop");
    const auto value = [](std::int64_t, std::int32_t) { return 0.5f; };
    LoadedFile file(writeFile(folder / "dc.wav", 20000, 1, rate, value));
    EngineServices services;
    services.settings().fadeMillis.store(1.0); // 48 frames at this rate
    for (const bool fadeOut : {false, true}) {
        PlayerRun run(rate, 256, 120, &services);
        TestNote note;
        note.stream_ = file.stream;
        run.player.start(atFrame(10), false, note, 0);
        run.player.queueStop(atFrame(50), fadeOut);
        run.run(512);
        for (std::size_t i = 0; i < 10; ++i)
            EXPECT_EQ(run.left[i], 0.0f) << i;
        for (std::size_t i = 10; i < 50; ++i) {
            EXPECT_FLOAT_EQ(run.left[i], 0.5f) << i;
            EXPECT_FLOAT_EQ(run.right[i], 0.5f) << i;
        }
        if (!fadeOut) {
            EXPECT_EQ(run.left[50], 0.0f);
        } else {
            EXPECT_GT(run.left[50], 0.4f);
            EXPECT_LT(run.left[50 + 40], 0.05f);
        }
        for (std::size_t i = 50 + 48; i < 512; ++i)
            EXPECT_EQ(run.left[i], 0.0f) << i;
        EXPECT_FALSE(run.player.isSounding());
        EXPECT_EQ(testsupport::outputOf(run.player).stride, 0);
    }
}

TEST(AudioPlayerProcessor, StartWithoutAStreamStaysSilentAndKeepsItsPosition)
{
    PlayerRun run(rate, 64);
    TestNote note;
    note.sampleStart = 1.5;
    run.player.start(atFrame(3), true, note, 0.25);
    run.run(640);
    EXPECT_EQ(testsupport::outputOf(run.player).stride, 0);
    for (float v : run.left)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(run.player.pendingCommands(), 1);
    EXPECT_FALSE(run.player.isSounding());
}

TEST(AudioPlayerProcessor, FullCommandTableKeepsTheNewestStopAndDropsTheRest)
{
    PlayerRun run(rate, 64);
    for (std::int32_t i = 0; i < 15; ++i)
        run.player.queueSetPosition(atFrame(i), i);
    run.player.queueStop(atFrame(20), true);
    EXPECT_EQ(run.player.pendingCommands(), 16);
    run.player.queueStop(atFrame(30), false); // replaces the stop at 20
    EXPECT_EQ(run.player.droppedCommands(), 0u);
    run.player.queueSetPosition(atFrame(40), 1.0);
    EXPECT_EQ(run.player.droppedCommands(), 1u);
    EXPECT_EQ(run.player.pendingCommands(), 16);
}

// Volume v scales by v^3; pan p scales left by g(1 - p) and right by g(1 + p).
TEST(AudioPlayerProcessor, VolumeAndPanScaleTheVoices)
{
    TempFolder folder("player-gain");
    const auto value = [](std::int64_t f, std::int32_t c) { return frameValue(f, c); };
    LoadedFile file(writeFile(folder / "gain.wav", 20000, 2, rate, value));
    struct Case
    {
        std::int32_t kind;
        float value;
        double left;
        double right;
    };
    const Case cases[] = {
        {3, 0.5f, 0.125, 0.125}, {4, 1.0f, 0.0, 1.6396}, {4, -1.0f, 1.6396, 0.0}, {3, 1.0f, 1, 1}};
    PlayerRun plain(rate, 128);
    TestNote note;
    note.stream_ = file.stream;
    plain.player.start(0, true, note, 0);
    plain.run(2048);
    for (const Case& c : cases) {
        PlayerRun run(rate, 128);
        run.player.start(0, true, note, 0);
        run.run(2048, {NoteEvent{0, c.kind, 60, c.value, c.value, 0, 0, 0}});
        for (std::size_t i = 400; i < 2048; i += 7) {
            EXPECT_NEAR(run.left[i], plain.left[i] * c.left, 2e-4 * std::fabs(plain.left[i]) + 1e-7) << i;
            EXPECT_NEAR(run.right[i], plain.right[i] * c.right, 2e-4 * std::fabs(plain.right[i]) + 1e-7) << i;
        }
    }
    EXPECT_NEAR(AudioPlayerProcessor::panGain(1), 1.0001561, 1e-6);
    EXPECT_NEAR(AudioPlayerProcessor::panGain(2), 1.6396, 1e-4);
    EXPECT_EQ(AudioPlayerProcessor::panGain(0), 0.0f);
}

// A clip of two seconds of 440 Hz that spans four beats at 120 bpm.
struct SineClip
{
    explicit SineClip(const TempFolder& folder)
        : file(writeFile(folder / "sine.wav", 2 * rate, 2, rate,
                         [](std::int64_t f, std::int32_t) { return sine(440, rate, f); }))
    {
        note.stream_ = file.stream;
        note.markers = {{0, 0.0}, {4, 2.0}};
    }
    LoadedFile file;
    TestNote note;
};

// Players reading one stretched note (its markers read at every grain) while it goes: removed from
// the document it lets every reader go at once, and they fade out of their streams; deleted while
// still read (teardown) it unlinks them; a player deleted first leaves the note's other readers
// linked. Nothing may touch a deleted note or player (AddressSanitizer).
TEST(AudioPlayerProcessor, ANoteThatGoesLetsItsPlayersGo)
{
    TempFolder folder("player-note-goes");
    SineClip clip(folder);
    enum class Goes { removedThenDeleted, deletedWhileRead, afterAPlayerWasDeleted };
    for (const Goes goes : {Goes::removedThenDeleted, Goes::deletedWhileRead, Goes::afterAPlayerWasDeleted}) {
        SCOPED_TRACE(int(goes));
        auto note = std::make_unique<TestNote>(clip.note);
        note->mode = AudioNoteSource::stretch;
        auto first = std::make_unique<PlayerRun>(rate, 128);
        PlayerRun second(rate, 128);
        first->player.start(0, true, *note, 0);
        second.player.start(0, true, *note, 0);
        first->run(4096);
        second.run(4096);
        ASSERT_TRUE(note->isRead());
        if (goes == Goes::afterAPlayerWasDeleted)
            first.reset();
        if (goes != Goes::deletedWhileRead) {
            note->letPlayersGo();
            EXPECT_FALSE(note->isRead());
        }
        note.reset();
        second.run(4096);
        if (first)
            first->run(4096);
        if (goes != Goes::deletedWhileRead) {
            EXPECT_FALSE(second.player.isSounding());
            EXPECT_GT(std::fabs(second.left[4096]) + std::fabs(second.left[4097]), 0.0f)
                << "a fade, not a cut";
            EXPECT_EQ(second.left.back(), 0.0f);
        }
    }
}

// Players that one thread runs one after the other may share their work memory (a note lane's
// voices do): each plays the same samples as with work of its own, stretched (the alignment's
// signals and the reads) and resampled from another rate (the read windows).
TEST(AudioPlayerProcessor, PlayersSharingTheirWorkPlayAsAlone)
{
    TempFolder folder("player-shared-work");
    SineClip first(folder);
    LoadedFile other(writeFile(folder / "other.wav", 2 * rate, 2, 44100, [](std::int64_t f, std::int32_t c) {
        return 0.5f * sine(660 + 110 * c, 44100, f);
    }));
    TestNote second;
    second.stream_ = other.stream;
    for (const std::int32_t mode : {AudioNoteSource::stretch, AudioNoteSource::raw}) {
        SCOPED_TRACE(mode);
        first.note.mode = mode;
        second.mode = mode;
        second.markers = first.note.markers;
        PlayerRun firstAlone(rate, 128, 100);
        PlayerRun secondAlone(rate, 128, 100);
        const auto work = std::make_shared<AudioPlayerProcessor::Work>();
        PlayerRun firstShared(rate, 128, 100, nullptr, work);
        PlayerRun secondShared(rate, 128, 100, nullptr, work);
        for (PlayerRun* run : {&firstAlone, &firstShared})
            run->player.start(0, true, first.note, 0);
        for (PlayerRun* run : {&secondAlone, &secondShared})
            run->player.start(0, true, second, 0.5);
        for (std::int32_t slice = 0; slice < rate / 2 / 128; ++slice)
            for (PlayerRun* run : {&firstAlone, &secondAlone, &firstShared, &secondShared})
                run->run(128);
        EXPECT_EQ(firstShared.left, firstAlone.left);
        EXPECT_EQ(secondShared.right, secondAlone.right);
        EXPECT_GT(*std::max_element(secondShared.right.begin(), secondShared.right.end()), 0.2f);
    }
}

TEST(AudioPlayerProcessor, RepitchFollowsTheTempoWithThePitch)
{
    TempFolder folder("player-repitch");
    SineClip clip(folder);
    clip.note.mode = AudioNoteSource::repitch;
    PlayerRun run(rate, 128, 240);
    run.player.start(0, true, clip.note, 0);
    run.run(rate / 2);
    // About half a second at 240 bpm is two beats: one second of the file, twice as fast.
    const double beats = double(run.left.size()) * 4 / rate;
    EXPECT_NEAR(run.player.position(), beats, 1e-9);
    const double reached = double(run.player.voice(run.player.currentVoice()).integerPosition());
    EXPECT_NEAR(reached, beats * rate / 2, 200);
    EXPECT_NEAR(peakFrequency(run.left, 4000, 8192, rate), 880, 8.8);
}

TEST(AudioPlayerProcessor, StretchKeepsThePitchWhileTheBeatLengthFollowsTheTempo)
{
    TempFolder folder("player-stretch");
    SineClip clip(folder);
    for (const std::int32_t mode : {AudioNoteSource::stretch, AudioNoteSource::stretchSubbands}) {
        for (const double tempo : {60.0, 240.0}) {
            clip.note.mode = mode;
            PlayerRun run(rate, 128, tempo);
            run.player.start(0, true, clip.note, 0);
            run.run(rate / 2);
            const double beats = double(run.left.size()) / rate * tempo / 60;
            EXPECT_NEAR(run.player.position(), beats, 1e-9);
            // The file's frames that those beats span, within a grain and its alignment.
            const double reached = double(run.player.voice(run.player.currentVoice()).integerPosition());
            EXPECT_NEAR(reached, beats * rate / 2, 0.05 * rate) << mode << " at " << tempo;
            EXPECT_NEAR(peakFrequency(run.left, 4000, 16384, rate), 440, 4.4) << mode << " at " << tempo;
        }
    }
}

// A transpose event at the start's frame takes effect with the first grain: +12 semitones play the
// sine an octave up at the clip's own tempo.
TEST(AudioPlayerProcessor, TransposeAtTheStartShiftsTheStretchedPitchAtOnce)
{
    TempFolder folder("player-transpose");
    SineClip clip(folder);
    clip.note.mode = AudioNoteSource::stretch;
    PlayerRun run(rate, 128, 120);
    run.player.start(atFrame(7), true, clip.note, 0);
    run.run(rate / 2, {NoteEvent{atFrame(7), 2, 60, 12, 12, 0, 0, 0}});
    EXPECT_NEAR(peakFrequency(run.left, 0, 4096, rate), 880, 8.8);
    EXPECT_NEAR(peakFrequency(run.left, 8000, 16384, rate), 880, 8.8);
}

// The alignment slides every grain to where its waveform continues the previous one: a stretched
// sine keeps its amplitude through the crossfades instead of dipping where grains meet out of phase.
TEST(AudioPlayerProcessor, AlignedGrainsKeepASineWhole)
{
    TempFolder folder("player-align");
    SineClip clip(folder);
    // At these tempos unaligned 30 ms grains would meet 0.2 and 0.5 periods apart.
    for (const auto& [mode, tempo] :
         {std::pair{AudioNoteSource::stretch, 100.0}, std::pair{AudioNoteSource::stretch, 79.0},
          std::pair{AudioNoteSource::stretchSubbands, 100.0}}) {
        clip.note.mode = mode;
        PlayerRun run(rate, 128, tempo);
        run.player.start(0, true, clip.note, 0);
        run.run(rate / 2);
        // The peak of every window of 110 frames (a period is 109.1 frames).
        float lowest = 1;
        float highest = 0;
        for (std::size_t from = 4000; from + 110 < run.left.size(); from += 55) {
            float peak = 0;
            for (std::size_t i = from; i < from + 110; ++i)
                peak = std::max(peak, std::fabs(run.left[i]));
            lowest = std::min(lowest, peak);
            highest = std::max(highest, peak);
        }
        EXPECT_GT(lowest, 0.45f) << mode << " at " << tempo;
        EXPECT_LT(highest, 0.55f) << mode << " at " << tempo;
    }
}

// "hard" onsets: the grain before the onset has faded out by it, and the grain started a fade
// before it is at full gain exactly at it, so a step in the file stays a step.
TEST(AudioPlayerProcessor, HardOnsetsReachFullGainAtTheOnset)
{
    TempFolder folder("player-onsets");
    const std::int64_t onset = rate / 2;
    LoadedFile file(writeFile(folder / "step.wav", 2 * rate, 1, rate,
                              [&](std::int64_t f, std::int32_t) { return f >= onset ? 1.0f : 0.0f; }));
    TestNote note;
    note.stream_ = file.stream;
    note.mode = AudioNoteSource::stretch;
    note.markers = {{0, 0.0}, {4, 2.0}};
    note.onsets = {0.5};
    note.onsetMode = AudioNoteSource::onsetsHard;
    // At 90 bpm the file plays at 3/4 speed: the onset at beat 1 is 2/3 s into the output.
    PlayerRun run(rate, 128, 90);
    run.player.start(0, true, note, 0);
    run.run(rate);
    std::size_t rise = 0;
    while (rise < run.left.size() && run.left[rise] < 0.5f)
        ++rise;
    EXPECT_NEAR(double(rise), double(rate) * 2 / 3, 2.0);
    for (std::size_t i = rise; i < rise + 200; ++i)
        EXPECT_NEAR(run.left[i], 1.0f, 1e-3) << i - rise;
    for (std::size_t i = rise - 400; i + 1 < rise; ++i)
        EXPECT_NEAR(run.left[i], 0.0f, 1e-3) << rise - i;
}

// With preview onsets only the grains started at onsets sound: the first grain, then silence until
// the onset's grain.
TEST(AudioPlayerProcessor, PreviewOnsetsSoundOnlyTheGrainsAtOnsets)
{
    TempFolder folder("player-preview");
    LoadedFile file(
        writeFile(folder / "dc.wav", 2 * rate, 1, rate, [](std::int64_t, std::int32_t) { return 0.5f; }));
    TestNote note;
    note.stream_ = file.stream;
    note.mode = AudioNoteSource::stretch;
    note.markers = {{0, 0.0}, {4, 2.0}};
    note.onsets = {0.5};
    note.onsetMode = AudioNoteSource::onsetsSoft;
    note.preview = true;
    PlayerRun run(rate, 128, 120);
    run.player.start(0, true, note, 0);
    run.run(rate);
    const std::size_t onset = rate / 2;
    EXPECT_NEAR(run.left[1000], 0.5f, 1e-4); // the first grain, 60 ms with the onset extension
    for (std::size_t i = 6000; i < onset - 1000; i += 11)
        EXPECT_EQ(run.left[i], 0.0f) << i;
    for (std::size_t i = onset; i < onset + 1000; i += 11)
        EXPECT_NEAR(run.left[i], 0.5f, 1e-4) << i;
    EXPECT_EQ(run.left[onset + 6000], 0.0f);
}

TEST(AudioPlayerProcessor, WarpedNoteWithoutMarkersPlaysTheFileAtItsOwnSpeed)
{
    TempFolder folder("player-nomarkers");
    const auto value = [](std::int64_t f, std::int32_t c) { return frameValue(f, c); };
    LoadedFile file(writeFile(folder / "plain.wav", 20000, 2, rate, value));
    PlayerRun run(rate, 64);
    TestNote note;
    note.stream_ = file.stream;
    note.mode = AudioNoteSource::stretch;
    run.player.start(0, true, note, 0);
    run.run(4096);
    EXPECT_EQ(run.player.warpMode(), AudioNoteSource::raw);
    for (std::size_t i = 1000; i < 4096; i += 13)
        EXPECT_NEAR(run.left[i], value(std::int64_t(i), 0), 1e-6) << i;
}

TEST(AudioPlayerProcessor, SlicesAllocateNothing)
{
    TempFolder folder("player-trap");
    SineClip clip(folder);
    for (const std::int32_t mode :
         {AudioNoteSource::raw, AudioNoteSource::stretchSubbands, AudioNoteSource::repitch}) {
        clip.note.mode = mode;
        PlayerRun run(rate, 32);
        run.player.start(0, true, clip.note, 0);
        run.run(32); // the first grain primes its blocks
        run.left.reserve(1000 * 32 + 64);
        run.right.reserve(1000 * 32 + 64);
        testsupport::AllocationTrap trap;
        run.run(999 * 32, {NoteEvent{atFrame(5), 3, 60, 0.9f, 0.2f, 0, 1, 0}});
        EXPECT_EQ(trap.allocations(), 0) << trap.report() << " mode " << mode;
    }
}

} // namespace
} // namespace engine
