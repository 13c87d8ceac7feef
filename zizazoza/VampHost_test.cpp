// Runs the built tenvol-vamphost on the probe plug-ins (probe/), which report what they receive.
#include "engine/core/files/WaveFixture.h"

#include <vamp-hostsdk/RealTime.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zizazoza {
namespace {

namespace fs = std::filesystem;
using namespace engine::testing;

// What one run of the program left behind. The code stays -1 if the program could not be started
// or did not exit normally, which matches neither 0 nor 1.
struct HostRun
{
    std::string out; // standard output
    int code = -1;
};

// Runs the program through the shell and collects its standard output. VAMP_PATH is set for this
// one command, so the plug-in loader searches the probe folder. Arguments are put in single quotes
// and must not contain one themselves.
HostRun runHost(const std::vector<std::string>& arguments)
{
    std::string command = "VAMP_PATH='" TENVOL_PROBE_FOLDER "' '" TENVOL_VAMPHOST "'";
    for (const std::string& a : arguments)
        command += " '" + a + "'";
    command += " 2>/dev/null";
    HostRun run;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        // A line longer than the buffer arrives in pieces and is joined again by the appends.
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            run.out += buffer;
        // pclose waits for the program to end and is the source of its exit status. After a
        // signal, such as a crash in a plug-in, WIFEXITED is false and the code becomes -1.
        const int status = ::pclose(pipe);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// A 16-bit file whose sample of frame i, channel c is (i + 1) * (c + 1).
void writeRamp(const fs::path& path, std::uint32_t rate, std::uint32_t channels, std::uint32_t frames)
{
    Bytes data;
    // Channels vary fastest, as samples are interleaved in the file. The mask keeps each sample
    // from 0 to 32767, so no value of the ramp turns negative.
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            add16(data, (i + 1) * (c + 1) & 0x7FFF);
    writeFile(path, riff("RIFF", {chunk("fmt ", fmt(1, channels, rate, 16)), chunk("data", data)}));
}

std::string readText(const fs::path& path)
{
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Empty lines in the middle are kept, but the last line feed opens no further line, so back() is
// the last line printed.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The values of a feature line "time:v v v label".
std::vector<double> values(const std::string& line)
{
    std::vector<double> result;
    // Without a colon, find gives npos, and npos + 1 is 0, so the whole line would be read.
    // std::stod throws on a word, so the line must carry no label; it reads the leading number of
    // a token, which also copes with the form "1e-05.0".
    std::istringstream in(line.substr(line.find(':') + 1));
    for (std::string token; in >> token;)
        result.push_back(std::stod(token));
    return result;
}

// Values are written with six significant digits.
void expectNear(double actual, double expected)
{
    // The tolerance is relative: rounding to six digits shifts a value by at most 5e-6 of its
    // size. An expected 0 must be met exactly.
    EXPECT_NEAR(actual, expected, 1e-5 * std::abs(expected));
}

void expectValues(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // ASSERT leaves this helper at once, so the loop cannot read past the end of a shorter vector;
    // the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        expectNear(actual[i], expected[i]);
}

// Uses the same Vamp conversion as the program, so rounding, nine decimals and the leading blank
// agree.
std::string timeOf(long frame, unsigned rate)
{
    return Vamp::RealTime::frame2RealTime(frame, rate).toString();
}

// Block and step are equal, so blocks do not overlap. The output is left out for each test to add;
// used alone, these settings fail with a missing 'output'.
const std::string probeSettings = "library=tenvol-probe\nplugin=recorder\nblock_size=4096\nstep_size=4096\n";

// Each test gets its own fixture and folder. The paths are built from folder, which must therefore
// be declared before them.
struct HostTest : ::testing::Test
{
    TempFolder folder{"vamphost"};
    fs::path config = folder / "config.txt";
    fs::path audio = folder / "audio.wav";
    fs::path output = folder / "features.txt";

    HostRun run(const std::string& settings)
    {
        // The temporary stream closes at the end of this statement, so the settings are complete
        // on disk before the program starts. A second run in one test replaces the first run's
        // settings. The test must have written the audio file already.
        std::ofstream(config, std::ios::binary) << settings;
        return runHost({config.string(), audio.string(), output.string()});
    }
};

TEST_F(HostTest, ShortFileOneZeroPaddedBlockThenTheRemainingFeaturesAtItsEnd)
{
    writeRamp(audio, 44100, 1, 1000);
    // The empty gain keeps the plug-in's default, while offset=abc is set to the 0 that parsing it
    // yields; the output below shows the two cases apart.
    const HostRun r = run(probeSettings + "output=blocks\ngain=\noffset=abc\n");
    EXPECT_EQ(r.code, 0);
    // Compares the whole output, so the order of the steps counts as well. The first "Done."
    // belongs to reading the configuration, the last one to the processing.
    EXPECT_EQ(r.out, "Reading configuration file...\nDone.\n\nLibrary: tenvol-probe\nPlug-in: recorder\n"
                     "Block size: 4096\nStep size: 4096\nSample-rate: 44100.0\nChannels (file): 1\n"
                     "Channels (plugin): 1\n\nParameters:\ngain not set, using default.\noffset : 0.0\n"
                     "Output: Probe blocks (blocks)\n\nProcessing...\nDone.\n");
    const auto written = lines(readText(output));
    ASSERT_EQ(written.size(), 2u);
    // gain, offset, channels, step, block, block frame, silent tail, first two samples
    expectValues(values(written[0]), {1, 0, 1, 4096, 4096, 0, 3096, 1 / 32768.0, 2 / 32768.0});
    // The end is the end of the audio at frame 1000, not that of the padded block at 4096.
    EXPECT_EQ(written[1], timeOf(1000, 44100) + " end");
}

TEST_F(HostTest, EmptyFileHasNoBlockAndEndsAtZero)
{
    // A valid header with no frames: the block loop never runs, yet the plug-in is still asked for
    // its remaining features.
    writeRamp(audio, 44100, 2, 0);
    const HostRun r = run(probeSettings + "output=blocks\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(readText(output), " 0.000000000 end\n");
}

TEST_F(HostTest, BlocksStartOneStepApart)
{
    writeRamp(audio, 48000, 1, 6000);
    run("library=tenvol-probe\nplugin=recorder\nblock_size=4096\nstep_size=1024\noutput=blocks\n");
    const auto written = lines(readText(output));
    // The third block reaches the end: frames 2048 to 6143, the last 144 of them zeros.
    ASSERT_EQ(written.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(written[k].substr(0, written[k].find(':')), timeOf(1024 * k, 48000));
        const auto v = values(written[k]);
        EXPECT_EQ(v[3], 1024);
        // Frames from the block's start to the end of the file are 6000, 4976 and 3952, so only
        // the third block of 4096 has a silent tail, of 144.
        EXPECT_EQ(v[6], std::max(0, 4096 - (6000 - 1024 * k))) << k;
        expectNear(v[7], (1024 * k + 1) / 32768.0);
    }
    EXPECT_EQ(written[3], timeOf(6000, 48000) + " end");
}

TEST_F(HostTest, Decimation)
{
    // The factor is the rate divided by 40000, rounded down, and at least 1. The rates 79999 and
    // 80000 stand on either side of the first step. The effective rate is rounded down too: 384000
    // / 9 gives 42666.
    const struct
    {
        std::uint32_t rate;
        int factor;
        unsigned effective;
    } cases[] = {{44100, 1, 44100}, {79999, 1, 79999},  {80000, 2, 40000},  {88200, 2, 44100},
                 {96000, 2, 48000}, {120000, 3, 40000}, {192000, 4, 48000}, {384000, 9, 42666}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        writeRamp(audio, c.rate, 1, 1000);
        const HostRun r =
            run("library=tenvol-probe\nplugin=recorder\nblock_size=64\nstep_size=64\noutput=blocks\n");
        EXPECT_NE(r.out.find("Sample-rate: " + std::to_string(c.rate) + ".0\n"), std::string::npos);
        const auto written = lines(readText(output));
        // At factor 9, 111 frames are usable: one block of 64, a second with the other 47, and the
        // end line make 3 lines.
        const long usable = 1000 / c.factor;
        ASSERT_EQ(written.size(), std::size_t((usable + 63) / 64 + 1));
        // The second block: its time counts decimated frames at the plug-in's rate, and it holds
        // every factor-th frame of the file.
        EXPECT_EQ(written[1].substr(0, written[1].find(':')), timeOf(64, c.effective));
        const auto v = values(written[1]);
        EXPECT_EQ(v[5], 64); // the plug-in, at the rate it was loaded with, sees frame 64
        // The ramp reveals which file frame arrived: at factor 9, frame 64 of the plug-in is file
        // frame 576, whose sample is 577.
        expectNear(v[7], (64 * c.factor + 1) / 32768.0);
        expectNear(v[8], (65 * c.factor + 1) / 32768.0);
        EXPECT_EQ(written.back(), timeOf(usable, c.effective) + " end");
    }
}

TEST_F(HostTest, ChannelsPassOrMixDown)
{
    writeRamp(audio, 44100, 2, 100); // the recorder takes 1 or 2 channels
    EXPECT_NE(run(probeSettings + "output=blocks\n").out.find("Channels (plugin): 2\n"), std::string::npos);
    // The samples come channel by channel: the first two of the left channel, 1 and 2, then those
    // of the right, twice as large. The silent tail is 4096 - 100 = 3996.
    expectValues(values(lines(readText(output))[0]),
                 {1, 0, 2, 4096, 4096, 0, 3996, 1 / 32768.0, 2 / 32768.0, 2 / 32768.0, 4 / 32768.0});

    // Three channels are more than the recorder takes, so the program falls back to one. Frame 0
    // holds 1, 2 and 3, which add up to 6; frame 1 holds twice that.
    writeRamp(audio, 44100, 3, 100);
    EXPECT_NE(run(probeSettings + "output=blocks\n").out.find("Channels (plugin): 1\n"), std::string::npos);
    const auto v = values(lines(readText(output))[0]);
    // (left + middle + right) x 1/3 in single precision: 6/32768 and 12/32768, each exact.
    expectNear(v[7], 6 / 32768.0f * float(1.0 / 3));
    expectNear(v[8], 12 / 32768.0f * float(1.0 / 3));
}

TEST_F(HostTest, ConfigurationRules)
{
    writeRamp(audio, 44100, 1, 100);
    const std::string rest = "plugin=recorder\nstep_size=4096\noutput=blocks\n";
    // Beyond the ranges, the cases pin how settings are read: a blank before '=' makes a different
    // key, the last of repeated lines wins, a carriage return at the line's end does no harm, and
    // a value runs on past a second '='. "recorder=x" is printed although the run fails, because a
    // setting is echoed before the plug-in is loaded.
    const struct
    {
        std::string settings;
        const char* expected; // a line of the output
        int code;
    } cases[] = {
        {"library=tenvol-probe\nblock_size = 4096\n" + rest, "Mandatory setting 'block_size' missing.", 1},
        {"library=tenvol-probe\nblock_size=1\nblock_size=4096\n" + rest, "Block size: 4096", 0},
        {"library=tenvol-probe\r\nblock_size=4096\r\nplugin=recorder\r\nstep_size=4096\r\noutput=blocks\r\n",
         "Block size: 4096", 0},
        {"library=tenvol-probe\nblock_size=4096\n" + rest + "plugin=recorder=x\n", "Plug-in: recorder=x", 1},
        {"library=TENVOL-PROBE\nblock_size=4096\n" + rest + "output=TRANSIENTS\n",
         "Output: Probe transients (TRANSIENTS)", 0},
        {"library=tenvol-probe\nblock_size=4096\n" + rest + "gain=abc\noffset= 2.5x\n", "gain : 0.0", 0},
        {"library=tenvol-probe\nblock_size=4096\n" + rest + "gain=abc\noffset= 2.5x\n", "offset : 2.5", 0},
        {"library=tenvol-probe\nblock_size=4096\n" + rest + "gain\n", "gain not set, using default.", 0},
        // Sizes must be whole numbers from 1 to 2^31 - 1; parameters finite.
        {"library=tenvol-probe\nblock_size=0\n" + rest,
         "Invalid block_size '0': a whole number from 1 to 2147483647 is needed.", 1},
        {"library=tenvol-probe\nblock_size=-4096\n" + rest,
         "Invalid block_size '-4096': a whole number from 1 to 2147483647 is needed.", 1},
        {"library=tenvol-probe\nblock_size=2147483648\n" + rest,
         "Invalid block_size '2147483648': a whole number from 1 to 2147483647 is needed.", 1},
        {"library=tenvol-probe\nblock_size=4k\n" + rest,
         "Invalid block_size '4k': a whole number from 1 to 2147483647 is needed.", 1},
        {"library=tenvol-probe\nblock_size=\n" + rest,
         "Invalid block_size '': a whole number from 1 to 2147483647 is needed.", 1},
        {"library=tenvol-probe\nblock_size= 64 \nplugin=recorder\nstep_size=0\noutput=blocks\n",
         "Invalid step_size '0': a whole number from 1 to 2147483647 is needed.", 1},
        {"library=tenvol-probe\nblock_size=4096\n" + rest + "gain=nan\n",
         "Invalid value for parameter gain: 'nan' is not a finite number.", 1},
        {"library=tenvol-probe\nblock_size=4096\n" + rest + "offset=1e40\n",
         "Invalid value for parameter offset: '1e40' is not a finite number.", 1},
        {"library=tenvol-probe\nblock_size=4096\n" + rest + "gain=-inf\n",
         "Invalid value for parameter gain: '-inf' is not a finite number.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const HostRun r = run(c.settings);
        EXPECT_EQ(r.code, c.code);
        const auto printed = lines(r.out);
        // Looks for a complete line anywhere in the output, so "offset : 2.5" would not match a
        // longer line that merely begins with it.
        EXPECT_NE(std::find(printed.begin(), printed.end(), c.expected), printed.end()) << r.out;
    }
}

TEST_F(HostTest, FailuresEndWithTheirLineAndLeaveTheOutputAsDocumented)
{
    // What is left of the output file: its old text if the program never opened it, no file if
    // opening failed, or an empty file if the failure came after opening.
    enum Output { untouched, notCreated, empty };
    const std::string settings = probeSettings + "output=blocks\n";
    const fs::path notWav = folder / "not.wav";
    // 64 bytes of 'x' carry no RIFF header, so the file can be opened but not read as audio.
    writeFile(notWav, Bytes(64, 'x'));
    const fs::path mono = folder / "mono.wav";
    writeRamp(mono, 44100, 1, 100);
    // 2^31 frames of 8-bit mono declared by the data chunk.
    const fs::path huge = folder / "huge.wav";
    Bytes hugeBytes = riff("RIFF", {chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", Bytes(16, 0x80))});
    // Bytes 40 to 43 are the size field of the data chunk: 12 bytes of RIFF header, 24 of format
    // chunk and 4 of chunk name come before it. In little-endian order 00 00 00 80 is 2^31, and at
    // one byte per frame that is one frame over the limit.
    hugeBytes[40] = 0, hugeBytes[41] = 0, hugeBytes[42] = 0, hugeBytes[43] = 0x80;
    writeFile(huge, hugeBytes);
    // The reader counts only the frames the file holds: the file is grown (sparse) to its claim.
    fs::resize_file(huge, 44 + (std::uintmax_t(1) << 31));
    const fs::path fast = folder / "fast.wav";
    // 96000 Hz gives factor 2, which takes a block of 1073741824 just past the buffer limit.
    writeRamp(fast, 96000, 1, 100);
    const fs::path nowhere = folder / "missing" / "features.txt";

    // The cases follow the order of the program's checks; moving a check across the opening of the
    // output file changes the expected state of that file.
    const struct
    {
        std::string settings;
        fs::path audio;
        std::string last; // the last line printed
        Output file;
        fs::path out;
    } cases[] = {
        {"", audio, "Error parsing configuration file.", untouched, output}, // no configuration file
        {"plugin=recorder\n", mono, "Mandatory setting 'library' missing.", untouched, output},
        {settings, folder / "absent.wav", "Could not open File: " + (folder / "absent.wav").string(),
         untouched, output},
        {settings, notWav, "Could not read wav File header.", untouched, output},
        {settings, huge, "The audio file holds 2147483648 frames; at most 2147483647 can be analysed.",
         untouched, output},
        {"library=tenvol-probe\nplugin=recorder\nblock_size=1073741824\nstep_size=1\n", fast,
         "A block of 1073741824 frames at decimation factor 2 needs more than 2147483647 frames of buffer.",
         untouched, output},
        {"library=tenvol-probe\nplugin=nothing\nblock_size=64\nstep_size=64\n", mono,
         "Failed to load plug-in tenvol-probe:nothing", untouched, output},
        {"library=tenvol-probe\nplugin=stereo\nblock_size=64\nstep_size=64\n", mono,
         "Failed to negotiate a channel-count between input data (1 channels) and plug-in (min:2, max:2)",
         untouched, output},
        {settings, mono,
         "Could not open file \"" + nowhere.string() + "\" for writing: No such file or directory",
         notCreated, nowhere},
        {probeSettings, mono, "Mandatory setting 'output' missing.", empty, output},
        {probeSettings + "output=nothing\n", mono, "Output 'nothing' not found.", empty, output},
        {"library=tenvol-probe\nplugin=failing\nblock_size=64\nstep_size=64\noutput=blocks\n", mono,
         "Failed to initialize plug-in.", empty, output},
        // An exception of the plug-in; its text is no UTF-8.
        {"library=tenvol-probe\nplugin=throwing\nblock_size=64\nstep_size=64\noutput=blocks\n", mono,
         "probe failure \xef\xbf\xbd", empty, output},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        // Known old content is written before each case, so an untouched file can be told from an
        // emptied one.
        writeFile(output, Bytes{'o', 'l', 'd'});
        if (!c.settings.empty())
            std::ofstream(config, std::ios::binary) << c.settings;
        else
            fs::remove(config);
        // Calls runHost directly instead of run, because the cases differ in their audio and
        // output paths and one of them needs the configuration file to be absent.
        const HostRun r = runHost({config.string(), c.audio.string(), c.out.string()});
        EXPECT_EQ(r.code, 1);
        const auto printed = lines(r.out);
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back(), c.last);
        if (c.file == untouched)
            EXPECT_EQ(readText(c.out), "old");
        else if (c.file == empty)
            EXPECT_EQ(readText(c.out), "");
        else
            EXPECT_FALSE(fs::exists(c.out));
    }
}

TEST_F(HostTest, WrongArgumentCountPrintsTheBanner)
{
    // None, two and four arguments: too few as well as too many are refused.
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"},
                                  std::vector<std::string>{"a", "b", "c", "d"}}) {
        const HostRun r = runHost(arguments);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out,
                  "Tenvol VAMP plug-in host\n------------------------\n\n  ****  \n ****** \n **  ** \n\n"
                  "usage:\ntenvol-vamphost <config-file> <audio-file> <output-file>\n");
    }
}

TEST_F(HostTest, TimedFeaturesAndForeignLabels)
{
    writeRamp(audio, 44100, 1, 100);
    EXPECT_EQ(run(probeSettings + "output=labels\n").code, 0);
    // The first feature has a negative time, a duration, three values and a label whose line break
    // and broken bytes are replaced; the second label ends at its zero byte. Both keep their own
    // times, so the block's start at 0 does not appear.
    EXPECT_EQ(readText(output),
              "-0.250000000, 0.100000000:0.5 2.0 1.23457e+06 two  lines \xc3\xa9 \xef\xbf\xbd "
              "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd!\n 61.000000005 cut\n");
    run(probeSettings + "output=transients\n");
    EXPECT_EQ(readText(output), " 0.000000000 onset\n");
}

} // namespace
} // namespace zizazoza
