// The demo song: its kept document text, and a two-bar cut of it rendered by the demo program
// through tenvol-appserver and kavel-engine, its files read back with libsndfile.
#include "programs/kavel-engine/testsupport/EngineRun.h"
#include "programs/tenvol-demo/SongDocument.h"
#include "programs/tenvol-demo/SongFiles.h"

#include <gtest/gtest.h>

#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace tenvol::demo::song_test {

constexpr double rate = 44100;
constexpr std::int32_t cutBars = 2;

TEST(SongDocument, KeptTextIsWhatTheSongBuilderMakes)
{
    std::ifstream in(TENVOL_SONG_DOCUMENT, std::ios::binary);
    std::ostringstream kept;
    kept << in.rdbuf();
    EXPECT_TRUE(kept.str() == songDocumentText())
        << "programs/tenvol-demo/song-document.txt is not what the song's builder makes now; regenerate it "
           "with\n"
           "  build/release/programs/tenvol-demo/tenvol-demo --write-document "
           "programs/tenvol-demo/song-document.txt";
}

TEST(SongDocument, PathsFollowTheOutputFolder)
{
    const std::string text = songTextForFolder(songDocumentText(cutBars), "/tmp/a \"b\"");
    EXPECT_EQ(text.find(outputPlaceholder), std::string::npos);
    EXPECT_NE(text.find("/tmp/a \\\"b\\\"/mix.wav"), std::string::npos)
        << "the folder is escaped in the text";
    EXPECT_NE(text.find("/tmp/a \\\"b\\\"/stem-bass.wav"), std::string::npos);
}

// The RMS of channel 0 between two beats.
double rmsBetween(const Rendered& rendered, double fromBeat, double toBeat)
{
    const auto from = std::int64_t(fromBeat * 60 / tempo * rate);
    const auto to = std::int64_t(toBeat * 60 / tempo * rate);
    double sum = 0;
    for (std::int64_t f = from; f < to; ++f) {
        const double s = rendered.samples[std::size_t(f * rendered.channels)];
        sum += s * s;
    }
    return std::sqrt(sum / double(to - from));
}

std::size_t frameOf(double beat)
{
    return std::size_t(std::llround(beat * 60 / tempo * rate));
}

// What the drum machine's pads play into one channel: each note's sample (read from folder) from
// the note's frame at its pad's gain, until the note ends or, on the choked pad, a note-on of the
// choking key comes first; then faded out over drumRelease. The pads' voice combiner fades in a
// shape of its own: those frames are marked in `unknown`.
std::vector<float> padsSum(const Song& cut, const std::string& folder, std::vector<bool>& unknown)
{
    const std::size_t frames = frameOf(cut.endBeat());
    std::vector<float> sum(frames);
    unknown.assign(frames, false);
    const std::vector<SongNote>& notes = cut.tracks[0].notes;
    for (const SongNote& note : notes) {
        const DrumSample* drum = nullptr;
        for (const DrumSample& candidate : drumSamples)
            if (candidate.pitch == note.pitch)
                drum = &candidate;
        const std::vector<float> sample = readRendered(folder + "/" + drum->file).samples;
        const std::size_t start = frameOf(note.time);
        std::size_t end = frameOf(note.time + note.duration);
        for (const SongNote& other : notes)
            if (note.pitch == drumChoke.destination && other.pitch == drumChoke.source &&
                frameOf(other.time) > start && frameOf(other.time) < end)
                end = frameOf(other.time);
        const double gain = std::pow(10.0, drum->gainDb / 20);
        const double fade = drumRelease * rate;
        for (std::size_t f = start; f < std::min(start + sample.size(), frames); ++f) {
            const double faded = f < end ? 1.0 : 1.0 - double(f - end) / fade;
            if (faded <= 0)
                break;
            sum[f] += float(gain * faded * sample[f - start]);
            unknown[f] = unknown[f] || f >= end;
        }
    }
    return sum;
}

// The demo program run once for the suite on the two-bar cut.
class SongRender : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder_ = new std::string(
            (std::filesystem::temp_directory_path() / ("tenvol-song-test-" + std::to_string(getpid())))
                .string());
        exitCode_ = render(*folder_);
        std::ifstream log(*folder_ + ".log");
        std::ostringstream text;
        text << log.rdbuf();
        log_ = new std::string(text.str());
    }

    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(*folder_);
        std::filesystem::remove(*folder_ + ".log");
        delete folder_;
        delete log_;
    }

    void SetUp() override { ASSERT_EQ(exitCode_, 0) << *log_; }

    // Runs the demo program on the cut (or on `document`, a text of the cut) into `folder`; its
    // exit code, with its output in folder.log.
    static int render(const std::string& folder, const std::string& document = "")
    {
        std::filesystem::remove_all(folder);
        const std::string command = std::string(TENVOL_DEMO) + " --bars " + std::to_string(cutBars) +
                                    (document.empty() ? "" : " --document " + document) + " " + KAVEL_ENGINE +
                                    " " + TENVOL_APPSERVER + " " + folder + " > " + folder + ".log 2>&1";
        return std::system(command.c_str());
    }

    // Every file of the cut's render in `second` holds the same samples as in `first`.
    static void expectSameSamples(const std::string& first, const std::string& second)
    {
        const Song cut = song(cutBars);
        const std::vector<std::string> firstFiles = renderedFiles(first, cut);
        const std::vector<std::string> secondFiles = renderedFiles(second, cut);
        for (std::size_t f = 0; f < firstFiles.size(); ++f) {
            SCOPED_TRACE(firstFiles[f]);
            const Rendered a = readRendered(firstFiles[f]);
            const Rendered b = readRendered(secondFiles[f]);
            ASSERT_EQ(a.samples.size(), b.samples.size());
            const auto differs = std::mismatch(a.samples.begin(), a.samples.end(), b.samples.begin());
            EXPECT_TRUE(differs.first == a.samples.end())
                << "first differing frame " << (differs.first - a.samples.begin()) / a.channels;
        }
    }

    static Rendered file(const std::string& name) { return readRendered(*folder_ + "/" + name); }
    static const SongTrack& track(const char* name)
    {
        static const Song cut = song(cutBars);
        for (const SongTrack& t : cut.tracks)
            if (t.name == name)
                return t;
        throw std::logic_error("no such track");
    }

    static std::string* folder_;
    static std::string* log_;
    static int exitCode_;
};

std::string* SongRender::folder_ = nullptr;
std::string* SongRender::log_ = nullptr;
int SongRender::exitCode_ = -1;

TEST_F(SongRender, EveryFileHasTheCutsExactLengthRateAndChannels)
{
    const Song cut = song(cutBars);
    const auto frames = std::int64_t(std::llround(cut.seconds() * rate));
    for (const std::string& path : renderedFiles(*folder_, cut)) {
        SCOPED_TRACE(path);
        const Rendered rendered = readRendered(path);
        EXPECT_EQ(rendered.frames, frames);
        EXPECT_EQ(rendered.rate, 44100);
        EXPECT_EQ(rendered.channels, 2);
        EXPECT_EQ(rendered.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    }
    EXPECT_TRUE(std::filesystem::exists(*folder_ + "/mix.png")) << *log_;
    EXPECT_NE(log_->find("nothing of the engine's is left in /dev/shm"), std::string::npos) << *log_;
    EXPECT_NE(log_->find("exit code 0"), std::string::npos) << *log_;
}

TEST_F(SongRender, EveryStemSoundsAndTheMixStaysBelowFullScale)
{
    const Song cut = song(cutBars);
    for (const std::string& path : renderedFiles(*folder_, cut)) {
        SCOPED_TRACE(path);
        EXPECT_GT(readRendered(path).rmsDb(), -50.0) << "silent";
    }
    EXPECT_LT(file(mixFile).peakDb(), 0.0);
}

// Onsets by energy of the first difference (which a low drum's tail hardly has): the first 0.25 ms
// hop whose energy exceeds 20 times the mean of the 10 ms before it (and an absolute floor), at
// least 50 ms after the previous onset; inside the hop, the first sample whose difference reaches a
// tenth of the hop's largest.
std::vector<double> energyOnsets(const Rendered& rendered)
{
    constexpr std::int64_t hop = 11;
    constexpr std::size_t history = 40;
    const auto difference = [&](std::int64_t frame) {
        const auto at = [&](std::int64_t f) {
            return f < 0 ? 0.0f : rendered.samples[std::size_t(f * rendered.channels)];
        };
        return double(at(frame) - at(frame - 1));
    };
    std::vector<double> energy;
    for (std::int64_t f = 0; f + hop <= rendered.frames; f += hop) {
        double sum = 0;
        for (std::int64_t i = f; i < f + hop; ++i)
            sum += difference(i) * difference(i);
        energy.push_back(sum / hop);
    }
    std::vector<double> onsets;
    double last = -1;
    for (std::size_t h = 0; h < energy.size(); ++h) {
        double before = 0;
        for (std::size_t k = h > history ? h - history : 0; k < h; ++k)
            before += energy[k];
        before /= double(std::max<std::size_t>(1, std::min(h, history)));
        const double seconds = double(h) * hop / rate;
        if (energy[h] > 1e-7 && energy[h] > 20 * before && seconds - last > 0.05) {
            std::int64_t at = std::int64_t(h) * hop;
            double peak = 0;
            for (std::int64_t i = at; i < at + hop; ++i)
                peak = std::max(peak, std::abs(difference(i)));
            while (std::abs(difference(at)) < peak / 10)
                ++at;
            onsets.push_back(double(at) / rate);
            last = seconds;
        }
    }
    return onsets;
}

TEST_F(SongRender, DrumOnsetsLieWithinAMillisecondOfTheirNotes)
{
    const std::vector<double> onsets = energyOnsets(file(track("Drums").stemFile));
    std::vector<double> noteTimes;
    for (const SongNote& note : track("Drums").notes)
        if (noteTimes.empty() || note.time * 60 / tempo > noteTimes.back() + 1e-9)
            noteTimes.push_back(note.time * 60 / tempo);
    ASSERT_EQ(onsets.size(), noteTimes.size());
    for (std::size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i], noteTimes[i], 0.001) << "note " << i;
}

// The return track's delay plays the pad's send as echoes: the return starts sounding one delay
// time after the pad. The return runs after the pad in the same slice, so the send is not a slice
// (5.8 ms) late.
TEST_F(SongRender, TheReturnPlaysThePadsSendAsEchoes)
{
    const auto firstSound = [](const Rendered& rendered) {
        float peak = 0;
        for (float s : rendered.samples)
            peak = std::max(peak, std::abs(s));
        for (std::size_t i = 0; i < rendered.samples.size(); ++i)
            if (std::abs(rendered.samples[i]) > peak * 1e-3f)
                return double(i / std::size_t(rendered.channels)) / rate;
        return -1.0;
    };
    const double pad = firstSound(file(track("Pad").stemFile));
    const double echoes = firstSound(file(track("Delay return").stemFile));
    EXPECT_NEAR(echoes - pad, delayTime, 0.001);
}

// The master sums the tracks after they have run in the slice: the mix is the master's volume
// times the sum of the stems, from the first frame.
TEST_F(SongRender, TheMixIsTheMastersShareOfTheStemsFromTheFirstFrame)
{
    const Song cut = song(cutBars);
    const Rendered mix = file(mixFile);
    std::vector<Rendered> stems;
    for (const SongTrack& t : cut.tracks)
        stems.push_back(file(t.stemFile));
    std::size_t worst = 0;
    double worstError = 0;
    for (std::size_t i = 0; i < mix.samples.size(); ++i) {
        double sum = 0;
        for (const Rendered& stem : stems)
            sum += stem.samples[i];
        const double error = std::abs(mix.samples[i] - masterVolume * sum);
        if (error > worstError) {
            worstError = error;
            worst = i;
        }
    }
    EXPECT_LT(worstError, 1e-3) << "at frame " << worst / std::size_t(mix.channels);
}

// An offline render of a document gives the same samples every time, whatever the threads the
// engine spreads the tracks over.
TEST_F(SongRender, ASecondRenderIsTheSameSampleForSample)
{
    const std::string again = *folder_ + "-again";
    ASSERT_EQ(render(again), 0);
    expectSameSamples(*folder_, again);
    std::filesystem::remove_all(again);
    std::filesystem::remove(again + ".log");
}

// The song's devices go to sleep once their voices and tails have died away, and wake for the next
// note: the cut renders the same samples as with every device's sleep switched off (a threshold of
// -200 dB), so that none ever sleeps.
TEST_F(SongRender, DevicesThatNeverSleepRenderTheSameSamples)
{
    const std::string awake = *folder_ + "-awake";
    std::size_t replaced = 0;
    const std::string text = withSleepSwitchedOff(songDocumentText(cutBars), &replaced);
    ASSERT_EQ(replaced, 8u) << "the instruments, the pads' samplers, the drum machine and the delay";
    std::ofstream(awake + ".txt") << text;
    ASSERT_EQ(render(awake, awake + ".txt"), 0);
    expectSameSamples(*folder_, awake);
    std::filesystem::remove_all(awake);
    std::filesystem::remove(awake + ".log");
    std::filesystem::remove(awake + ".txt");
}

// The strongest frequency between 30 Hz and 1.5 times `expected` in one note (from fromBeat, for
// beats), Hann-windowed and zero-padded (FFTW), refined by a parabola through the peak's bins. One
// note: the repeated notes of a bar put lines every repetition rate apart, beside the pitch.
double strongestBelow(const Rendered& rendered, double fromBeat, double beats, double expected)
{
    constexpr int size = 65536;
    const auto from = std::int64_t(fromBeat * 60 / tempo * rate);
    const auto length = std::min<std::int64_t>(size, std::int64_t(beats * 60 / tempo * rate));
    std::vector<double> in(size);
    for (std::int64_t i = 0; i < length; ++i)
        in[std::size_t(i)] = rendered.samples[std::size_t((from + i) * rendered.channels)] *
                             (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(length)));
    std::vector<fftw_complex> out(size / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(size, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    const auto magnitude = [&](int k) { return std::hypot(out[std::size_t(k)][0], out[std::size_t(k)][1]); };
    int best = int(30 * size / rate);
    for (int k = best; k < int(1.5 * expected * size / rate); ++k)
        if (magnitude(k) > magnitude(best))
            best = k;
    const double a = magnitude(best - 1), b = magnitude(best), c = magnitude(best + 1);
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return (best + shift) * rate / size;
}

TEST_F(SongRender, TheBassSoundsAtItsNotesPitch)
{
    const Rendered bass = file(track("Bass").stemFile);
    for (std::int32_t bar = 0; bar < cutBars; ++bar) {
        const SongNote& first = track("Bass").notes[std::size_t(bar * 8)];
        const double expected = 440 * std::exp2((first.pitch - 69) / 12.0);
        EXPECT_NEAR(strongestBelow(bass, first.time, first.duration, expected), expected, expected * 0.01)
            << "bar " << bar + 1;
    }
}

TEST_F(SongRender, TheVolumeLaneIsHeardAsALevelChange)
{
    const Rendered bass = file(track("Bass").stemFile);
    const double low = rmsBetween(bass, 0.5, 3.5);
    const double high = rmsBetween(bass, 4.5, 7.5);
    EXPECT_GT(low, 1e-3) << "the first bar is quieter, not silent";
    EXPECT_GT(high / low, 2.0) << "the lane raises the second bar's level";
}

// The song with one drum sample missing, rendered by the demo program: the engine names the
// file once, the render's report counts what it played as silence, and the render still succeeds.
TEST(SongWithAMissingSample, TheEngineNamesItOnceAndTheRenderCountsIt)
{
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("tenvol-song-missing-" + std::to_string(getpid())))
            .string();
    std::filesystem::remove_all(folder);
    std::string text = songDocumentText(cutBars);
    const std::string present = std::string(outputPlaceholder) + "/samples/snare.wav";
    const std::string missing = std::string(outputPlaceholder) + "/samples/no-snare.wav";
    for (std::size_t at = text.find(present); at != std::string::npos; at = text.find(present, at))
        text.replace(at, present.size(), missing);
    const std::string document = folder + ".txt";
    std::ofstream(document, std::ios::binary) << text;

    const std::string command = std::string(TENVOL_DEMO) + " --document " + document + " " + KAVEL_ENGINE +
                                " " + TENVOL_APPSERVER + " " + folder + " > " + folder + ".log 2>&1";
    const int status = std::system(command.c_str());
    // The engine's console: its standard output, then its error output.
    std::ostringstream console;
    for (const char* name : {"/engine.out", "/engine.err"}) {
        std::ifstream in(folder + name);
        console << in.rdbuf();
    }
    const std::string log = console.str();
    EXPECT_EQ(status, 0) << log;

    const std::string named = "Could not load sample \"" + folder + "/samples/no-snare.wav\"";
    const std::size_t first = log.find(named);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(named, first + 1), std::string::npos) << "named once:\n" << log;
    EXPECT_NE(
        log.find("Render of " + folder + "/mix.wav: 1 sample could not be loaded and rendered as silence"),
        std::string::npos)
        << log;
    EXPECT_GT(readRendered(folder + "/mix.wav").frames, 0);

    std::filesystem::remove_all(folder);
    std::filesystem::remove(document);
    std::filesystem::remove(folder + ".log");
}

// The checks above against signals whose answers are known: the pads' sum of the cut's drum notes
// (hats on every eighth, over the kick's tail), and a bass of the cut's notes (a
// saw of eight harmonics) under the volume lane's levels.
TEST(SongChecks, FindWhatKnownSignalsHold)
{
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("tenvol-song-checks-" + std::to_string(getpid())))
            .string();
    writeDrumSamples(folder);
    const Song cut = song(cutBars);
    const auto frames = std::size_t(std::llround(cut.seconds() * rate));
    const auto stereo = [&](const std::vector<float>& mono) {
        Rendered rendered;
        rendered.frames = std::int64_t(mono.size());
        rendered.rate = std::int32_t(rate);
        rendered.channels = 2;
        for (float sample : mono)
            rendered.samples.insert(rendered.samples.end(), {sample, sample});
        return rendered;
    };

    std::vector<bool> unknown;
    const std::vector<float> drums = padsSum(cut, folder, unknown);
    std::vector<double> noteTimes;
    for (const SongNote& note : cut.tracks[0].notes)
        if (noteTimes.empty() || note.time * 60 / tempo > noteTimes.back() + 1e-9)
            noteTimes.push_back(note.time * 60 / tempo);
    std::filesystem::remove_all(folder);
    const std::vector<double> onsets = energyOnsets(stereo(drums));
    ASSERT_EQ(onsets.size(), noteTimes.size());
    for (std::size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i], noteTimes[i], 0.001) << "note " << i;

    std::vector<float> bass(frames);
    for (const SongNote& note : cut.tracks[1].notes) {
        const double frequency = 440 * std::exp2((note.pitch - 69) / 12.0);
        const double level = note.time < beatsPerBar ? 0.35 : 1.0;
        for (std::size_t i = 0; i < frameOf(note.duration); ++i)
            for (int h = 1; h <= 8; ++h)
                bass[frameOf(note.time) + i] += float(
                    0.2 * level / h * std::sin(2 * std::numbers::pi * h * frequency * double(i) / rate));
    }
    const Rendered rendered = stereo(bass);
    for (std::int32_t bar = 0; bar < cutBars; ++bar) {
        const SongNote& first = cut.tracks[1].notes[std::size_t(bar * 8)];
        const double expected = 440 * std::exp2((first.pitch - 69) / 12.0);
        EXPECT_NEAR(strongestBelow(rendered, first.time, first.duration, expected), expected, expected * 0.01)
            << "bar " << bar + 1;
    }
    EXPECT_GT(rmsBetween(rendered, 4.5, 7.5) / rmsBetween(rendered, 0.5, 3.5), 2.0);
}

} // namespace tenvol::demo::song_test
