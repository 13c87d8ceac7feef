/*
 * Feeds an audio file block by block to a Vamp plug-in and writes the features of one output to a
 * text file. The entry converts the arguments and hands them to runAnalysis, which turns
 * exceptions from analyse into a printed message and exit code 1. Inside analyse the order
 * matters: settings, audio file and plug-in are checked before the output file is opened, and
 * parameters are set before initialise. The loop then counts in decimated frames, multiplies by
 * the factor to read the file, and passes what process returns to writeFeatures.
 */
#include "zizazoza/VampHost.h"

#include "zizazoza/Configuration.h"
#include "zizazoza/FeatureOutput.h"

#include "base/core/Exception.h"
#include "base/core/FileSystem.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"
#include "engine/core/files/SampleBlockBuffer.h"
#include "engine/core/files/WaveSampleFile.h"
#include "signal/dispatch/InstructionSet.h"

#include <vamp-hostsdk/PluginInputDomainAdapter.h>
#include <vamp-hostsdk/PluginLoader.h>
#include <vamp-hostsdk/PluginWrapper.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zizazoza {

using base::core::IOException;
using base::core::String;
using base::core::StringBuilder;
using Vamp::HostExt::PluginLoader;

namespace {

// The largest frame number that fits the std::int32_t frame of writeFeatures; 64-bit intermediates
// are compared with it before they are narrowed.
constexpr std::int64_t maxFrames = INT32_MAX;

void say(const char* line)
{
    base::core::standardOutput->writeLine(String::fromUtf8(line));
}

void say(const StringBuilder& line)
{
    base::core::standardOutput->writeLine(line.toString());
}

// A decimal integer from 1 to 2^31 - 1, blanks around it allowed; anything else is refused with a
// message that names the setting.
std::int32_t readSize(const Configuration& config, const char* name)
{
    const String text = config.getMandatorySetting(name, true);
    const std::string utf8 = text.toUtf8();
    // The bounds check is part of the test, so both loops that skip blanks stop at the end of the
    // text.
    const auto blank = [&](std::size_t i) {
        return i < utf8.size() && (utf8[i] == ' ' || utf8[i] == '\t' || utf8[i] == '\r' || utf8[i] == '\n');
    };
    std::size_t i = 0;
    while (blank(i))
        ++i;
    bool negative = false;
    for (; i < utf8.size() && utf8[i] == '-'; ++i)
        negative = !negative;
    // The value sticks at 2147483648, one past the limit. A longer run of digits computes at most
    // 2147483648 * 10 + 9, which fits 64 bits, so it is refused as too large and cannot wrap into
    // the valid range.
    std::int64_t value = 0;
    const std::size_t firstDigit = i;
    for (; i < utf8.size() && utf8[i] >= '0' && utf8[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (utf8[i] - '0'), maxFrames + 1);
    // Without this flag an empty text would have to be told from a number by its value alone; i
    // has moved past firstDigit only if a digit was read.
    const bool digits = i > firstDigit;
    while (blank(i))
        ++i;
    // i must have reached the end: for "4k" it stops at 1 of 2 characters, and the text is
    // refused.
    if (!digits || i != utf8.size() || negative || value < 1 || value > maxFrames) {
        StringBuilder message;
        message << "Invalid " << name << " '" << text << "': a whole number from 1 to 2147483647 is needed.";
        // Passes through analyse to runAnalysis, where reportFailure prints the message.
        throw IOException(message.toString());
    }
    return std::int32_t(value);
}

// Compares by characters with only A to Z folded, so "TRANSIENTS" matches "transients" while
// letters outside ASCII must be identical. Equal lengths are established first, which keeps b[i]
// in range.
bool equalsIgnoringAsciiCase(const std::string& a, const String& b)
{
    const String left = String::fromUtf8(a.c_str());
    if (left.length() != b.length())
        return false;
    const auto fold = [](std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (std::int64_t i = 0; i < left.length(); ++i) {
        if (fold(left[i]) != fold(b[i]))
            return false;
    }
    return true;
}

// The span of file frames just read, one plane per file channel, reduced to block frames for the
// plug-in: every factor-th frame, mixed down to one channel when the plug-in takes fewer.
void fillInputs(const engine::SampleBlockBuffer& span, std::int32_t fileChannels, std::int32_t factor,
                std::int32_t frames, std::int32_t blockSize, std::vector<std::vector<float>>& inputs)
{
    // analyse sizes inputs to the file's channel count or to 1, so unequal counts mean a mix into
    // inputs[0]. A mono file takes the copying branch.
    const auto pluginChannels = std::int32_t(inputs.size());
    if (pluginChannels == fileChannels) {
        for (std::int32_t c = 0; c < pluginChannels; ++c) {
            const float* source = span.signal(c);
            float* target = inputs[c].data();
            for (std::int32_t j = 0; j < frames; ++j)
                target[j] = source[std::int64_t(j) * factor];
        }
    } else {
        // The mix is the mean of the channels: stereo samples 0.5 and 0.25 give 0.375.
        const float scale = float(1.0 / fileChannels);
        float* target = inputs[0].data();
        for (std::int32_t j = 0; j < frames; ++j) {
            float sum = 0.0f;
            for (std::int32_t c = 0; c < fileChannels; ++c)
                sum += span.signal(c)[std::int64_t(j) * factor];
            target[j] = sum * scale;
        }
    }
    // The buffers are reused for each block, so a short last block would otherwise end in samples
    // of the block before. With 1000 frames in a block of 4096, 3096 zeros follow.
    for (auto& input : inputs)
        std::fill(input.begin() + frames, input.begin() + blockSize, 0.0f);
}

// Returns 1 after printing the reason for failures it detects itself; exceptions pass on to the
// caller. A failure before openForWriting leaves an existing output file as it was, a later one
// leaves it emptied.
int analyse(Configuration& config, const String& configPath, const String& audioPath,
            const String& outputPath)
{
    PluginLoader* loader = PluginLoader::getInstance();
    if (!config.readConfigurationFile(configPath)) {
        say("Error parsing configuration file.");
        return 1;
    }
    say("");
    const String library = config.getMandatorySetting("library", true);
    say(StringBuilder("Library: ") << library);
    const String plugin = config.getMandatorySetting("plugin", true);
    say(StringBuilder("Plug-in: ") << plugin);
    const std::int32_t blockSize = readSize(config, "block_size");
    StringBuilder blockLine("Block size: ");
    blockLine.appendInt(blockSize);
    say(blockLine);
    const std::int32_t stepSize = readSize(config, "step_size");
    StringBuilder stepLine("Step size: ");
    stepLine.appendInt(stepSize);
    say(stepLine);

    engine::WaveSampleFile audio;
    audio.open(audioPath, engine::WaveSampleFile::read);
    const std::string key = loader->composePluginKey(library.toUtf8(), plugin.toUtf8());
    const auto fileRate = std::uint32_t(audio.sampleRate());
    const std::int32_t fileChannels = audio.channelCount();
    StringBuilder rateLine("Sample-rate: ");
    rateLine.appendDouble(fileRate);
    say(rateLine);
    StringBuilder channelLine("Channels (file): ");
    channelLine.appendInt(fileChannels);
    say(channelLine);
    // Positions and counts are 32-bit.
    if (audio.frameCount() > std::uint64_t(maxFrames)) {
        StringBuilder message("The audio file holds ");
        message.appendUInt64(audio.frameCount());
        message << " frames; at most 2147483647 can be analysed.";
        say(message);
        return 1;
    }

    // Rates from 80000 Hz on reach the plug-in at 40000 Hz or more, below 80000 Hz.
    auto factor = std::int32_t(float(fileRate) * 0.000025f);
    // The constant is 1 / 40000: 96000 Hz gives 2.4 and so 2, 384000 Hz gives 9. Rates below 40000
    // Hz give 0, which must become 1 before the division below.
    if (factor < 2)
        factor = 1;
    // Whole hertz, rounded down: 384000 / 9 is 42666. The plug-in is loaded with this rate, and
    // times are computed from it.
    const std::int32_t rate = std::int32_t(fileRate) / factor;
    // The read buffer holds factor file frames for each plug-in frame; a block of 1073741824 at
    // factor 2 is one frame too many.
    if (std::int64_t(factor) * blockSize > maxFrames) {
        StringBuilder message("A block of ");
        message.appendInt(blockSize);
        message << " frames at decimation factor ";
        message.appendInt(factor);
        message << " needs more than 2147483647 frames of buffer.";
        say(message);
        return 1;
    }

    // The input domain adapter lets the loop pass time samples even to a plug-in that wants
    // spectra. The unique_ptr owns the loaded plug-in, so the early returns below delete it.
    std::unique_ptr<Vamp::Plugin> host(loader->loadPlugin(
        key, float(rate), PluginLoader::ADAPT_INPUT_DOMAIN | PluginLoader::ADAPT_CHANNEL_COUNT));
    if (!host) {
        say(StringBuilder("Failed to load plug-in ") << library << ":" << plugin);
        return 1;
    }
    const std::size_t minChannels = host->getMinChannelCount();
    const std::size_t maxChannels = host->getMaxChannelCount();
    const auto fileCount = std::size_t(fileChannels);
    // The file's own count if the plug-in takes it, otherwise a mix to one channel. Three file
    // channels for a plug-in of 1 to 2 give 1; one file channel for a plug-in that needs 2 also
    // gives 1, which the next check refuses.
    const std::size_t channels = minChannels <= fileCount && fileCount <= maxChannels ? fileCount : 1;
    if (channels < minChannels || channels > maxChannels) {
        StringBuilder message("Failed to negotiate a channel-count between input data (");
        message.appendInt(fileChannels);
        message << " channels) and plug-in (min:";
        message.appendUInt64(minChannels);
        message << ", max:";
        message.appendUInt64(maxChannels);
        message << ")";
        say(message);
        return 1;
    }
    StringBuilder pluginChannelLine("Channels (plugin): ");
    pluginChannelLine.appendInt(std::int32_t(channels));
    say(pluginChannelLine);
    say("");
    say("Parameters:");
    for (const Vamp::PluginBase::ParameterDescriptor& parameter : host->getParameterDescriptors()) {
        const String identifier = String::fromUtf8(parameter.identifier.c_str());
        // With false a missing setting comes back as empty text instead of an exception, so an
        // absent parameter and "gain=" both keep the plug-in's default.
        const String text = config.getMandatorySetting(identifier, false);
        if (text.isEmpty()) {
            say(StringBuilder() << identifier << " not set, using default.");
            continue;
        }
        // The check follows the conversion to float because 1e40 is finite as a double but beyond
        // the range of a float.
        const auto value = float(text.parseDouble());
        if (!std::isfinite(value)) {
            say(StringBuilder("Invalid value for parameter ")
                << identifier << ": '" << text << "' is not a finite number.");
            return 1;
        }
        host->setParameter(parameter.identifier, value);
        StringBuilder line;
        line << identifier << " : ";
        line.appendDouble(value);
        say(line);
    }
    const Vamp::Plugin::OutputList outputs = host->getOutputDescriptors();

    // Relative paths are taken from the working folder.
    const String nativeOutput =
        String::fromUtf8(std::filesystem::absolute(outputPath.toUtf8()).string().c_str());
    // Opening empties an existing file, so from here on a failure, such as an unknown output name,
    // leaves an empty file behind.
    base::core::SmartPtr<base::core::OutputStream> out =
        base::core::LocalFileSystem::instance().openForWriting(
            base::core::FileSystem::fromNativePath(nativeOutput));
    const String outputName = config.getMandatorySetting("output", true);
    std::int32_t outputIndex = -1;
    // Stops at the first match. The position in this list is also the key under which process
    // files the output's features, so it goes to writeFeatures unchanged.
    for (std::size_t i = 0; i < outputs.size() && outputIndex < 0; ++i) {
        if (equalsIgnoringAsciiCase(outputs[i].identifier, outputName))
            outputIndex = std::int32_t(i);
    }
    if (outputIndex < 0) {
        say(StringBuilder("Output '") << outputName << "' not found.");
        return 1;
    }
    StringBuilder outputLine("Output: ");
    appendForeignText(outputLine, outputs[outputIndex].name.c_str());
    outputLine << " (" << outputName << ")";
    say(outputLine);
    if (!host->initialise(channels, std::size_t(stepSize), std::size_t(blockSize))) {
        say("Failed to initialize plug-in.");
        return 1;
    }
    say("");
    say("Processing...");
    // For a plug-in that takes spectra the adapter moves the timestamps to the middle of the
    // block, 2048 frames for a block of 4096. The shift depends on the block size, so it is asked
    // for after initialise; without such an adapter it stays zero.
    Vamp::RealTime adjustment = Vamp::RealTime::zeroTime;
    if (auto* wrapper = dynamic_cast<Vamp::HostExt::PluginWrapper*>(host.get())) {
        if (auto* adapter = wrapper->getWrapper<Vamp::HostExt::PluginInputDomainAdapter>())
            adjustment = adapter->getTimestampAdjustment();
    }

    const base::core::SmartPtr<engine::SampleBlockBuffer> span =
        engine::SampleBlockBuffer::create(std::int64_t(factor) * blockSize, fileChannels, 1);
    std::vector<std::vector<float>> inputs(channels, std::vector<float>(std::size_t(blockSize)));
    // These point into the vectors of inputs, which must not be resized while the loop runs.
    std::vector<const float*> inputPointers;
    for (const auto& input : inputs)
        inputPointers.push_back(input.data());

    // Blocks start stepSize frames apart, as initialise told the plug-in, up to the first block
    // that reaches the end of the usable frames; it may be short and is padded with zeros.
    const auto usable = std::int64_t(audio.frameCount()) / factor;
    // position counts decimated frames and is 64-bit, so adding the largest step cannot overflow.
    // An empty file skips the loop but still gets its remaining features below.
    for (std::int64_t position = 0; position < usable; position += stepSize) {
        const auto frames = std::int32_t(std::min<std::int64_t>(blockSize, usable - position));
        // Back to file frames: at factor 2, a block of 64 at position 64 reads from file frame 128
        // up to 256.
        audio.readFrameRange(position * factor, (position + frames) * factor, *span);
        fillInputs(*span, fileChannels, factor, frames, blockSize, inputs);
        const Vamp::RealTime time = Vamp::RealTime::frame2RealTime(position, std::uint32_t(rate));
        // The adjusted time serves features without a timestamp; process gets the plain start
        // time, because the adapter adds the shift itself.
        writeFeatures(*out,
                      std::int32_t(Vamp::RealTime::realTime2Frame(time + adjustment, std::uint32_t(rate))),
                      std::uint32_t(rate), outputIndex, host->process(inputPointers.data(), time));
        // Without this, 6000 frames with block 4096 and step 1024 would go on past position 2048
        // with blocks that hold nothing but frames already seen and zeros.
        if (position + blockSize >= usable)
            break;
    }
    say("Done.");
    const Vamp::RealTime end = Vamp::RealTime::frame2RealTime(usable, std::uint32_t(rate));
    // Features the plug-in held back until the end take the end of the usable frames as their
    // default time.
    writeFeatures(*out, std::int32_t(Vamp::RealTime::realTime2Frame(end + adjustment, std::uint32_t(rate))),
                  std::uint32_t(rate), outputIndex, host->getRemainingFeatures());
    out->close();
    host.reset();
    audio.close();
    return 0;
}

// Rethrows the stored exception so that its type picks the handler. The text of a std::exception
// may come from the plug-in and be no UTF-8, so it goes through appendForeignText.
void reportFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const base::core::Exception& e) {
        base::core::standardOutput->writeLine(e.getMessage());
    } catch (const std::exception& e) {
        StringBuilder line;
        appendForeignText(line, e.what());
        say(line);
    } catch (...) {
        say("The analysis failed with an unknown exception.");
    }
}

} // namespace

void printZizaZozaUsage()
{
    for (const char* line :
         {"Tenvol VAMP plug-in host", "------------------------", "", "  ****  ", " ****** ", " **  ** ", "",
          "usage:", "tenvol-vamphost <config-file> <audio-file> <output-file>"})
        say(line);
}

int runAnalysis(const String& configPath, const String& audioPath, const String& outputPath)
{
    Configuration config;
    try {
        return analyse(config, configPath, audioPath, outputPath);
    } catch (...) {
        reportFailure(std::current_exception());
        return 1;
    }
}

int zizaZozaMain(int argc, char** argv)
{
    // The plug-in's arithmetic runs in the engine's mode: flush-to-zero, denormals-are-zero.
    simd::detectInstructionSet();
    // argv[0] is the program, so three arguments make argc 4.
    if (argc != 4) {
        printZizaZozaUsage();
        return 1;
    }
    String paths[3];
    // The conversion has its own try because it runs before runAnalysis can catch anything.
    try {
        for (int i = 0; i < 3; ++i)
            paths[i] = String::fromUtf8(argv[i + 1]);
    } catch (...) {
        reportFailure(std::current_exception());
        return 1;
    }
    return runAnalysis(paths[0], paths[1], paths[2]);
}

} // namespace zizazoza
