// Two other readers and a writer check the files: what we write is read by libsndfile and sox with
// the same length and samples, and what libsndfile writes reads the same through ours.
#include "engine/core/files/WaveSampleFile.h"

#include "engine/core/files/WaveFixture.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace engine::testing;
namespace fs = std::filesystem;

// On POSIX the c_str of a filesystem path is its plain bytes, so they are taken as UTF-8 without a
// conversion.
base::core::String nativePath(const fs::path& path)
{
    return base::core::String::fromUtf8(path.c_str());
}

// Interleaved samples that every format holds exactly: multiples of 2^-15 in [-1, 1), channel c of
// frame f distinct from the others.
std::vector<float> testSignal(std::int32_t channels, std::int64_t frames)
{
    std::vector<float> samples(std::size_t(channels * frames));
    // The step 7919 is odd, so the low 16 bits run through all 65536 values before one repeats,
    // and swapped channels or shifted frames show up as differences. Sample 0 is (13 - 32768) /
    // 32768 and sample 1 is (7932 - 32768) / 32768. The 8-bit case further down cannot hold these
    // values, which is why that test compares with libsndfile's reading instead of with this
    // signal.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(std::int32_t((i * 7919u + 13u) % 65536u) - 32768) * 0x1p-15f;
    return samples;
}

// Everything libsndfile reads, interleaved; the frame count in frames.
std::vector<float> readWithSndfile(const fs::path& path, std::int64_t& frames, std::int32_t& channels)
{
    // libsndfile wants the format field to be zero before it opens a file for reading, hence the
    // braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // With no handle to ask, a null argument gives the error of the last failed open. The
        // caller's frames and channels keep their zeros, so its own comparisons fail as well.
        ADD_FAILURE() << "libsndfile: " << sf_strerror(nullptr);
        return {};
    }
    std::vector<float> samples(std::size_t(info.frames * info.channels));
    // The count is in frames, not single samples, and integer files arrive scaled to [-1, 1), the
    // same scale as testSignal.
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    frames = info.frames;
    channels = info.channels;
    return samples;
}

// One format and length to write. The 1001 mono 24-bit frames make 3003 bytes, an odd count that
// needs a pad byte behind the samples.
struct WrittenCase
{
    const char* name;
    SampleFormat format;
    std::int32_t channels;
    std::int64_t frames;
    bool wide; // written as RF64 (the threshold lowered); sox is not asked
};

TEST(WaveSampleFilePeers, FilesWeWriteReadTheSameInLibsndfileAndSox)
{
    const WrittenCase cases[] = {
        {"PCM16 mono", PCM16, 1, 1000, false},
        {"PCM16 stereo", PCM16, 2, 1000, false},
        {"PCM16 six channels", PCM16, 6, 999, false},
        {"PCM24 mono odd frames", PCM24, 1, 1001, false},
        {"PCM24 stereo", PCM24, 2, 1000, false},
        {"PCM24 six channels", PCM24, 6, 1000, false},
        {"Float32 mono", Float32, 1, 1000, false},
        {"Float32 stereo", Float32, 2, 1000, false},
        {"Float32 six channels", Float32, 6, 1000, false},
        {"PCM24 stereo as RF64", PCM24, 2, 1001, true},
    };
    TempFolder folder("wave-peers-ours");
    for (const WrittenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "ours.wav";
        fs::remove(path);
        const std::vector<float> samples = testSignal(c.channels, c.frames);
        WaveSampleFile out;
        // Two channels of 24 bits take 6 bytes a frame, so 1001 frames and the 80-byte header
        // total 6086 bytes, well past a threshold of 100. It is set before the open, ahead of the
        // first header.
        if (c.wide)
            out.setWideThreshold(100);
        out.setFormat({0, c.format, c.channels, 44100});
        out.open(nativePath(path), WaveSampleFile::write);
        ASSERT_TRUE(out.writeInterleaved(samples.data(), c.frames));
        // The peers can only read the file once close has written the final header; until then it
        // begins with "RREC" or "RR64", ids they do not know.
        out.close();

        std::int64_t frames = 0;
        std::int32_t channels = 0;
        const std::vector<float> read = readWithSndfile(path, frames, channels);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(channels, c.channels);
        // Exact equality is fair here: a multiple of 2^-15 survives 16-bit, 24-bit and float
        // storage without rounding.
        EXPECT_EQ(read, samples);
        if (c.wide)
            continue;

        // sox: the length it reports and the samples it copies out in the file's own encoding.
        const std::string sox = TENVOL_SOX;
        EXPECT_EQ(testing::runCommand(sox + " --i -s '" + path.string() + "'"),
                  std::to_string(c.frames) + "\n");
        const fs::path raw = folder / "ours.raw";
        testing::runCommand(sox + " '" + path.string() + "' -t raw '" + raw.string() + "'");
        const Bytes file = readFile(path);
        // Without kept chunks the samples start at byte 80. This length leaves out the pad byte,
        // which sox must not copy out as sound either.
        const std::size_t dataBytes = std::size_t(c.frames * c.channels * bytesPerSample(c.format));
        EXPECT_EQ(readFile(raw),
                  Bytes(file.begin() + WaveSampleFile::headerBytes,
                        file.begin() + WaveSampleFile::headerBytes + std::ptrdiff_t(dataBytes)));
    }
}

// One file for libsndfile to write and the format ours must report for it. The extensible cases
// expect the same plain formats, since the sub-format is resolved while reading.
struct ForeignCase
{
    const char* name;
    int format;
    std::int32_t channels;
    SampleFormat expected;
    bool withList;
};

TEST(WaveSampleFilePeers, FilesLibsndfileWritesReadTheSameThroughOurs)
{
    const ForeignCase cases[] = {
        {"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, PCM8, false},
        {"16-bit with a LIST chunk", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, PCM16, true},
        {"32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, PCM32, false},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, Float32, false},
        {"extensible 24-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, PCM24, false},
        {"extensible float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, Float32, true},
        {"RF64 24-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, PCM24, false},
    };
    TempFolder folder("wave-peers-theirs");
    // The loop below reads frames 0 to 65535 and then 65536 to 70000, so the second block is a
    // short one of 4465 frames.
    const std::int64_t frames = 70001; // more than one block
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "theirs.wav";
        const std::vector<float> samples = testSignal(c.channels, frames);
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = c.channels;
        info.format = c.format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        if (c.withList)
            sf_set_string(file, SF_STR_TITLE, "A title of odd length");
        ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
        // Closing completes the sizes in the header, so both readers have to wait for it.
        sf_close(file);

        std::int64_t theirFrames = 0;
        std::int32_t theirChannels = 0;
        const std::vector<float> theirs = readWithSndfile(path, theirFrames, theirChannels);

        WaveSampleFile in;
        in.open(nativePath(path), WaveSampleFile::read);
        EXPECT_EQ(in.sampleFormat(), c.expected);
        EXPECT_EQ(in.channelCount(), c.channels);
        EXPECT_EQ(in.sampleRate(), 48000);
        ASSERT_EQ(in.frameCount(), std::uint64_t(theirFrames));
        if (c.withList) {
            // The title may be stored on either side of the data, so both lists are searched.
            bool found = false;
            for (const auto* list : {&in.chunksBeforeData(), &in.chunksAfterData()})
                for (const auto& chunk : *list)
                    found = found || chunk->id() == RiffFile::fourCc("LIST");
            EXPECT_TRUE(found);
        }
        // Mismatches are counted and checked once, as an expectation per sample could print up to
        // 140002 failures.
        std::int64_t mismatches = 0;
        for (std::int64_t first = 0; first < frames; first += WaveSampleFile::blockFrames) {
            const std::int64_t end = std::min(frames, first + WaveSampleFile::blockFrames);
            const auto block = in.readBlock(first, end);
            // The block holds one array per channel and starts at its own frame 0, while
            // libsndfile's samples are interleaved from the start of the file: frame 65536 of
            // channel 1 in a stereo file is signal(1)[0] here and index 131073 there.
            for (std::int64_t f = first; f < end; ++f)
                for (std::int32_t ch = 0; ch < c.channels; ++ch)
                    mismatches += block->signal(ch)[f - first] != theirs[std::size_t(f * c.channels + ch)];
        }
        EXPECT_EQ(mismatches, 0);
    }
}

} // namespace
} // namespace engine
