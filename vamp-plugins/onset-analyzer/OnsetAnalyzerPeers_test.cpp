// onset-analyzer in real hosts: Debian's vamp-simple-host and our tenvol-vamphost, and its
// accuracy on synthetic files with known onsets, scored against aubioonset (aubio-tools).
// vamp-simple-host is not instrumented: under AddressSanitizer it runs with the sanitizer's
// runtime preloaded, without its fault handler and leak check.
#include "base/testsupport/CommandOutput.h"
#include "engine/core/files/WaveFixture.h"
#include "zizazoza/testsupport/FeatureLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace onset_analyzer {
namespace {

namespace fs = std::filesystem;
using namespace engine::testing;

const std::string simpleHostEnvironment =
    std::string("VAMP_PATH='" TENVOL_VAMP_FOLDER "' ") +
    (std::string(TENVOL_ASAN_RUNTIME).empty() ? std::string()
                                              : "LD_PRELOAD='" TENVOL_ASAN_RUNTIME
                                                "' ASAN_OPTIONS=handle_segv=0:detect_leaks=0 ");

using base::testsupport::commandOutput;
using Onset = zizazoza::testsupport::FeatureLine;
using zizazoza::testsupport::featureLines;

// Our host over a file with the onset analyzer at block = step = 65536; extra settings lines
// (parameters) may follow. What it printed and wrote can be kept.
std::vector<Onset> runOurHost(const fs::path& folder, const fs::path& audio, const std::string& extra = "",
                              std::string* printedLines = nullptr, std::string* writtenLines = nullptr)
{
    const fs::path config = folder / "onsets.cfg";
    const fs::path written = folder / "onsets.txt";
    std::ofstream(config) << "library=onset-analyzer\nplugin=OnsetAnalyzer\nblock_size=65536\n"
                             "step_size=65536\noutput=transients\n"
                          << extra;
    // Its status too: a sanitizer's report at its end (a leak once the library is unloaded, say)
    // fails it.
    std::string printed =
        commandOutput("VAMP_PATH='" TENVOL_VAMP_FOLDER "' '" TENVOL_VAMPHOST "' '" + config.string() + "' '" +
                      audio.string() + "' '" + written.string() + "' 2>&1; echo \"status $?\"");
    const std::string status = "status 0\n";
    EXPECT_TRUE(printed.ends_with(status)) << printed;
    if (printed.ends_with(status))
        printed.resize(printed.size() - status.size());
    EXPECT_NE(printed.find("Processing...\nDone."), std::string::npos) << printed;
    std::ifstream in(written);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (printedLines)
        *printedLines = printed;
    if (writtenLines)
        *writtenLines = text;
    return featureLines(text);
}

// A mono 16-bit file of the samples (clipped to full scale).
void writeWave(const fs::path& path, std::uint32_t rate, const std::vector<float>& samples)
{
    Bytes data;
    for (const float s : samples) {
        const long v = std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
        add16(data, static_cast<std::uint32_t>(v) & 0xFFFF);
    }
    writeFile(path, riff("RIFF", {chunk("fmt ", fmt(1, 1, rate, 16)), chunk("data", data)}));
}

TEST(OnsetAnalyzerPeers, SimpleHostListsItAndAgreesWithOurHost)
{
    TempFolder folder("onsetpeers");
    const std::string listed =
        commandOutput(simpleHostEnvironment + "'" TENVOL_VAMP_SIMPLE_HOST "' --list 2>&1");
    EXPECT_NE(listed.find("onset-analyzer.so"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Onset Analyzer, \"OnsetAnalyzer\" [Tenvol]"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Detect transients"), std::string::npos) << listed;

    // Plucks (sox) at 0.3 s and then every 0.9 s, at two rates; the blocks end mid-pluck. Each
    // pluck fades out: cut off, its end would be a click of its own.
    const std::string fadeAndPad = "fade 0 0.6 0.1 pad 0.3 0 ";
    for (const char* rate : {"44100", "48000"}) {
        SCOPED_TRACE(rate);
        const fs::path audio = folder / "plucks.wav";
        ASSERT_EQ(std::system(("'" TENVOL_SOX "' -q -n -r " + std::string(rate) + " -c 1 -b 16 '" +
                               audio.string() + "' synth 0.6 pluck A3 " + fadeAndPad +
                               ": synth 0.6 pluck E4 " + fadeAndPad + ": synth 0.6 pluck C2 " + fadeAndPad +
                               ": synth 0.6 pluck G4 " + fadeAndPad + ": synth 0.6 pluck D3 " + fadeAndPad)
                                  .c_str()),
                  0);
        const std::string printed =
            commandOutput(simpleHostEnvironment +
                          "'" TENVOL_VAMP_SIMPLE_HOST "' onset-analyzer:OnsetAnalyzer:transients '" +
                          audio.string() + "' 2>&1");
        ASSERT_NE(printed.find("block size = 65536, step size = 65536"), std::string::npos) << printed;
        const std::vector<Onset> theirs = featureLines(printed);
        std::string ourPrinted, ourWritten;
        const std::vector<Onset> ours = runOurHost(folder.path, audio, "", &ourPrinted, &ourWritten);
        EXPECT_NE(ourPrinted.find("Parameters:\nRaiseThreshold not set, using default.\n"
                                  "NoiseFloor not set, using default.\nOutput: Transients (transients)\n"),
                  std::string::npos)
            << ourPrinted;
        // Each onset a line of its time, one value and an empty label.
        EXPECT_TRUE(std::regex_match(ourWritten, std::regex("( \\d+\\.\\d{9}:[0-9.e+-]+ \n)+")))
            << ourWritten;
        ASSERT_GE(theirs.size(), 5u) << printed;
        ASSERT_EQ(ours.size(), theirs.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].time, theirs[i].time) << i;
            ASSERT_EQ(ours[i].values.size(), 1u);
            ASSERT_EQ(theirs[i].values.size(), 1u);
            // Both print six significant digits: a float ulp apart prints alike, or one digit apart.
            EXPECT_NEAR(ours[i].values[0], theirs[i].values[0], 1e-5 * std::abs(theirs[i].values[0])) << i;
        }
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_NEAR(ours[i].seconds, 0.3 + 0.9 * static_cast<double>(i), 0.01) << i;
    }
}

// ---- accuracy ----

constexpr double window = 0.050; // a detection within 50 ms of a true onset matches it

struct Clip
{
    std::string name;
    std::uint32_t rate;
    std::vector<float> samples;
    std::vector<double> onsets; // seconds
    bool clicks = false;        // every onset is a click: each must be found within 10 ms
};

struct Score
{
    std::size_t truth = 0, detected = 0, matched = 0;
    double errorSum = 0.0; // seconds, absolute, of the matched pairs
    double worstClickError = 0.0;
    std::size_t clicks = 0, clicksFound = 0;

    void add(const Score& s)
    {
        truth += s.truth;
        detected += s.detected;
        matched += s.matched;
        errorSum += s.errorSum;
        worstClickError = std::max(worstClickError, s.worstClickError);
        clicks += s.clicks;
        clicksFound += s.clicksFound;
    }
    double precision() const { return detected ? double(matched) / double(detected) : 1.0; }
    double recall() const { return truth ? double(matched) / double(truth) : 1.0; }
    double f() const
    {
        const double p = precision(), r = recall();
        return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
    }
    double meanError() const { return matched ? errorSum / double(matched) : 0.0; }
};

// One-to-one matching in time order: both lists sorted, a pair matches when within the window.
Score score(const std::vector<double>& truth, std::vector<double> detected, bool clicks)
{
    std::sort(detected.begin(), detected.end());
    Score s;
    s.truth = truth.size();
    s.detected = detected.size();
    std::size_t i = 0, j = 0;
    while (i < truth.size() && j < detected.size()) {
        const double d = detected[j] - truth[i];
        if (std::abs(d) <= window) {
            ++s.matched;
            s.errorSum += std::abs(d);
            if (clicks)
                s.worstClickError = std::max(s.worstClickError, std::abs(d));
            ++i;
            ++j;
        } else if (d < 0) {
            ++j;
        } else {
            ++i;
        }
    }
    if (clicks) {
        s.clicks = s.truth;
        s.clicksFound = s.matched;
    }
    return s;
}

std::vector<double> seconds(const std::vector<Onset>& onsets)
{
    std::vector<double> result;
    for (const Onset& o : onsets)
        result.push_back(o.seconds);
    return result;
}

std::vector<double> aubioOnsets(const fs::path& audio)
{
    std::vector<double> result;
    std::istringstream in(commandOutput("'" TENVOL_AUBIOONSET "' -O hfc -B 512 -H 256 -i '" + audio.string() +
                                        "' 2>/dev/null"));
    for (double t; in >> t;)
        result.push_back(t);
    return result;
}

float dbfs(double decibels)
{
    return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

// Seeded synthetic clips: events on silence or on a white-noise bed, at known times.
class ClipMaker
{
public:
    ClipMaker(std::string name, std::uint32_t rate, double duration, unsigned seed)
        : random_(seed), clip_{std::move(name),
                               rate,
                               std::vector<float>(std::size_t(duration * rate), 0.0f),
                               {}}
    {
    }

    // White noise under everything, RMS at the given level.
    ClipMaker& bed(double decibels)
    {
        std::normal_distribution<float> noise(0.0f, dbfs(decibels));
        for (float& s : clip_.samples)
            s += noise(random_);
        return *this;
    }

    // An event at time t (seconds); shape(n) is its n-th sample relative to a peak of 1.
    ClipMaker& event(double t, double decibels, std::size_t length,
                     const std::function<float(std::size_t)>& shape)
    {
        const auto first = static_cast<std::size_t>(std::llround(t * clip_.rate));
        const float gain = dbfs(decibels);
        for (std::size_t n = 0; n < length && first + n < clip_.samples.size(); ++n)
            clip_.samples[first + n] += gain * shape(n);
        clip_.onsets.push_back(static_cast<double>(first) / clip_.rate);
        return *this;
    }

    float uniform() { return std::uniform_real_distribution<float>(-1.0f, 1.0f)(random_); }
    double between(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random_); }
    double seconds(std::size_t n) const { return static_cast<double>(n) / clip_.rate; }

    Clip take(bool clicks = false)
    {
        std::sort(clip_.onsets.begin(), clip_.onsets.end());
        clip_.clicks = clicks;
        return std::move(clip_);
    }

private:
    std::mt19937 random_;
    Clip clip_;
};

const double levels[] = {-6.0, -12.0, -20.0, -30.0, -40.0};

enum class Kind { Click, Burst, Partials, Thump, Tick };

ClipMaker& addEvent(ClipMaker& m, Kind kind, double t, double decibels, std::uint32_t rate)
{
    const double fs = rate;
    switch (kind) {
    case Kind::Click: // a 20 ms snap of noise, decaying with 4 ms
        return m.event(t, decibels, std::size_t(0.02 * fs), [&m, fs](std::size_t n) {
            return (n == 0 ? 1.0f : m.uniform()) * static_cast<float>(std::exp(-double(n) / (0.004 * fs)));
        });
    case Kind::Burst: // 120 ms of noise, decaying with 30 ms
        return m.event(t, decibels, std::size_t(0.12 * fs), [&m, fs](std::size_t n) {
            return m.uniform() * static_cast<float>(std::exp(-double(n) / (0.03 * fs)));
        });
    case Kind::Partials: { // four harmonics of a random note, 2 ms attack, 150 ms decay
        const double f0 = m.between(110.0, 660.0);
        return m.event(t, decibels, std::size_t(0.45 * fs), [f0, fs](std::size_t n) {
            const double time = double(n) / fs;
            double s = 0.0;
            for (int h = 1; h <= 4; ++h)
                s += std::sin(2.0 * std::numbers::pi * f0 * h * time) / h;
            return static_cast<float>(0.5 * s * std::min(1.0, time / 0.002) * std::exp(-time / 0.15));
        });
    }
    case Kind::Thump: { // 50 to 80 Hz, 3 ms attack, 80 ms decay
        const double f = m.between(50.0, 80.0);
        return m.event(t, decibels, std::size_t(0.4 * fs), [f, fs](std::size_t n) {
            const double time = double(n) / fs;
            return static_cast<float>(std::sin(2.0 * std::numbers::pi * f * time) *
                                      std::min(1.0, time / 0.003) * std::exp(-time / 0.08));
        });
    }
    case Kind::Tick: { // 6 to 10 kHz, 3 ms under a Hann window
        const double f = m.between(6000.0, 10000.0);
        const auto length = std::size_t(0.003 * fs);
        return m.event(t, decibels, length, [f, fs, length](std::size_t n) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n) / double(length));
            return static_cast<float>(w * std::sin(2.0 * std::numbers::pi * f * double(n) / fs));
        });
    }
    }
    return m;
}

// Events of one kind, one every 0.45 to 0.65 s, through the levels, from 0.5 s on.
Clip eventsClip(const std::string& name, Kind kind, std::uint32_t rate, unsigned seed, double bedSnr = 0.0)
{
    ClipMaker m(name, rate, 8.0, seed);
    double t = 0.5;
    for (std::size_t i = 0; t < 7.4; ++i) {
        addEvent(m, kind, t, bedSnr > 0.0 ? -12.0 : levels[i % std::size(levels)], rate);
        t += m.between(0.45, 0.65);
    }
    if (bedSnr > 0.0)
        m.bed(-12.0 - bedSnr);
    return m.take(kind == Kind::Click && bedSnr == 0.0);
}

// How long an event of the kind sounds (seconds).
double eventLength(Kind kind)
{
    switch (kind) {
    case Kind::Click:
        return 0.02;
    case Kind::Burst:
        return 0.12;
    case Kind::Partials:
        return 0.45;
    case Kind::Thump:
        return 0.4;
    case Kind::Tick:
        return 0.003;
    }
    return 0.0;
}

// Isolated events of one kind through the levels from -6 to -30 dBFS, each followed by 1 to 3 s
// of digital silence.
Clip afterSilenceClip(const std::string& name, Kind kind, std::uint32_t rate, unsigned seed)
{
    ClipMaker m(name, rate, 16.0, seed);
    const double afterSilenceLevels[] = {-6.0, -12.0, -20.0, -30.0};
    double t = 1.0;
    for (std::size_t i = 0; t < 14.5; ++i) {
        addEvent(m, kind, t, afterSilenceLevels[i % std::size(afterSilenceLevels)], rate);
        t += eventLength(kind) + m.between(1.0, 3.0);
    }
    return m.take(kind == Kind::Click);
}

// Events of one kind at -6 dBFS, one every 0.45 to 0.65 s, over a quiet noise bed.
Clip quietBedClip(const std::string& name, Kind kind, std::uint32_t rate, unsigned seed, double bedDecibels)
{
    ClipMaker m(name, rate, 8.0, seed);
    for (double t = 0.5; t < 7.4; t += m.between(0.45, 0.65))
        addEvent(m, kind, t, -6.0, rate);
    m.bed(bedDecibels);
    return m.take();
}

// Pairs of bursts or partials 20 to 200 ms apart, a pair every 0.8 s.
Clip pairsClip(const std::string& name, std::uint32_t rate, unsigned seed)
{
    ClipMaker m(name, rate, 8.0, seed);
    const double gaps[] = {0.2, 0.1, 0.05, 0.02};
    double t = 0.5;
    for (std::size_t i = 0; t < 7.2; ++i) {
        const Kind kind = i % 2 == 0 ? Kind::Burst : Kind::Partials;
        addEvent(m, kind, t, -12.0, rate);
        addEvent(m, kind, t + gaps[i % std::size(gaps)], -12.0, rate);
        t += 0.8;
    }
    return m.take();
}

// Plucks made by sox at known times: 0.4 s of silence before each 0.5 s pluck.
Clip plucksClip(const fs::path& folder, std::uint32_t rate)
{
    const fs::path path = folder / "plucks.wav";
    std::string command =
        "'" TENVOL_SOX "' -q -n -r " + std::to_string(rate) + " -c 1 -b 16 '" + path.string() + "'";
    const char* notes[] = {"A2", "E4", "C3", "G5", "D3", "B4", "F2", "A4"};
    Clip clip{"plucks" + std::to_string(rate), rate, {}, {}};
    for (std::size_t i = 0; i < std::size(notes); ++i) {
        command += std::string(i ? " :" : "") + " synth 0.5 pluck " + notes[i] + " fade 0 0.5 0.1 pad 0.4 0";
        clip.onsets.push_back(0.4 + 0.9 * static_cast<double>(i));
    }
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Read back through our own reader of the host: the file is used as written.
    clip.samples.clear();
    return clip;
}

struct Scored
{
    Score ours, aubio;
};

// Runs both detectors over the clip (written unless made by sox) and scores them.
Scored scoreClip(const fs::path& folder, const Clip& clip)
{
    const fs::path audio = clip.samples.empty() ? folder / "plucks.wav" : folder / (clip.name + ".wav");
    if (!clip.samples.empty())
        writeWave(audio, clip.rate, clip.samples);
    Scored s{score(clip.onsets, seconds(runOurHost(folder, audio)), clip.clicks),
             score(clip.onsets, aubioOnsets(audio), false)};
    std::printf("%-24s ours P %.3f R %.3f F %.3f err %5.2f ms | aubio P %.3f R %.3f F %.3f err %5.2f ms\n",
                clip.name.c_str(), s.ours.precision(), s.ours.recall(), s.ours.f(),
                1000.0 * s.ours.meanError(), s.aubio.precision(), s.aubio.recall(), s.aubio.f(),
                1000.0 * s.aubio.meanError());
    return s;
}

void expectGate(const Score& ours, const Score& aubio)
{
    std::printf("all: ours P %.3f R %.3f F %.3f mean error %.2f ms (clicks: %zu of %zu, the worst %.2f ms "
                "off) | aubio P %.3f R %.3f "
                "F %.3f mean error %.2f ms\n",
                ours.precision(), ours.recall(), ours.f(), 1000.0 * ours.meanError(), ours.clicksFound,
                ours.clicks, 1000.0 * ours.worstClickError, aubio.precision(), aubio.recall(), aubio.f(),
                1000.0 * aubio.meanError());
    EXPECT_GE(ours.f(), aubio.f() - 0.05);
    // Every click found lies within 10 ms of it (the clicks missed count in the F-measure).
    EXPECT_LE(ours.worstClickError, 0.010);
}

TEST(OnsetAccuracy, ThreeFilesAgainstAubio)
{
    TempFolder folder("onsetaccuracy");
    const Clip clips[] = {eventsClip("clicks44100", Kind::Click, 44100, 1),
                          eventsClip("partials-bed20-48000", Kind::Partials, 48000, 2, 20.0),
                          pairsClip("pairs96000", 96000, 3)};
    Score ours, aubio;
    for (const Clip& clip : clips) {
        const Scored s = scoreClip(folder.path, clip);
        ours.add(s.ours);
        aubio.add(s.aubio);
    }
    expectGate(ours, aubio);
}

TEST(OnsetQuietInput, NothingInSilenceACrescendoOrBurstsBelowSixtyDecibels)
{
    TempFolder folder("onsetquiet");
    const std::uint32_t rate = 44100;
    std::vector<Clip> clips;
    clips.push_back(ClipMaker("silence", rate, 5.0, 4).take());
    ClipMaker crescendo("crescendo", rate, 8.0, 5);
    clips.push_back(crescendo.take());
    // A 330 Hz tone with a little noise, rising evenly from nothing to -6 dBFS over 7.7 s, then
    // fading out (cut off, its end would be a click).
    for (std::size_t n = 0; n < clips.back().samples.size(); ++n) {
        const double t = double(n) / rate;
        const double gain = std::min(t / 7.7, (8.0 - t) / 0.3);
        clips.back().samples[n] = static_cast<float>(
            gain * dbfs(-6.0) *
            (0.9 * std::sin(2.0 * std::numbers::pi * 330.0 * t) + 0.1 * crescendo.uniform()));
    }
    ClipMaker quiet("quiet-bursts", rate, 6.0, 6);
    for (double t = 0.5; t < 5.5; t += 0.5)
        addEvent(quiet, Kind::Burst, t, -66.0, rate);
    clips.push_back(quiet.take());
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name);
        const fs::path audio = folder / (clip.name + ".wav");
        writeWave(audio, rate, clip.samples);
        const std::vector<Onset> found = runOurHost(folder.path, audio);
        EXPECT_TRUE(found.empty()) << found.size() << " onsets, the first at " << found[0].time;
    }
}

TEST(OnsetThreshold, AHigherRaiseThresholdNeverGivesMoreOnsets)
{
    TempFolder folder("onsetthreshold");
    const Clip clip = eventsClip("bursts-bed10", Kind::Burst, 48000, 7, 10.0);
    const fs::path audio = folder / "bursts.wav";
    writeWave(audio, clip.rate, clip.samples);
    std::vector<std::size_t> counts;
    for (const char* threshold : {"0", "5", "12", "25", "50", "100"}) {
        counts.push_back(
            runOurHost(folder.path, audio, std::string("RaiseThreshold=") + threshold + "\n").size());
        std::printf("RaiseThreshold %s: %zu onsets\n", threshold, counts.back());
    }
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend()));
    EXPECT_GT(counts.front(), counts.back()); // the setting reaches the plug-in
}

TEST(OnsetAccuracySlow, FullSetAgainstAubio)
{
    TempFolder folder("onsetaccuracyslow");
    Score ours, aubio;
    unsigned seed = 100;
    for (const std::uint32_t rate : {44100u, 48000u, 96000u}) {
        const std::string r = std::to_string(rate);
        std::vector<Clip> clips;
        clips.push_back(eventsClip("clicks" + r, Kind::Click, rate, ++seed));
        clips.push_back(eventsClip("bursts" + r, Kind::Burst, rate, ++seed));
        clips.push_back(eventsClip("partials" + r, Kind::Partials, rate, ++seed));
        clips.push_back(eventsClip("thumps" + r, Kind::Thump, rate, ++seed));
        clips.push_back(eventsClip("ticks" + r, Kind::Tick, rate, ++seed));
        for (const double snr : {40.0, 20.0, 10.0}) {
            const std::string s = std::to_string(int(snr));
            clips.push_back(eventsClip("clicks-bed" + s + "-" + r, Kind::Click, rate, ++seed, snr));
            clips.push_back(eventsClip("bursts-bed" + s + "-" + r, Kind::Burst, rate, ++seed, snr));
            clips.push_back(eventsClip("partials-bed" + s + "-" + r, Kind::Partials, rate, ++seed, snr));
        }
        clips.push_back(pairsClip("pairs" + r, rate, ++seed));
        clips.push_back(plucksClip(folder.path, rate));
        for (const Clip& clip : clips) {
            const Scored s = scoreClip(folder.path, clip);
            ours.add(s.ours);
            aubio.add(s.aubio);
        }
    }
    expectGate(ours, aubio);
}

// Per family of clips, our F-measure against aubio's wherever aubio does better than chance, and
// isolated events after seconds of digital silence found nearly all.
TEST(OnsetAccuracySlow, AfterSilenceAndOverQuietBedsPerFamily)
{
    TempFolder folder("onsetfamilies");
    struct Family
    {
        std::string name;
        bool afterSilence;
        Score ours, aubio;
    };
    std::vector<Family> families;
    unsigned seed = 300;
    const std::pair<const char*, Kind> kinds[] = {{"clicks", Kind::Click},
                                                  {"bursts", Kind::Burst},
                                                  {"partials", Kind::Partials},
                                                  {"thumps", Kind::Thump}};
    for (const auto& [kindName, kind] : kinds) {
        Family silence{std::string(kindName) + "-after-silence", true, {}, {}};
        Family bed{std::string(kindName) + "-over-quiet-beds", false, {}, {}};
        for (const std::uint32_t rate : {44100u, 48000u}) {
            const std::string r = std::to_string(rate);
            for (const Scored& s :
                 {scoreClip(folder.path, afterSilenceClip(silence.name + r, kind, rate, ++seed)),
                  scoreClip(folder.path, afterSilenceClip(silence.name + r + "b", kind, rate, ++seed))}) {
                silence.ours.add(s.ours);
                silence.aubio.add(s.aubio);
            }
            for (const double bedDecibels : {-46.0, -60.0}) {
                const std::string name = bed.name + std::to_string(int(-bedDecibels)) + "-" + r;
                const Scored s = scoreClip(folder.path, quietBedClip(name, kind, rate, ++seed, bedDecibels));
                bed.ours.add(s.ours);
                bed.aubio.add(s.aubio);
            }
        }
        families.push_back(std::move(silence));
        families.push_back(std::move(bed));
    }
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        std::printf("%-26s ours P %.3f R %.3f F %.3f | aubio P %.3f R %.3f F %.3f\n", f.name.c_str(),
                    f.ours.precision(), f.ours.recall(), f.ours.f(), f.aubio.precision(), f.aubio.recall(),
                    f.aubio.f());
        if (f.aubio.f() > 0.5) {
            EXPECT_GE(f.ours.f(), f.aubio.f() - 0.05);
        }
        if (f.afterSilence) {
            EXPECT_GE(f.ours.recall(), 0.9);
        }
        EXPECT_LE(f.ours.worstClickError, 0.010);
    }
}

} // namespace
} // namespace onset_analyzer
