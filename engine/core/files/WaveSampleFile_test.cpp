/*
 * Checks the WAV class against files built byte by byte and against the exact bytes it writes. The
 * reading tests assemble chunks with the fixture helpers, put them in a temporary folder, open
 * them and compare the reported format, frame counts and samples. The writing tests go the other
 * way: format, threshold and kept chunks are set before open, samples are appended, and close must
 * come before the finished bytes are compared. Failures are compared as message text. The
 * short-write test changes limits of the whole process and has to put them back before its checks.
 */
#include "engine/core/files/WaveSampleFile.h"

#include "engine/core/files/WaveFixture.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace engine {
namespace {

using namespace engine::testing;
namespace fs = std::filesystem;

// The path's bytes are passed on as UTF-8; the native form needs no conversion on POSIX.
base::core::String nativePath(const fs::path& path)
{
    return base::core::String::fromUtf8(path.c_str());
}

// Turns the outcome into a string, so that one comparison covers both the throw and its text.
// Exceptions outside the base::core::Exception family pass through and fail the test.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const base::core::Exception& e) {
        return e.getMessage().toUtf8();
    }
    return "no exception";
}

// The cast to unsigned keeps the two's complement bits, so -1 is stored as 0xFFFF.
Bytes pcm16(std::initializer_list<std::int16_t> samples)
{
    Bytes b;
    for (const std::int16_t s : samples)
        add16(b, std::uint16_t(s));
    return b;
}

// file with the size field at `at` made to claim `size` bytes.
Bytes claiming(Bytes file, std::size_t at, std::uint32_t size)
{
    // The size is stored low byte first: 0x80000000 becomes 00 00 00 80. The callers pass 40, as
    // the RIFF header takes 12 bytes, a 16-byte fmt chunk with its own header 24, and the "data"
    // id 4. Through at(), an offset outside the file throws instead of writing past it.
    for (int i = 0; i < 4; ++i)
        file.at(at + i) = std::uint8_t(size >> (8 * i));
    return file;
}

// count empty chunks of an unknown id, back to back.
Bytes emptyChunks(std::size_t count)
{
    // An empty chunk is just its 8-byte id and size, so thousands of them cost little and exercise
    // the limits on count rather than those on bytes.
    Bytes b;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes one = chunk("abcd", {});
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

// A file image and what opening it must report. For a refused file the fields from format on are
// not looked at, so those cases leave them at their defaults.
struct HeaderCase
{
    const char* name;
    Bytes file;
    bool accepted;
    SampleFormat format = Unset;
    std::int32_t channels = 0;
    std::int32_t rate = 0;
    std::uint64_t frames = 0;
    bool stillRecording = false;
};

TEST(WaveSampleFile, HeadersAreAcceptedOrRefused)
{
    const Bytes fmt16 = fmt(1, 2, 44100, 16);
    // Twelve bytes: three frames at the 4-byte block align of 16-bit stereo, the count that most
    // accepted cases expect.
    const Bytes frames3 = pcm16({1, 2, 3, 4, 5, 6});
    Bytes fmt18 = fmt16;
    add16(fmt18, 0);
    // The extensible form fills 40 bytes, and the ten bytes of 0xAB behind it must have no effect
    // on the result.
    Bytes fmt50 = fmtExtensible(1, 2, 44100, 16);
    fmt50.resize(50, 0xAB);
    Bytes fmt14 = fmt16;
    fmt14.resize(14); // no bits field: 0 bits
    // 32 bytes, which are 8 frames of mono float but only 4 of mono 64-bit float, a format that is
    // refused.
    const Bytes floatData(8 * 4, 0);
    // Frame counts follow from data bytes over block align: 96 bytes at 24 channels of 16 bits are
    // 96 / 48 = 2 frames. The 64-bit cases are held to their ds64 values: 12 bytes and 3 frames
    // agree with the data, 1200 bytes exceed the file, and 4 frames would need 16 bytes. A plain
    // data size that is too large is instead cut down to what is there. With 4096 empty chunks in
    // front, the scan ends before it meets the fmt chunk, so that file counts as having none.
    const HeaderCase cases[] = {
        {"plain PCM16", riff("RIFF", {chunk("fmt ", fmt16), chunk("data", frames3)}), true, PCM16, 2, 44100, 3},
        {"fmt of 18 bytes", riff("RIFF", {chunk("fmt ", fmt18), chunk("data", frames3)}), true, PCM16, 2, 44100, 3},
        {"fmt of 50 bytes read for 40",
         riff("RIFF", {chunk("fmt ", fmt50), chunk("data", frames3)}), true, PCM16, 2, 44100, 3},
        {"fmt of 14 bytes has no bits", riff("RIFF", {chunk("fmt ", fmt14), chunk("data", frames3)}), false},
        {"extensible PCM24", riff("RIFF", {chunk("fmt ", fmtExtensible(1, 2, 48000, 24)), chunk("data", Bytes(12))}),
         true, PCM24, 2, 48000, 2},
        {"extensible float", riff("RIFF", {chunk("fmt ", fmtExtensible(3, 1, 96000, 32)), chunk("data", floatData)}),
         true, Float32, 1, 96000, 8},
        {"extensible of another sub-format",
         riff("RIFF", {chunk("fmt ", fmtExtensible(2, 1, 44100, 16)), chunk("data", frames3)}), false},
        {"64-bit float", riff("RIFF", {chunk("fmt ", fmt(3, 1, 44100, 64)), chunk("data", floatData)}), false},
        {"20-bit integer", riff("RIFF", {chunk("fmt ", fmt(1, 1, 44100, 20, 3)), chunk("data", Bytes(6))}), false},
        {"8-bit", riff("RIFF", {chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", Bytes(5))}), true, PCM8, 1, 8000, 5},
        {"32-bit integer", riff("RIFF", {chunk("fmt ", fmt(1, 2, 8000, 32)), chunk("data", Bytes(16))}), true, PCM32,
         2, 8000, 2},
        {"big-endian RIFX", riff("RIFX", {chunk("fmt ", fmt16), chunk("data", frames3)}), false},
        {"form type other than WAVE", riff("RIFF", {chunk("fmt ", fmt16), chunk("data", frames3)}, -1, "AVI "), true,
         PCM16, 2, 44100, 3},
        {"no data chunk", riff("RIFF", {chunk("fmt ", fmt16)}), true, PCM16, 2, 44100, 0},
        {"no fmt chunk", riff("RIFF", {chunk("data", frames3)}), false},
        {"data before fmt", riff("RIFF", {chunk("data", frames3), chunk("fmt ", fmt16)}), false},
        {"block align 0", riff("RIFF", {chunk("fmt ", fmt(1, 2, 44100, 16, 0)), chunk("data", frames3)}), false},
        {"block align not channels x bytes", riff("RIFF", {chunk("fmt ", fmt(1, 2, 44100, 16, 6)), chunk("data", frames3)}),
         false},
        {"no channels", riff("RIFF", {chunk("fmt ", fmt(1, 0, 44100, 16, 2)), chunk("data", frames3)}), false},
        {"25 channels", riff("RIFF", {chunk("fmt ", fmt(1, 25, 44100, 16)), chunk("data", Bytes(50))}), false},
        {"24 channels", riff("RIFF", {chunk("fmt ", fmt(1, 24, 44100, 16)), chunk("data", Bytes(96))}), true, PCM16,
         24, 44100, 2},
        {"rate 0", riff("RIFF", {chunk("fmt ", fmt(1, 2, 0, 16)), chunk("data", frames3)}), false},
        {"the last chunk header cut short",
         [&] {
             // The LIST chunk takes 8 + 4 = 12 bytes, so cutting 9 leaves three bytes of its id.
             // The scan ends there and keeps what it already has from the complete chunks.
             Bytes b = riff("RIFF", {chunk("fmt ", fmt16), chunk("data", frames3), chunk("LIST", Bytes(4))});
             b.resize(b.size() - 9);
             return b;
         }(),
         true, PCM16, 2, 44100, 3},
        {"being recorded", riff("RREC", {chunk("JUNK", Bytes(28)), chunk("fmt ", fmt16), chunk("data", {})}), true,
         PCM16, 2, 44100, 0, true},
        {"RF64", riff("RF64", {chunk("ds64", ds64(0, 12, 3)), chunk("fmt ", fmt16), chunk("data", frames3)}, 0xFFFFFFFF),
         true, PCM16, 2, 44100, 3},
        {"RR64 being recorded",
         riff("RR64", {chunk("ds64", ds64(0, 0, 0)), chunk("fmt ", fmt16), chunk("data", {})}, 0xFFFFFFFF), true, PCM16,
         2, 44100, 0, true},
        {"RF64 without ds64", riff("RF64", {chunk("fmt ", fmt16), chunk("data", frames3)}, 0xFFFFFFFF), false},
        {"RF64 data beyond the file",
         riff("RF64", {chunk("ds64", ds64(0, 1200, 300)), chunk("fmt ", fmt16), chunk("data", frames3)}, 0xFFFFFFFF),
         false},
        {"RF64 frames beyond its data",
         riff("RF64", {chunk("ds64", ds64(0, 12, 4)), chunk("fmt ", fmt16), chunk("data", frames3)}, 0xFFFFFFFF), false},
        // The frame count is taken from the ds64 before the data: another one, before the data or
        // behind it, must say the same (a 9 KB file once passed 2^45 frames so).
        {"RF64 whose second ds64 behind the data disagrees",
         riff("RF64",
              {chunk("ds64", ds64(0, std::uint64_t{1} << 47, std::uint64_t{1} << 45)), chunk("fmt ", fmt16),
               chunk("data", frames3), chunk("ds64", ds64(0, 12, 3))},
              0xFFFFFFFF),
         false},
        {"RF64 whose two ds64 before the data disagree",
         riff("RF64",
              {chunk("ds64", ds64(0, 12, 3)), chunk("ds64", ds64(0, 12, 2)), chunk("fmt ", fmt16),
               chunk("data", frames3)},
              0xFFFFFFFF),
         false},
        {"RF64 with two ds64 that agree",
         riff("RF64",
              {chunk("ds64", ds64(0, 12, 3)), chunk("fmt ", fmt16), chunk("data", frames3),
               chunk("ds64", ds64(0, 12, 3))},
              0xFFFFFFFF),
         true, PCM16, 2, 44100, 3},
        {"a different fmt behind the data, widening its frames",
         riff("RIFF", {chunk("fmt ", fmt16), chunk("data", frames3), chunk("fmt ", fmt(1, 24, 44100, 16))}), false},
        {"the same fmt behind the data",
         riff("RIFF", {chunk("fmt ", fmt16), chunk("data", frames3), chunk("fmt ", fmt16)}), true, PCM16, 2, 44100, 3},
        {"data claiming more than the file holds: the frames that are there",
         claiming(riff("RIFF", {chunk("fmt ", fmt16), chunk("data", frames3)}), 40, 0x7FFFFFF0), true, PCM16, 2,
         44100, 3},
        {"data claiming more, half a frame at the end",
         [&] {
             // Of the 12 bytes 10 remain. At 4 bytes a frame that is two whole frames, and the
             // half frame behind them is not counted.
             Bytes b = claiming(riff("RIFF", {chunk("fmt ", fmt16), chunk("data", frames3)}), 40, 0xFFFFFFFF);
             b.resize(b.size() - 2);
             return b;
         }(),
         true, PCM16, 2, 44100, 2},
        {"fmt behind more chunks than the scan walks",
         riff("RIFF", {emptyChunks(WaveSampleFile::maxScannedChunks), chunk("fmt ", fmt16), chunk("data", frames3)}),
         false},
        {"empty file", {}, false},
    };
    TempFolder folder("wave-headers");
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / "in.wav", c.file);
        // A new object per case, so that nothing read from the previous header can hide a value
        // that was not set.
        WaveSampleFile file;
        const std::string message =
            messageOf([&] { file.open(nativePath(folder / "in.wav"), WaveSampleFile::read); });
        if (!c.accepted) {
            // The refusals share one message, so the case name in the trace is what tells them
            // apart. A refused file must not stay open either.
            EXPECT_EQ(message, "Could not read wav File header.");
            EXPECT_FALSE(file.isOpen());
            continue;
        }
        ASSERT_EQ(message, "no exception");
        EXPECT_EQ(file.sampleFormat(), c.format);
        EXPECT_EQ(file.channelCount(), c.channels);
        EXPECT_EQ(file.sampleRate(), c.rate);
        EXPECT_EQ(file.frameCount(), c.frames);
        EXPECT_EQ(file.isStillRecording(), c.stillRecording);
    }
}

TEST(WaveSampleFile, OpeningFailsWithThePathOrTheMode)
{
    TempFolder folder("wave-open");
    const fs::path absent = folder / "absent.wav";
    WaveSampleFile file;
    EXPECT_EQ(messageOf([&] { file.open(nativePath(absent), WaveSampleFile::read); }),
              "Could not open File: " + absent.string());
    // A folder exists and can even be opened for reading on POSIX systems, yet it has to fail like
    // a missing file.
    EXPECT_EQ(messageOf([&] { file.open(nativePath(folder.path), WaveSampleFile::read); }),
              "Could not open File: " + folder.path.string());
    // 4 is the value of closed, a state and not a way to open. The path is absent as well, so the
    // message also shows that the mode error takes precedence over the missing file.
    EXPECT_EQ(messageOf([&] { file.open(nativePath(absent), 4); }), "Invalid File mode");
    EXPECT_FALSE(fs::exists(absent));
}

// Kept chunks before and after the data, odd sizes with their pad bytes, survive a read and a write
// in file order; a chunk too large to keep is skipped without being read.
TEST(WaveSampleFile, KeptChunksAreReadAndWrittenBackWithPadBytes)
{
    TempFolder folder("wave-chunks");
    // Five bytes, so this chunk needs a pad byte in the file; its size field still says 5.
    const Bytes list = {'I', 'N', 'F', 'O', 'x'};
    const Bytes cue = {1, 2, 3};
    writeFile(folder / "in.wav",
              riff("RIFF", {chunk("fmt ", fmt(1, 1, 44100, 24)), chunk("LIST", list),
                            chunk("data", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}), chunk("cue ", cue)}));
    WaveSampleFile in;
    in.open(nativePath(folder / "in.wav"), WaveSampleFile::read);
    ASSERT_EQ(in.chunksBeforeData().size(), 1u);
    ASSERT_EQ(in.chunksAfterData().size(), 1u);
    // The id holds its first letter in the highest byte: 0x4C, 0x49, 0x53, 0x54 are L, I, S, T.
    EXPECT_EQ(in.chunksBeforeData()[0]->id(), 0x4C495354u);
    EXPECT_EQ(Bytes(in.chunksAfterData()[0]->data(), in.chunksAfterData()[0]->data() + 3), cue);
    EXPECT_EQ(in.frameCount(), 3u);

    WaveSampleFile out;
    out.setFormat({0, PCM24, 1, 44100});
    // The lists own their chunks through unique_ptr, so they are moved and the reader gives them
    // up. This has to come before open, which writes the leading chunks into the header and
    // thereby fixes where the samples start.
    out.chunksBeforeData() = std::move(in.chunksBeforeData());
    out.chunksAfterData() = std::move(in.chunksAfterData());
    out.open(nativePath(folder / "out.wav"), WaveSampleFile::write);
    // 14 is the LIST chunk's 8-byte header, its 5 bytes and one pad byte.
    EXPECT_EQ(out.dataOffset(), 80u + 14u);
    const float samples[] = {0.5f, -0.5f, 0.25f};
    ASSERT_TRUE(out.writeInterleaved(samples, 3));
    out.close();
    const Bytes written = readFile(folder / "out.wav");
    // 80 + 14 of header and LIST, 9 bytes of samples and their pad byte, then 12 for the cue chunk
    // (8 + 3 + 1): 116 bytes.
    ASSERT_EQ(written.size(), 80u + 14 + 9 + 1 + 12);
    // The chunk sits between fmt and data: 12 bytes of RIFF header, 36 of JUNK and 24 of fmt end
    // at byte 72.
    EXPECT_EQ(Bytes(written.begin() + 72, written.begin() + 86), chunk("LIST", list));
    EXPECT_EQ(written[80 + 14 + 9], 0); // the samples' pad byte
    EXPECT_EQ(Bytes(written.end() - 12, written.end()), chunk("cue ", cue));
    // The two low bytes of the size field are enough for 116 - 8 = 108.
    EXPECT_EQ(written[4] | written[5] << 8, int(written.size()) - 8);

    // 20 MiB of chunk, sparse on disk: skipped, and the data behind it found.
    {
        // The RIFF size is claimed as large because the chunks appended below are not known to the
        // helper.
        Bytes head = riff("RIFF", {chunk("fmt ", fmt(1, 1, 44100, 16))}, 0x7FFFFFFF);
        addText(head, "big ");
        add32(head, 20u << 20);
        writeFile(folder / "big.wav", head);
        // Growing the file leaves a hole that reads as zeros. 20 MiB exceeds the 16 MiB limit for
        // kept chunks and is even, so the data chunk follows without a pad byte.
        fs::resize_file(folder / "big.wav", head.size() + (20u << 20));
        Bytes tail = chunk("data", pcm16({7, 8}));
        std::ofstream(folder / "big.wav", std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    }
    WaveSampleFile big;
    big.open(nativePath(folder / "big.wav"), WaveSampleFile::read);
    EXPECT_TRUE(big.chunksBeforeData().empty());
    EXPECT_EQ(big.frameCount(), 2u);
}

// Unknown chunks are kept up to a count and a sum of bytes; the ones past either are skipped and
// the scan goes on to the data. A data chunk that claims more than the file holds reads the frames
// that are there.
TEST(WaveSampleFile, UnknownChunksAreKeptWithinACountAndASizeAndShortDataIsRead)
{
    TempFolder folder("wave-bounds");
    const Bytes fmt16 = fmt(1, 1, 44100, 16);
    // 300 chunks against a limit of 256: the last 44 are dropped, and fmt and data behind them
    // must still be found.
    writeFile(folder / "many.wav", riff("RIFF", {emptyChunks(WaveSampleFile::maxKeptChunks + 44),
                                                 chunk("fmt ", fmt16), chunk("data", pcm16({1, 2, 3}))}));
    WaveSampleFile many;
    many.open(nativePath(folder / "many.wav"), WaveSampleFile::read);
    EXPECT_EQ(many.chunksBeforeData().size(), WaveSampleFile::maxKeptChunks);
    EXPECT_EQ(many.frameCount(), 3u);

    const std::size_t mib = 1u << 20;
    // The sum decides, not the single size: the first 10 MiB fit, the second would make 20 of the
    // 16 allowed and is skipped, and the 4 MiB after it fit again with 14 in all. A skipped chunk
    // therefore does not end the keeping.
    writeFile(folder / "large.wav",
              riff("RIFF", {chunk("fmt ", fmt16), chunk("one ", Bytes(10 * mib, 1)),
                            chunk("two ", Bytes(10 * mib, 2)), chunk("thre", Bytes(4 * mib, 3)),
                            chunk("data", pcm16({4, 5}))}));
    WaveSampleFile large;
    large.open(nativePath(folder / "large.wav"), WaveSampleFile::read);
    ASSERT_EQ(large.chunksBeforeData().size(), 2u);
    // The fill bytes 1 and 3 identify the two chunks that stayed, in file order.
    EXPECT_EQ(large.chunksBeforeData()[0]->data()[0], 1);
    EXPECT_EQ(large.chunksBeforeData()[1]->data()[0], 3);
    EXPECT_EQ(large.frameCount(), 2u);

    // 2^31 bytes claimed, three frames there: a sampler reads those three.
    writeFile(
        folder / "short.wav",
        claiming(riff("RIFF", {chunk("fmt ", fmt16), chunk("data", pcm16({7, -7, 9}))}), 40, 0x80000000u));
    WaveSampleFile shortData;
    shortData.open(nativePath(folder / "short.wav"), WaveSampleFile::read);
    ASSERT_EQ(shortData.frameCount(), 3u);
    const auto block = shortData.readBlock(0, 3);
    // 16-bit samples are scaled by 2^-15, which a float holds exactly, so plain equality works.
    EXPECT_EQ(block->signal(0)[0], 7 * 0x1p-15f);
    EXPECT_EQ(block->signal(0)[1], -7 * 0x1p-15f);
    EXPECT_EQ(block->signal(0)[2], 9 * 0x1p-15f);
}

// The whole written file, byte for byte: the 80-byte layout, a 24-bit mono file with an odd frame
// count and its pad byte counted in the RIFF size.
TEST(WaveSampleFile, WritesTheEightyByteLayout)
{
    TempFolder folder("wave-layout");
    WaveSampleFile out;
    // The 99 in the first field leaves no trace in the bytes expected below.
    out.setFormat({99, PCM24, 1, 48000});
    out.open(nativePath(folder / "out.wav"), WaveSampleFile::write);
    const float a[] = {1.0f, -1.0f};
    const float* channels[] = {a};
    ASSERT_TRUE(out.writeFrames(channels, 2));
    // One frame of silence brings the file to three frames, 9 bytes, an odd count.
    ASSERT_TRUE(out.writeSilence(1));
    out.close();
    Bytes expected;
    addText(expected, "RIFF");
    // The size field leaves out its own 8 bytes but counts the pad byte: 90 - 8 = 82.
    add32(expected, 80 + 9 + 1 - 8);
    addText(expected, "WAVEJUNK");
    add32(expected, 28);
    // 12 bytes of RIFF header and 8 of chunk header come first, so zeros up to byte 48 are the 28
    // bytes of JUNK that a ds64 chunk could later take over in place.
    expected.resize(48, 0);
    addText(expected, "fmt ");
    add32(expected, 16);
    add16(expected, 1);
    add16(expected, 1);
    add32(expected, 48000);
    // Bytes per second: the rate times the 3-byte block align, 144000.
    add32(expected, 48000 * 3);
    add16(expected, 3);
    add16(expected, 24);
    addText(expected, "data");
    // Unlike the RIFF size, the data size does not count the pad byte.
    add32(expected, 9);
    // 1.0 times 2^23 is one more than 24 bits can hold and is limited to 0x7FFFFF, while -1.0 fits
    // exactly as 0x800000. Both are stored low byte first; then come three bytes of silence and
    // the pad byte.
    const Bytes samples = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0, 0, 0, 0};
    expected.insert(expected.end(), samples.begin(), samples.end());
    EXPECT_EQ(readFile(folder / "out.wav"), expected);
}

// A file being written reads as still recording with no frames, then with those of its writer's
// last flush; once closed, refreshHeader gives its count, below the 64-bit threshold and above it
// (the threshold lowered for the test).
TEST(WaveSampleFile, AFileBeingWrittenReadsAsRecordingUntilClosed)
{
    TempFolder folder("wave-recording");
    struct Case
    {
        const char* name;
        // The finished file has 80 + 4 * 1000 = 4080 bytes. A threshold of 4081 still gives "RIFF"
        // and 4080 gives "RF64", so the comparison includes the threshold itself.
        std::uint64_t threshold;
        std::int64_t frames;
        const char* finalId;
    } cases[] = {
        {"RIFF", std::uint64_t(1) << 32, 1000, "RIFF"},
        {"total one below the threshold", 80 + 4 * 1000 + 1, 1000, "RIFF"},
        {"total at the threshold", 80 + 4 * 1000, 1000, "RF64"},
    };
    // Steps of 1/1024 from -1000/1024 to 999/1024 are multiples of 2^-15, so they come back from
    // 16 bits unchanged.
    std::vector<float> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(int(i) - 1000) / 1024.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "take.wav";
        // Needed from the second case on: a regular file at the path is replaced only at close, so
        // the reader below would open the previous finished take instead of the one being written.
        fs::remove(path);
        WaveSampleFile out;
        out.setWideThreshold(c.threshold);
        out.setFormat({0, PCM16, 2, 44100});
        out.open(nativePath(path), WaveSampleFile::write);
        ASSERT_TRUE(out.writeInterleaved(samples.data(), c.frames));

        WaveSampleFile in;
        in.open(nativePath(path), WaveSampleFile::read);
        EXPECT_TRUE(in.isStillRecording());
        // The frames are appended, but the header still has the count from open. Neither opening
        // nor refreshing derives a count from the file's length; only a flush or close publishes
        // one.
        EXPECT_EQ(in.frameCount(), 0u);
        in.refreshHeader();
        EXPECT_TRUE(in.isStillRecording());
        EXPECT_EQ(in.frameCount(), 0u);
        // A flush rewrites the provisional header with the counts so far ("RR64" at the threshold).
        out.flush();
        in.refreshHeader();
        EXPECT_TRUE(in.isStillRecording());
        EXPECT_EQ(in.frameCount(), std::uint64_t(c.frames));

        out.close();
        const Bytes written = readFile(path);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), c.finalId);
        // The same reader follows the file through close, so a player need not open it again.
        in.refreshHeader();
        EXPECT_FALSE(in.isStillRecording());
        ASSERT_EQ(in.frameCount(), std::uint64_t(c.frames));
        const auto block = in.readBlock(0, c.frames);
        // Frame 999 of the left channel is at 2 * 999 = 1998 in the interleaved source.
        EXPECT_EQ(block->signal(0)[999], samples[1998]);
        EXPECT_EQ(block->signal(1)[999], samples[1999]);

        WaveSampleFile reopened;
        reopened.open(nativePath(path), WaveSampleFile::read);
        EXPECT_EQ(reopened.frameCount(), std::uint64_t(c.frames));
    }
}

// A block: the range from frame 0, the rest of the 65536 frames zero; frames of a data chunk cut
// short read as zeros, without an exception.
TEST(WaveSampleFile, ReadBlockZeroFillsBehindTheRangeAndTheFile)
{
    TempFolder folder("wave-blocks");
    // Four stereo frames, 16 bytes. With three cut off, 13 remain: three whole frames and one byte
    // over, which is not enough for a fourth.
    Bytes file = riff(
        "RIFF", {chunk("fmt ", fmt(1, 2, 44100, 16)), chunk("data", pcm16({1, -1, 2, -2, 3, -3, 4, -4}))});
    file.resize(file.size() - 3); // the last frame and a half cut off
    writeFile(folder / "in.wav", file);
    WaveSampleFile in;
    in.open(nativePath(folder / "in.wav"), WaveSampleFile::read);
    ASSERT_EQ(in.frameCount(), 3u); // the frames that are there
    // The first block is released at the end of its round; the second read must give the same
    // values and the same zeros.
    for (int round = 0; round < 2; ++round) {
        // The range starts at file frame 1, which lands at index 0 of the block, so the first left
        // sample is 2. Index 1 is file frame 2 with -3 on the right. Asking for one frame more
        // than the file has is allowed.
        const auto block = in.readBlock(1, 4);
        ASSERT_EQ(block->frames(), WaveSampleFile::blockFrames);
        ASSERT_EQ(block->channels(), 2);
        EXPECT_EQ(block->signal(0)[0], 2 * 0x1p-15f);
        EXPECT_EQ(block->signal(1)[1], -3 * 0x1p-15f);
        EXPECT_EQ(block->signal(0)[2], 0.0f); // frame 3 lies past the end of the file
        EXPECT_EQ(block->signal(1)[65535], 0.0f);
        // Indexes below 0 are part of the check: 16 samples ahead of the first one must read as
        // zero too.
        EXPECT_EQ(block->signal(0)[-16], 0.0f);
    }
    auto target = SampleBlockBuffer::create(8, 2, 1);
    // Nine frames do not fit the target's eight, which is an error, unlike a range that merely
    // passes the end of the file. An end before the start is refused in the same way.
    EXPECT_EQ(messageOf([&] { in.readFrameRange(0, 9, *target); }), "Invalid frame range");
    EXPECT_EQ(messageOf([&] { in.readFrameRange(3, 2, *target); }), "Invalid frame range");
}

// A write that the disk does not take: the append answers false, close reports it, and the header
// counts only the frames that reached the file.
TEST(WaveSampleFile, AShortWriteIsReportedAndNotCounted)
{
    TempFolder folder("wave-short-write");
    const fs::path path = folder / "take.wav";
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, so the class sees an ordinary error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    WaveSampleFile out;
    out.setFormat({0, PCM24, 2, 44100});
    out.open(nativePath(path), WaveSampleFile::write);
    const std::vector<float> samples(2 * 10000, 0.5f);
    rlimit limit = saved;
    // 80 + 30000 + 4 = 30084 bytes, while the append below needs 60080. Only the soft limit is
    // lowered, as an unprivileged process could not raise a lowered hard limit again.
    limit.rlim_cur = 80 + 6 * 5000 + 4; // 5000 frames and part of one more
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool appended = out.writeInterleaved(samples.data(), 10000);
    // A single frame more: once an append has failed, the next one must fail as well.
    const bool later = out.writeInterleaved(samples.data(), 1);
    // Close runs with the limit still in force. Its header rewrite lies at the start of the file,
    // within the limit, and messageOf catches the exception so that the lines restoring the
    // process are reached.
    const std::string closing = messageOf([&] { out.close(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // The results were stored and are checked only now, with the limit and the signal handler
    // restored, so that a failure report is not subject to them.
    EXPECT_FALSE(appended);
    EXPECT_FALSE(later);
    EXPECT_EQ(closing, "Could not write \"" + path.string() + "\": File too large");
    WaveSampleFile in;
    in.open(nativePath(path), WaveSampleFile::read);
    // Despite the exception the file is at its path with a final header. The 4 bytes of the
    // partial frame are not counted.
    EXPECT_EQ(in.frameCount(), 5000u);
    EXPECT_FALSE(in.isStillRecording());
}

// Read-write: an edited chunk behind the data is written back at close, the samples stay where
// they are and the RIFF size follows the new tail.
TEST(WaveSampleFile, AnEditedTrailingChunkIsRewrittenInPlace)
{
    TempFolder folder("wave-edit");
    const Bytes samples = pcm16({10, 20, 30});
    // The note takes 8 + 5 + 1 = 14 bytes, the whole file 12 + 24 + 14 + 14 = 64.
    writeFile(folder / "in.wav", riff("RIFF", {chunk("fmt ", fmt(1, 1, 22050, 16)), chunk("data", samples),
                                               chunk("note", Bytes{'a', 'b', 'c', 'd', 'e'})}));
    {
        WaveSampleFile file;
        file.open(nativePath(folder / "in.wav"), WaveSampleFile::readWrite);
        auto& note = *file.chunksAfterData().at(0);
        // Assigning through the reference replaces the chunk's contents inside the file's own
        // list, so close finds the two-byte version there.
        note = WaveRawChunk(note.id(), 2);
        note.data()[0] = 'x';
        note.data()[1] = 'y';
        // Marks the chunk as edited, the condition on which close rewrites the tail.
        note.setChanged(true);
        file.close();
    }
    const Bytes expected = riff("RIFF", {chunk("fmt ", fmt(1, 1, 22050, 16)), chunk("data", samples),
                                         chunk("note", Bytes{'x', 'y'})});
    // The new note needs 8 + 2 = 10 bytes, so the file shrinks from 64 to 60. Comparing the whole
    // file also shows that the four old bytes at the end are gone and that the RIFF size is now
    // 52.
    EXPECT_EQ(readFile(folder / "in.wav"), expected);
}

} // namespace
} // namespace engine
