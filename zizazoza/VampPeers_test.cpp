// tenvol-vamphost against vamp-simple-host on Debian's example plug-ins (vamp-examples): the same
// times and values for the same WAV file at the sizes vamp-simple-host reports using.
#include "base/testsupport/CommandOutput.h"
#include "zizazoza/testsupport/FeatureLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace zizazoza {
namespace {

namespace fs = std::filesystem;

// Goes in front of each host command, so the shell sets VAMP_PATH for that one process; the
// trailing space separates it from the program.
const char* const examples = "VAMP_PATH=/usr/lib/x86_64-linux-gnu/vamp ";

using base::testsupport::commandOutput;
using testsupport::featureLines;

TEST(VampPeers, ExamplePluginsMatchTheSimpleHost)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "vamppeers";
    fs::create_directories(folder);
    // Each file, and the one vamp-simple-host reads for it: a 96 kHz file reaches the plug-in as
    // every second sample of it (sox's downsample keeps every second sample, unfiltered).
    const struct
    {
        const char* name;
        // Arguments after "sox -q", with file names relative to the test folder. The fast.wav
        // entry chains a second sox run with &&, so one exit status covers both.
        const char* sox; // how the files are made
        const char* reference;
    } files[] = {
        {"mono.wav",
         "-n -r 44100 -c 1 -b 16 mono.wav synth 1 sine 440 : synth 0.5 noise : synth 0.3 square 90",
         "mono.wav"},
        {"stereo.wav",
         "-n -r 48000 -c 2 -e floating-point -b 32 stereo.wav synth 0.6 sine 300 sine 500 : synth 0.6 noise",
         "stereo.wav"},
        {"fast.wav",
         "-n -r 96000 -c 1 -b 24 fast.wav synth 0.7 sine 1000 : synth 0.4 noise && '" TENVOL_SOX
         "' -q fast.wav -r 48000 half.wav downsample 2",
         "half.wav"},
    };
    const struct
    {
        const char* plugin;
        const char* output;
        // The simple host is asked for an output by number, tenvol-vamphost by name, so both
        // fields must denote the same output.
        int outputNumber;
    } plugins[] = {{"zerocrossing", "counts", 0},
                   {"amplitudefollower", "amplitude", 0},
                   {"percussiononsets", "onsets", 0},
                   {"percussiononsets", "detectionfunction", 1}};
    for (const auto& file : files) {
        ASSERT_EQ(std::system(("cd '" + folder.string() + "' && '" TENVOL_SOX "' -q " + file.sox).c_str()),
                  0);
        const fs::path audio = folder / file.name;
        // For fast.wav the two hosts read different files, yet times agree: frame 48000 of
        // fast.wav and frame 24000 of half.wav both lie at 0.5 s.
        const fs::path reference = folder / file.reference;
        for (const auto& p : plugins) {
            SCOPED_TRACE(std::string(file.name) + " " + p.plugin + " " + p.output);
            // With 2>&1 the sizes and the features land in one string, whichever stream carries
            // them.
            const std::string printed = commandOutput(
                std::string(examples) + "'" TENVOL_VAMP_SIMPLE_HOST "' vamp-example-plugins:" + p.plugin +
                " '" + reference.string() + "' " + std::to_string(p.outputNumber) + " 2>&1");
            // The matches point into printed, which must therefore outlive them unchanged.
            std::smatch sizes;
            ASSERT_TRUE(
                std::regex_search(printed, sizes, std::regex("block size = (\\d+), step size = (\\d+)")))
                << printed;
            const fs::path config = folder / "config.txt";
            // The temporary stream closes at the end of this statement, so the config is complete
            // on disk before the host starts.
            std::ofstream(config) << "library=vamp-example-plugins\nplugin=" << p.plugin
                                  << "\nblock_size=" << sizes[1] << "\nstep_size=" << sizes[2]
                                  << "\noutput=" << p.output << "\n";
            const fs::path written = folder / "features.txt";
            commandOutput(std::string(examples) + "'" TENVOL_VAMPHOST "' '" + config.string() + "' '" +
                          audio.string() + "' '" + written.string() + "' 2>&1");
            std::ifstream in(written);
            const std::string ours((std::istreambuf_iterator<char>(in)), {});
            const auto expected = featureLines(printed);
            const auto actual = featureLines(ours);
            // Without this check, two empty lists would compare equal and the test would pass
            // having compared nothing.
            ASSERT_FALSE(expected.empty());
            // Must stop the test on a mismatch, because the loop indexes both lists with i.
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < actual.size(); ++i) {
                // Times are compared as text, so the sign column and all nine decimals must match.
                EXPECT_EQ(actual[i].time, expected[i].time) << i;
                ASSERT_EQ(actual[i].values.size(), expected[i].values.size()) << i;
                // The tolerance is relative: an expected 200 allows a difference of 0.002, an
                // expected 0 allows none.
                for (std::size_t k = 0; k < actual[i].values.size(); ++k)
                    EXPECT_NEAR(actual[i].values[k], expected[i].values[k],
                                1e-5 * std::abs(expected[i].values[k]))
                        << i;
            }
        }
    }
    // A failed ASSERT returns earlier, which leaves the files in place for inspection.
    fs::remove_all(folder);
}

} // namespace
} // namespace zizazoza
