#include "base/core/MidiSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using base::core::MidiInput;
using base::core::MidiOutput;
using base::core::MidiSystem;
using base::core::String;

// Records what arrives, from whichever thread the port layer calls on.
class RecordingInput final : public MidiInput
{
public:
    using MidiInput::MidiInput;
    ~RecordingInput() override { close(); }

    void shortMessage(std::uint32_t packed) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shorts.push_back(packed);
        arrived_.notify_all();
    }
    void systemExclusive(const std::uint8_t* data, std::int32_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sysex.emplace_back(data, data + count);
        arrived_.notify_all();
    }
    // Waits up to two seconds until n short messages and m buffers have arrived.
    bool await(std::size_t n, std::size_t m)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(2),
                                 [&] { return shorts.size() >= n && sysex.size() >= m; });
    }

    std::vector<std::uint32_t> shorts;
    std::vector<std::vector<std::uint8_t>> sysex;

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
};

std::vector<std::uint8_t> sysexOf(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    bytes.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 128);
    bytes.back() = 0xF7;
    return bytes;
}

// Sends a short message, a real-time byte and a 2500-byte system-exclusive message from output to
// input: they arrive in order, the system-exclusive bytes in buffers of 1024, 1024 and 452, and
// the bytes sent stay the sender's until the port says it is done with them.
void expectRoundTrip(RecordingInput& input, MidiOutput& output)
{
    output.sendShortMessage(0x00643C90);
    output.sendShortMessage(0xF8);
    const std::vector<std::uint8_t> bytes = sysexOf(2500);
    std::atomic<bool> done{false};
    output.sendLongMessage(bytes.data(), bytes.size(), [&] { done = true; });
    ASSERT_TRUE(input.await(2, 3));
    EXPECT_EQ(input.shorts, (std::vector<std::uint32_t>{0x00643C90, 0xF8}));
    ASSERT_EQ(input.sysex.size(), 3u);
    EXPECT_EQ(input.sysex[0].size(), 1024u);
    EXPECT_EQ(input.sysex[1].size(), 1024u);
    EXPECT_EQ(input.sysex[2].size(), 452u);
    std::vector<std::uint8_t> joined;
    for (const auto& part : input.sysex)
        joined.insert(joined.end(), part.begin(), part.end());
    EXPECT_EQ(joined, bytes);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done);
}

TEST(MidiSystem, LoopbackDeliversWhatItsOutputSends)
{
    const std::shared_ptr<MidiSystem> system = MidiSystem::createLoopback();
    EXPECT_EQ(system->inputNames(), std::vector<String>{String(MidiSystem::loopbackName)});
    EXPECT_EQ(system->outputNames(), std::vector<String>{String(MidiSystem::loopbackName)});
    RecordingInput input(system, MidiSystem::loopbackName);
    MidiOutput output(system, MidiSystem::loopbackName);
    ASSERT_TRUE(input.open());
    ASSERT_TRUE(output.open());
    expectRoundTrip(input, output);

    // A closed input hears nothing more; it opens again under its name.
    input.close();
    output.sendShortMessage(0xFA);
    EXPECT_EQ(input.shorts.size(), 2u);
    ASSERT_TRUE(input.open());
    output.sendShortMessage(0xFC);
    EXPECT_EQ(input.shorts.back(), 0xFCu);
}

TEST(MidiSystem, UnknownNamesAndClosedPortsDoNothing)
{
    const std::shared_ptr<MidiSystem> system = MidiSystem::createLoopback();
    RecordingInput input(system, "No such port");
    MidiOutput output(system, "No such port");
    EXPECT_FALSE(input.open());
    EXPECT_FALSE(output.open());
    EXPECT_FALSE(input.isOpen());
    // Sends to a closed output go nowhere, and give the bytes back at once.
    output.sendShortMessage(0x90);
    bool done = false;
    const std::uint8_t bytes[] = {0xF0, 0xF7};
    output.sendLongMessage(bytes, sizeof bytes, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(base::core::findMidiDevice({String("A"), String("B"), String("B")}, String("B")), 1);
    EXPECT_EQ(base::core::findMidiDevice({}, String("B")), -1);
}

// The ALSA sequencer's own "Midi Through" port passes what it is sent back out.
TEST(MidiSystem, AlsaSequencerRoundTripThroughItsThroughPort)
{
    const std::shared_ptr<MidiSystem> system = MidiSystem::openAlsaSequencer();
    if (!system)
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq cannot be opened): the ALSA "
                        "back end is not exercised";
    String through;
    for (const String& name : system->inputNames())
        if (name.toUtf8().rfind("Midi Through", 0) == 0)
            through = name;
    if (through.isEmpty())
        GTEST_SKIP() << "the ALSA sequencer has no \"Midi Through\" port (snd-seq-dummy not loaded)";
    RecordingInput input(system, through);
    MidiOutput output(system, through);
    ASSERT_TRUE(input.open());
    ASSERT_TRUE(output.open());
    expectRoundTrip(input, output);
}

} // namespace
