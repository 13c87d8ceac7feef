// onset-analyzer.so as a host sees it: its entry, and the plug-in loaded through the Vamp host
// SDK's PluginLoader and driven block by block.
#include "base/core/DynamicLibrary.h"

#include <vamp-hostsdk/PluginLoader.h>
#include <vamp/vamp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace onset_analyzer {
namespace {

using Vamp::Plugin;
using Vamp::RealTime;
using Vamp::HostExt::PluginLoader;

constexpr float rate = 44100.0f;
// Equals the preferred block size the identity test expects, well above the 7936 frames that
// initialise needs at least.
constexpr std::size_t block = 65536;

// VAMP_PATH is set before the loader is asked for the plug-in, since the loader takes its search
// folders from it. Adapter flags of 0 keep the SDK's domain, channel and buffering adapters out,
// so the block, step and channel limits met in the tests are the plug-in's own. The result is null
// when loading fails.
std::unique_ptr<Plugin> load(float sampleRate = rate)
{
    ::setenv("VAMP_PATH", TENVOL_VAMP_FOLDER, 1);
    return std::unique_ptr<Plugin>(
        PluginLoader::getInstance()->loadPlugin("onset-analyzer:OnsetAnalyzer", sampleRate, 0));
}

struct Reported
{
    RealTime time;
    float value;
    std::size_t call; // which call reported it: process calls from 0, then getRemainingFeatures
};

// Feeds samples as a Vamp host does: blocks of `block` frames starting `step` frames apart, the
// last ones padded with zeros, then the remaining features.
std::vector<Reported> run(Plugin& plugin, const std::vector<float>& samples, std::size_t step)
{
    std::vector<Reported> reported;
    // One buffer serves all process calls and is overwritten between them, so the plug-in must
    // copy what it still needs after a call returns.
    std::vector<float> buffer(block);
    std::size_t call = 0;
    // A call without onsets may leave output 0 out of the map, hence the lookup by find. The call
    // count goes up even then, so it stays in step with the calls made.
    const auto take = [&](const Plugin::FeatureSet& features) {
        if (const auto found = features.find(0); found != features.end())
            for (const Plugin::Feature& f : found->second) {
                EXPECT_TRUE(f.hasTimestamp);
                EXPECT_EQ(f.values.size(), 1u);
                // The fallback to 0 lets a feature without values fail the check above instead of
                // being read out of bounds.
                reported.push_back({f.timestamp, f.values.empty() ? 0.0f : f.values[0], call});
            }
        ++call;
    };
    // Runs until start passes the last sample, so smaller steps give more partly padded blocks:
    // 4.4 s are 194040 frames, which make 3 calls at a step of 65536 and 12 at 16384.
    for (std::size_t start = 0; start < samples.size(); start += step) {
        for (std::size_t i = 0; i < block; ++i)
            buffer[i] = start + i < samples.size() ? samples[start + i] : 0.0f;
        const float* channels[] = {buffer.data()};
        // Block times use the fixed rate, so the plug-in must have been loaded at that rate for
        // its onset times to match.
        take(plugin.process(channels, RealTime::frame2RealTime(static_cast<long>(start), unsigned(rate))));
    }
    // Without this call the onsets of the last block would be lost, as process delivers them one
    // call late.
    take(plugin.getRemainingFeatures());
    return reported;
}

// Noise bursts (40 ms decay, -12 dBFS) at the given seconds over a noise bed at -45 dBFS, which
// ends 0.5 s before the file does. (Over digital silence the detector's baseline goes flat, and
// a flat baseline has no trough to measure a rise from.)
std::vector<float> bursts(const std::vector<double>& times, double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
    // The fixed seed makes repeated calls with the same arguments give identical samples.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    // The silent tail is 22050 frames. The subtraction is unsigned, so seconds has to be at least
    // 0.5.
    for (std::size_t n = 0; n < samples.size() - std::size_t(0.5 * rate); ++n)
        samples[n] = 0.0125f * noise(random);
    for (const double t : times) {
        // Bursts are added to the bed and to one another, so close ones overlap, as those at 1.45
        // and 1.52 s do. The cut at 0.2 s is five decay times in, where the level is down to
        // exp(-5), about 0.7 %.
        const auto first = static_cast<std::size_t>(t * rate);
        for (std::size_t n = 0; n < std::size_t(0.2 * rate) && first + n < samples.size(); ++n)
            samples[first + n] += noise(random) * std::exp(-float(n) / (0.04f * rate));
    }
    return samples;
}

double seconds(const RealTime& t)
{
    // Both parts of a RealTime carry the same sign, so the sum also holds for times before zero.
    return t.sec + t.nsec / 1e9;
}

TEST(OnsetAnalyzerPlugin, EntryGivesOneDescriptorForApiVersionsFromOne)
{
    // Looks the C entry up directly, past the SDK's loader. entry stays null until resolveSymbols
    // has run, so the library has to be loaded before the loop calls it.
    struct Library : base::core::DynamicLibrary
    {
        using Entry = const VampPluginDescriptor* (*)(unsigned int, unsigned int);
        Entry entry = nullptr;
        void resolveSymbols() override
        {
            entry = reinterpret_cast<Entry>(getSymbol("vampGetPluginDescriptor"));
        }
    } library;
    library.load(TENVOL_VAMP_FOLDER "/onset-analyzer.so");
    // Index 0 is the one plug-in; index 1 is past the end, where null tells a host to stop
    // counting up. Version 0 gets nothing even at index 0.
    const struct
    {
        unsigned version, index;
        bool found;
    } cases[] = {{0, 0, false}, {1, 0, true}, {2, 0, true}, {1, 1, false}, {2, 1, false}};
    for (const auto& c : cases) {
        const VampPluginDescriptor* d = library.entry(c.version, c.index);
        EXPECT_EQ(d != nullptr, c.found) << c.version << "," << c.index;
        if (d) {
            EXPECT_STREQ(d->identifier, "OnsetAnalyzer");
            // The descriptor states version 2 even to a caller that asked with version 1.
            EXPECT_EQ(d->vampApiVersion, 2u);
        }
    }
}

TEST(OnsetAnalyzerPlugin, IdentityParametersAndOutputAsAHostSeesThem)
{
    const auto plugin = load();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->getVampApiVersion(), 2u);
    EXPECT_EQ(plugin->getIdentifier(), "OnsetAnalyzer");
    EXPECT_EQ(plugin->getName(), "Onset Analyzer");
    EXPECT_EQ(plugin->getDescription(), "Detect transients");
    EXPECT_EQ(plugin->getMaker(), "Tenvol");
    EXPECT_EQ(plugin->getPluginVersion(), 2);
    EXPECT_EQ(plugin->getType(), "Feature Extraction Plugin");
    EXPECT_TRUE(plugin->getPrograms().empty());
    EXPECT_EQ(plugin->getInputDomain(), Plugin::TimeDomain);
    EXPECT_EQ(plugin->getPreferredBlockSize(), 65536u);
    // In Vamp, 0 leaves the step to the host. It can't be passed on as it is, because initialise
    // refuses a step of 0.
    EXPECT_EQ(plugin->getPreferredStepSize(), 0u);
    EXPECT_EQ(plugin->getMinChannelCount(), 1u);
    EXPECT_EQ(plugin->getMaxChannelCount(), 1u);

    const Plugin::ParameterList parameters = plugin->getParameterDescriptors();
    ASSERT_EQ(parameters.size(), 2u);
    const struct
    {
        const char *identifier, *name, *description, *unit;
        float min, max, defaultValue;
    } expected[] = {
        {"RaiseThreshold", "Attack Threshold", "", "%", 0.0f, 100.0f, 12.0f},
        {"NoiseFloor", "Noise Floor", "Level in decibels required for an onset to be considered as detected.",
         "dB", -100.0f, -20.0f, -60.0f},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& p = parameters[i];
        EXPECT_EQ(p.identifier, expected[i].identifier);
        EXPECT_EQ(p.name, expected[i].name);
        EXPECT_EQ(p.description, expected[i].description);
        EXPECT_EQ(p.unit, expected[i].unit);
        EXPECT_EQ(p.minValue, expected[i].min);
        EXPECT_EQ(p.maxValue, expected[i].max);
        EXPECT_EQ(p.defaultValue, expected[i].defaultValue);
        EXPECT_FALSE(p.isQuantized);
        EXPECT_TRUE(p.valueNames.empty());
        // Read before a setParameter call, so a new instance must already hold the advertised
        // defaults.
        EXPECT_EQ(plugin->getParameter(p.identifier), p.defaultValue);
    }

    const Plugin::OutputList outputs = plugin->getOutputDescriptors();
    ASSERT_EQ(outputs.size(), 1u);
    const auto& o = outputs[0];
    EXPECT_EQ(o.identifier, "transients");
    EXPECT_EQ(o.name, "Transients");
    EXPECT_EQ(o.description, "The locations of transients");
    EXPECT_EQ(o.unit, "");
    EXPECT_TRUE(o.hasFixedBinCount);
    EXPECT_EQ(o.binCount, 1u);
    // Passes whether the list is empty or holds an empty name for the bin.
    for (const std::string& name : o.binNames)
        EXPECT_EQ(name, "");
    EXPECT_FALSE(o.hasKnownExtents);
    EXPECT_EQ(o.minValue, 0.0f);
    // The same figure as the tracker's cap on a reported rise, although the extents are not
    // declared as known.
    EXPECT_EQ(o.maxValue, 2.0f);
    EXPECT_FALSE(o.isQuantized);
    // With a variable sample rate a feature has to bring its own timestamp, which run checks.
    EXPECT_EQ(o.sampleType, Plugin::OutputDescriptor::VariableSampleRate);
    EXPECT_EQ(o.sampleRate, rate);
    EXPECT_FALSE(o.hasDuration);
}

TEST(OnsetAnalyzerPlugin, ParametersByExactIdentifier)
{
    const auto plugin = load();
    ASSERT_TRUE(plugin);
    // The rows act in order on one instance, so a row also expects what earlier ones left: the
    // threshold stays at 150 from the second row until the last sets it to -3.
    const struct
    {
        const char* identifier;
        float value;
        float raise, floor; // what the two parameters read after it
    } steps[] = {
        {"NoiseFloor", -40.0f, 12.0f, -40.0f},    {"RaiseThreshold", 150.0f, 150.0f, -40.0f},
        {"raisethreshold", 5.0f, 150.0f, -40.0f}, {"NOISEFLOOR", -90.0f, 150.0f, -40.0f},
        {"NoiseFloor ", -90.0f, 150.0f, -40.0f},  {"Noise", -90.0f, 150.0f, -40.0f},
        {"RaiseThreshold", NAN, 150.0f, -40.0f},  {"NoiseFloor", -INFINITY, 150.0f, -40.0f},
        {"RaiseThreshold", -3.0f, -3.0f, -40.0f},
    };
    // Finite values outside the advertised range, such as 150 and -3, are kept unclamped, while
    // NaN and infinity leave the stored value alone. Another letter case, a trailing space or a
    // mere prefix of a name changes neither parameter.
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.identifier) + " " + std::to_string(s.value));
        plugin->setParameter(s.identifier, s.value);
        EXPECT_EQ(plugin->getParameter("RaiseThreshold"), s.raise);
        EXPECT_EQ(plugin->getParameter("NoiseFloor"), s.floor);
        // An unknown identifier reads as 0.
        if (std::string(s.identifier) != "RaiseThreshold" && std::string(s.identifier) != "NoiseFloor") {
            EXPECT_EQ(plugin->getParameter(s.identifier), 0.0f);
        }
    }
}

TEST(OnsetAnalyzerPlugin, InitialiseRefusesWhatItCannotAnalyse)
{
    // The limits on both sides: one channel but not 0 or 2, blocks of 7936 frames but not 7935, a
    // step that may exceed the block but not be 0.
    const struct
    {
        float sampleRate;
        std::size_t channels, step, blockSize;
        bool accepted;
    } cases[] = {
        {rate, 2, block, block, false}, {rate, 0, block, block, false},    {rate, 1, block, block, true},
        {rate, 1, 7936, 7936, true},    {rate, 1, 7935, 7935, false},      {rate, 1, 512, 7936, true},
        {rate, 1, 0, block, false},     {rate, 1, 2 * block, block, true}, {0.5f, 1, block, block, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sampleRate) + " " + std::to_string(c.channels) + " " +
                     std::to_string(c.step) + " " + std::to_string(c.blockSize));
        // A new instance for each case, so that no earlier successful initialise can hide a
        // refusal.
        const auto plugin = load(c.sampleRate);
        ASSERT_TRUE(plugin);
        EXPECT_EQ(plugin->initialise(c.channels, c.step, c.blockSize), c.accepted);
        // A refused instance analyses nothing: the error line, no features.
        if (!c.accepted) {
            std::vector<float> samples(c.blockSize);
            const float* channels[] = {samples.data()};
            ::testing::internal::CaptureStderr();
            // The capture starts after initialise, so just what process writes is compared.
            const Plugin::FeatureSet features = plugin->process(channels, RealTime::zeroTime);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                      "ERROR: OnsetAnalyzer::process: OnsetAnalyzer has not been initialised\n");
            EXPECT_TRUE(features.empty());
        }
    }
}

TEST(OnsetAnalyzerPlugin, ResultsComeOneBlockBehindAndTheLastAtTheEnd)
{
    const auto plugin = load();
    ASSERT_TRUE(plugin);
    // Asking for the rest is allowed before initialise and before the first block, and gives an
    // empty set.
    EXPECT_TRUE(plugin->getRemainingFeatures().empty());
    ASSERT_TRUE(plugin->initialise(1, block, block));
    EXPECT_TRUE(plugin->getRemainingFeatures().empty());
    // Blocks of 1.486 s: a burst in each of the three.
    const std::vector<double> times = {0.5, 2.0, 3.5};
    // A block is analysed once its successor is there: call 1 reports 0.5 s from block 0, call 2
    // reports 2.0 s from block 1, and getRemainingFeatures, counted as call 3, reports 3.5 s.
    const std::vector<Reported> reported = run(*plugin, bursts(times, 4.4), block);
    ASSERT_EQ(reported.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(seconds(reported[i].time), times[i], 0.01) << i;
        EXPECT_EQ(reported[i].call, i + 1) << i; // the first process call reports nothing
        // The default threshold of 12 % means a rise above 0.12, and the tracker caps the value at
        // 2.
        EXPECT_GT(reported[i].value, 0.12f);
        EXPECT_LE(reported[i].value, 2.0f);
    }
}

TEST(OnsetAnalyzerPlugin, AResetRunGivesTheSameOnsetsAndTheStepOnlySpacesTheBlocks)
{
    // The file ends in silence, so every step size analyses every onset of it.
    const std::vector<float> samples = bursts({0.3, 1.0, 1.45, 1.52, 2.9, 3.3, 4.6, 6.1}, 7.5);
    const auto plugin = load();
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->initialise(1, block, block));
    const std::vector<Reported> first = run(*plugin, samples, block);
    // One of the eight bursts may go unreported; the runs below are held to whatever this one
    // found.
    ASSERT_GE(first.size(), 7u);
    // The second run starts again at time 0. Had the last onset time survived the reset, the
    // tracker would drop its onsets as not later than that one.
    plugin->reset();
    const std::vector<Reported> again = run(*plugin, samples, block);
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Exact equality is fair here, as both runs do the same arithmetic on the same blocks.
        EXPECT_EQ(again[i].time, first[i].time) << i;
        EXPECT_EQ(again[i].value, first[i].value) << i;
    }

    // Overlapping blocks: only the first step of each is analysed, the band filters continuing
    // from the frames just before it. The transforms then cut the signal elsewhere, which moves
    // values by rounding only.
    for (const std::size_t step : {std::size_t(16384), std::size_t(8000)}) {
        // Both steps are multiples of 4, so the grid of every fourth frame runs on across block
        // starts and the same frames are analysed as in the first run.
        SCOPED_TRACE(step);
        const auto stepped = load();
        ASSERT_TRUE(stepped->initialise(1, step, block));
        const std::vector<Reported> onsets = run(*stepped, samples, step);
        ASSERT_EQ(onsets.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            // Compared as frames, since block time plus offset rounds differently in nanoseconds
            // when the blocks start elsewhere.
            EXPECT_EQ(RealTime::realTime2Frame(onsets[i].time, 44100),
                      RealTime::realTime2Frame(first[i].time, 44100))
                << i;
            // The tolerance is relative: a value of 1.5 may differ by 0.00015.
            EXPECT_NEAR(onsets[i].value, first[i].value, 1e-4f * first[i].value) << i;
        }
    }
}

} // namespace
} // namespace onset_analyzer
