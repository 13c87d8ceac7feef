// The dynamics atoms: the gain computer's curve and its published level range, the detector, the
// limiter, the feedback compressor and the unity gain computers, and many slices under the
// allocation trap.

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/dynamics/DynamicsAtomProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace engine::dynamics_atoms_test {
namespace {

using namespace testsupport;

// The sources hold this many frames, so the slices below ask for this many frames or fewer.
constexpr std::int32_t block = 256;
constexpr double rate = 48000;

// Repeatable noise computed from the frame index alone, so a test needs no generator state and
// gets the same sample for the same index. The low 16 bits of the mixed integer are scaled to the
// range from -1 up to just below 1: 0 gives -1, and 65535 gives 65535 / 32768 - 1, about 0.99997.
float noiseOf(std::int32_t i)
{
    std::uint32_t x = std::uint32_t(i) * 2654435761u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return float(x & 0xFFFF) / 32768.0f - 1.0f;
}

std::vector<PortKind> monos(std::int32_t count)
{
    return std::vector<PortKind>(std::size_t(count), PortKind::audioMono);
}

// Builds the creation record from plain vectors, so a test states the port kinds alone. The slice
// rate and block length are the constants above, and the order of the kinds is the order of the
// port indices.
ProcessorCreationRecord recordWith(const std::vector<PortKind>& inputs, const std::vector<PortKind>& outputs)
{
    ProcessorCreationRecord record;
    PortKindList in, out;
    for (PortKind k : inputs)
        in.append(k);
    for (PortKind k : outputs)
        out.append(k);
    makeCreationRecord(record, nullptr, in, out, 0, {std::int32_t(rate), block});
    return record;
}

// Constant sources for every inport but those the test fills.
struct Sources
{
    // Held by pointer because each processor is given the address of a source's port. Growing the
    // vector moves the pointers but leaves the sources where they are. The list must outlive the
    // last slice of the processor it feeds.
    std::vector<std::unique_ptr<AudioSource>> list;

    Sources(Processor& p, std::int32_t count, std::int32_t channels0 = 1)
    {
        for (std::int32_t i = 0; i < count; ++i) {
            // Inport 0 alone carries the signal's channel count; the other inports are mono
            // controls that start at zero.
            list.push_back(std::make_unique<AudioSource>(block, i == 0 ? channels0 : 1));
            list.back()->constant({0, 0, 0, 0});
            p.connectInport(i, &list.back()->port);
        }
    }
    AudioSource& operator[](std::size_t i) { return *list[i]; }
};

// Reads the output of the last slice, so a value needed later must be copied before the processor
// runs again.
float at(Processor& p, std::int32_t frame, std::int32_t port = 0, std::int32_t channel = 0)
{
    return sampleOf(outputOf(p, port), frame, channel);
}

TEST(DynamicsGainComputer, CurveRows)
{
    using P = DynamicsGainComputerAtomProcessor;
    // The first seven fields stand in the order of gainDb's arguments, and the last is the
    // expected change in dB. The low part adds lowSlope times L and the high part takes away
    // highSlope times H. For x = -60 with a low threshold of -40 and a slope of 2, L is 20 and the
    // result is +40; for x = -4 with a high knee of 6 and a slope of 0.5, H is 6 and the result is
    // -3.
    const struct
    {
        float x, lowThreshold, lowSlope, lowKnee, highThreshold, highSlope, highKnee, db;
    } rows[] = {
        {-80, -40, 0, 6, -10, 0, 6, 0},         // zero slopes: no change anywhere
        {20, -40, 0, 6, -10, 0, 6, 0},          //
        {-40, -40, 1, 8, 0, 1, 0, 2},           // at the low threshold: L = k / 4
        {-48, -40, 1, 8, 0, 1, 0, 8},           // k below it: L = k
        {-60, -40, 2, 8, 0, 1, 0, 40},          // linear beyond the knee
        {-38, -40, 1, -5, 0, 1, 0, 0},          // a negative knee is the hard corner
        {-45, -40, 1, -5, 0, 1, 0, 5},          //
        {-10, -100, 0, 0, -10, 0.5f, 6, -0.75}, // at the high threshold: H = h / 4
        {-4, -100, 0, 0, -10, 0.5f, 6, -3},     // h above it: H = h
        {10, -100, 0, 0, -10, 1, 0, -20},       // hard corner above
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(
            P::gainDb(r.x, r.lowThreshold, r.lowSlope, r.lowKnee, r.highThreshold, r.highSlope, r.highKnee),
            r.db)
            << r.x << " " << r.lowKnee << " " << r.highKnee;
}

// The application's meter block, mapped twice: once by the engine's MeterMemory, once to read.
struct MeterBlock
{
    static constexpr std::uint64_t size = 4096;

    // The process id in the name keeps test processes that run side by side from sharing one
    // block. The order matters: the memory is created and filled before the meters and the reader
    // open it by name. The 0xAB fill marks words that nobody has written yet.
    MeterBlock()
        : name(("tenvol-meter-mem-dynamics-" + std::to_string(getpid())).c_str()),
          created(new base::core::SharedMemory(size)), reader(new base::core::SharedMemory(size))
    {
        created->create(name, size);
        std::memset(created->getView(), 0xAB, size);
        meters.open(name, size);
        reader->open(name, size);
    }
    // The offset is in bytes. Copying the bytes out avoids reading the raw memory through a float
    // pointer.
    float at(std::int64_t offset) const
    {
        float value;
        std::memcpy(&value, static_cast<const std::byte*>(reader->getView()) + offset, sizeof value);
        return value;
    }

    base::core::String name;
    base::core::SmartPtr<base::core::SharedMemory> created;
    base::core::SmartPtr<base::core::SharedMemory> reader;
    MeterMemory meters;
};

TEST(DynamicsGainComputer, GainAndPublishedLevelRange)
{
    MeterBlock block_;
    // Starts with publishing off and byte offset 64, where the low end of the range goes; the high
    // end follows in the next float, at 68.
    DynamicsGainComputerAtomProcessor p(recordWith(monos(7), monos(1)), {}, LevelRangeSettings{false, 64});
    p.setMeterMemory(&block_.meters);
    Sources in(p, 7);
    // A ramp from -30 to -11 dB that repeats every 20 frames, so a slice of 100 frames covers it
    // five times. The low slope stays at zero, which leaves the high part as the sole source of
    // gain change.
    in[0].fill([](std::int32_t i, std::int32_t) { return -30.0f + float(i % 20); });
    in[4].constant({-20}); // high threshold
    in[5].constant({0.5f});
    BlockContext context = contextOf(100, rate);
    context.meterUpdate = true;
    p.getProcessFunction()(context);
    EXPECT_FLOAT_EQ(at(p, 0), 1.0f);                                // -30 dB is below the threshold
    EXPECT_NEAR(at(p, 19), std::pow(10.0f, -0.5f * 9 / 20), 1e-6f); // -11 dB: 4.5 dB less
    // The fill pattern reads as an ordinary finite float, so comparing for equality works here; a
    // NaN would never equal itself.
    EXPECT_EQ(block_.at(64), 0.0f + std::bit_cast<float>(0xABABABABu)) << "nothing while not publishing";

    std::unique_ptr<Arguments> on(Arguments::withBool(true));
    p.applyAttribute(DynamicsGainComputerAtomProcessor::publishMessage, on.get());
    context.meterUpdate = false;
    p.getProcessFunction()(context);
    // This slice spans -12 to 6 dB. The low end of -30 expected below can therefore come only from
    // an earlier slice, which shows that a slice without a meter update still widens the range.
    in[0].fill([](std::int32_t i, std::int32_t) { return i == 3 ? 6.0f : -12.0f; });
    context.meterUpdate = true;
    p.getProcessFunction()(context);
    EXPECT_EQ(block_.at(64), -30.0f); // the range of both slices
    EXPECT_EQ(block_.at(68), 6.0f);
    // With a constant input both ends must meet at -12. An old minimum of -30 or maximum of 6
    // would show that the range had not been restarted.
    in[0].constant({-12});
    p.getProcessFunction()(context);
    EXPECT_EQ(block_.at(64), -12.0f) << "restarted after publishing";
    EXPECT_EQ(block_.at(68), -12.0f);
    // Both words at the new offset held the fill pattern, which is not zero, so the zeros expected
    // after deactivation must have been written there.
    std::unique_ptr<Arguments> offset(Arguments::withInt32(128));
    p.applyAttribute(DynamicsGainComputerAtomProcessor::offsetMessage, offset.get());
    p.deactivate();
    EXPECT_EQ(block_.at(128), 0.0f);
    EXPECT_EQ(block_.at(132), 0.0f);
}

// Each row runs one slice of a constant signal through a new detector with both times at zero. In
// peak mode stereo takes the larger magnitude: 0.25 and -0.5 give 20 log10 0.5 = -6.02 dB. In RMS
// mode the squares are averaged over the channels first: 1 and 0 give 10 log10 0.5 = -3.01 dB. The
// same 1e-15 floor reads as -300 dB with the factor 20 and as -150 dB with the factor 10.
TEST(GainDetector, PeakRmsAndTheFloor)
{
    const struct
    {
        std::int32_t channels, mode;
        float left, right, db;
    } rows[] = {
        {1, 0, 1, 0, 0},            // a constant amplitude of 1 in peak mode: 0 dB
        {1, 0, -0.5f, 0, -6.0206f}, //
        {2, 0, 0.25f, -0.5f, -6.0206f},
        {2, 1, 1, 1, 0},           // RMS of L = R = 1: 0 dB
        {2, 1, 1, 0, -3.0103f},    // mean square 0.5
        {1, 1, 0.5f, 0, -6.0206f}, // RMS is 10 log10 of the mean square
        {1, 0, 0, 0, -300},        // silence: the 1e-15 floor
        {2, 1, 0, 0, -150},
    };
    for (const auto& r : rows) {
        // The kind of inport 0 has to agree with the channel count of the source connected to it.
        const PortKind kind = r.channels == 2 ? PortKind::audioStereo : PortKind::audioMono;
        GainDetectorAtomProcessor p(
            recordWith({kind, PortKind::audioMono, PortKind::audioMono, PortKind::intParameter}, monos(1)));
        Sources in(p, 3, r.channels);
        IntSource mode(PortKind::intParameter);
        mode.events({{0, r.mode}});
        p.connectInport(3, &mode.port);
        in[0].fill([&](std::int32_t, std::int32_t c) { return c == 0 ? r.left : r.right; });
        p.getProcessFunction()(contextOf(64, rate));
        EXPECT_NEAR(at(p, 63), r.db, 1e-3) << r.channels << " " << r.mode << " " << r.left;
    }
}

TEST(GainDetector, FollowsAtOnceOrByItsTimes)
{
    // The mode inport stays unconnected here, and the expected values are those of peak mode.
    GainDetectorAtomProcessor p(recordWith(
        {PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::intParameter}, monos(1)));
    Sources in(p, 3);
    // The sign and size change between neighbouring frames, so any smoothing left over at zero
    // times would show in the very next sample.
    in[0].fill([](std::int32_t i, std::int32_t) { return i % 3 == 0 ? 0.5f : -0.125f; });
    p.getProcessFunction()(contextOf(30, rate));
    for (std::int32_t i = 0; i < 30; ++i)
        ASSERT_NEAR(at(p, i), 20 * std::log10(i % 3 == 0 ? 0.5 : 0.125), 1e-4) << i;
    // Attack 1 ms: a step reaches 1 − a^n; release 10 ms afterwards.
    GainDetectorAtomProcessor q(recordWith(
        {PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::intParameter}, monos(1)));
    Sources qin(q, 3);
    qin[0].constant({1});
    qin[1].constant({0.001f});
    qin[2].constant({0.01f});
    q.getProcessFunction()(contextOf(100, rate));
    // The attack coefficient per frame is exp(-1 / 48), about 0.979. Frame 9 is the tenth frame of
    // the step, so the follower stands at 1 - a^10, about 0.188, or -14.5 dB.
    const double a = std::exp(-1 / (rate * 0.001));
    EXPECT_NEAR(at(q, 9), 20 * std::log10(1 - std::pow(a, 10)), 1e-3);
    // A release of 10 ms spans 480 frames, so four silent frames could not bring the level down to
    // the floor without the reset.
    qin[0].constant({0});
    q.deactivate();
    q.getProcessFunction()(contextOf(4, rate));
    EXPECT_EQ(at(q, 3), -300.0f) << "deactivation resets the follower";
}

TEST(LimiterGainComputer, ReducesAtOnceAndRecovers)
{
    LimiterGainComputerAtomProcessor p(recordWith(monos(3), monos(1)));
    Sources in(p, 3);
    // Three stretches: below the ceiling, at twice the ceiling, and below it again from frame 10
    // on, where the recovery begins.
    in[0].fill([](std::int32_t i, std::int32_t) { return i < 5 ? 0.25f : i < 10 ? 1.0f : 0.1f; });
    in[1].constant({0.5f});
    in[2].constant({0.01f});
    p.getProcessFunction()(contextOf(60, rate));
    EXPECT_EQ(at(p, 0), 1.0f);
    EXPECT_EQ(at(p, 5), 0.5f) << "twice the ceiling halves the gain in the same frame";
    // The distance to a gain of 1 shrinks tenfold in one release time, here 480 frames. Frames 10
    // to 59 make 50 recovery steps, so the gain ends at 1 - 0.5 * 10^(-50/480), about 0.607.
    const double g = std::pow(0.1, 1 / (0.01 * rate));
    EXPECT_NEAR(at(p, 59), 1 - 0.5 * std::pow(g, 50), 1e-5);
    // A release of exactly 0 holds the gain.
    LimiterGainComputerAtomProcessor hold(recordWith(monos(3), monos(1)));
    Sources held(hold, 3);
    // One frame at twice the ceiling sets the gain to 0.5, and silence follows. The release inport
    // keeps the zero that Sources gave it, so the gain must still be 0.5 at frame 15.
    held[0].fill([](std::int32_t i, std::int32_t) { return i < 1 ? 2.0f : 0.0f; });
    held[1].constant({1});
    hold.getProcessFunction()(contextOf(16, rate));
    EXPECT_EQ(at(hold, 15), 0.5f);
}

TEST(FeedbackCompressor, AmountZeroPassesAndFullAmountCompresses)
{
    for (const PortKind kind : {PortKind::audioMono, PortKind::audioStereo}) {
        const std::int32_t channels = audioChannels(kind);
        FeedbackCompressorAtomProcessor p(
            recordWith({kind, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                        PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
                       {kind, PortKind::audioMono}));
        Sources in(p, 7, channels);
        // The second channel is inverted and shifted by three frames, so swapped or mixed channels
        // would fail the comparison.
        in[0].fill([](std::int32_t i, std::int32_t c) { return c == 0 ? noiseOf(i) : -noiseOf(i + 3); });
        in[1].constant({0.1f});
        in[5].constant({0.001f});
        in[6].constant({0.05f});
        p.getProcessFunction()(contextOf(block, rate));
        // Inport 2, the amount, is still zero, so the samples must come through bit for bit and
        // the gain must be exactly 1.
        for (std::int32_t i = 0; i < block; ++i)
            for (std::int32_t c = 0; c < channels; ++c) {
                ASSERT_EQ(at(p, i, 0, c), sampleOf(*in[0].port.buffer(), i, c));
                ASSERT_EQ(at(p, i, 1), 1.0f);
            }
        // Twenty slices are 5120 frames, about 107 ms, which gives the gain time to move away from
        // 1 before it is measured.
        in[2].constant({1});
        for (std::int32_t s = 0; s < 20; ++s)
            p.getProcessFunction()(contextOf(block, rate));
        const float t = at(p, block - 1, 1);
        EXPECT_LT(t, 0.9f) << "a loud signal pulls the gain down";
        EXPECT_GT(t, 0.1f);
        // The audio leaves as t² x with the frame's updated gain, which the gain port shows a frame
        // later.
        for (std::int32_t i = 0; i + 1 < block; ++i) {
            // The gain used in frame i appears on the gain port at i + 1, so the loop stops one
            // frame before the end of the slice.
            const float next = at(p, i + 1, 1);
            ASSERT_NEAR(at(p, i, 0, channels - 1),
                        next * next * sampleOf(*in[0].port.buffer(), i, channels - 1), 1e-6f)
                << i;
        }
    }
}

TEST(UnityGainComputers, CarryAGainOfOneAndNeverRun)
{
    GainComputerAtomProcessor plain(recordWith(monos(7), monos(1)));
    GateGainComputerAtomProcessor gate(recordWith(monos(7), monos(1)));
    for (Processor* p : {static_cast<Processor*>(&plain), static_cast<Processor*>(&gate)}) {
        // With no function to call, the output has to be complete once the processor is built.
        // That is why it is read here without running a slice.
        EXPECT_TRUE(p->getProcessFunction().isNone());
        EXPECT_TRUE(outputOf(*p).isConstant());
        EXPECT_EQ(sampleOf(outputOf(*p), 100, 0), 1.0f);
    }
}

TEST(DynamicsAtoms, AThousandSlicesAllocateNothing)
{
    // Everything that may allocate, from the shared memory to the processors and sources, is built
    // before the trap is set.
    MeterBlock meters;
    DynamicsGainComputerAtomProcessor computer(recordWith(monos(7), monos(1)), {},
                                               LevelRangeSettings{true, 0});
    computer.setMeterMemory(&meters.meters);
    GainDetectorAtomProcessor detector(recordWith(
        {PortKind::audioStereo, PortKind::audioMono, PortKind::audioMono, PortKind::intParameter}, monos(1)));
    LimiterGainComputerAtomProcessor limiter(recordWith(monos(3), monos(1)));
    FeedbackCompressorAtomProcessor compressor(
        recordWith({PortKind::audioStereo, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                    PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
                   {PortKind::audioStereo, PortKind::audioMono}));
    AudioSource signal(block, 2), control(block, 1);
    signal.fill([](std::int32_t i, std::int32_t c) { return noiseOf(i + c); });
    control.fill([](std::int32_t i, std::int32_t) { return 0.01f + 0.0001f * float(i); });
    Processor* all[] = {&computer, &detector, &limiter, &compressor};
    for (Processor* p : all) {
        p->connectInport(0, &signal.port);
        // The detector's inport 3 takes an integer parameter, which an audio source cannot feed,
        // so it is left unconnected.
        for (std::int32_t port = 1; port < p->inportCount(); ++port)
            if (p != &detector || port < 3)
                p->connectInport(port, &control.port);
    }
    double sum = 0;
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        // The lengths run from 100 to 128 frames, so group sizes that do not divide the slice
        // evenly are covered too. Every third slice also takes the path that publishes the meter
        // range.
        BlockContext context = contextOf(100 + slice % 29, rate);
        context.meterUpdate = slice % 3 == 0;
        for (Processor* p : all) {
            p->getProcessFunction()(context);
            // A NaN or an infinity from any slice stays in the sum, so the single check at the end
            // covers all of them.
            sum += std::fabs(at(*p, context.frames - 1));
        }
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    EXPECT_TRUE(std::isfinite(sum) && sum > 0);
}

} // namespace
} // namespace engine::dynamics_atoms_test
