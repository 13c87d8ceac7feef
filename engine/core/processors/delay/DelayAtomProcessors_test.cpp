// The delay atoms: the fixed delay's length at every rate, its silence after activation, and the
// compensation delays that always run.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/delay/DelayAtomProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine::delay_atoms_test {
namespace {

using namespace testsupport;

// Runs one impulse through a newly built atom in each case, so both the reported length and the
// real shift of the signal are checked.
TEST(FixedDelayAtom, LengthScalesWithTheRate)
{
    const struct
    {
        // The 32-frame setting doubles with each doubling of the rate above 44100 and 48000. A
        // rate shift of 1 counts as one doubling, so 48000 with shift 1 gives 64 frames, just as
        // 96000 does.
        std::int32_t rate, shift, frames;
    } cases[] = {{44100, 0, 32}, {48000, 0, 32}, {96000, 0, 64}, {192000, 0, 128}, {48000, 1, 64}};
    for (const auto& c : cases) {
        FixedDelayAtomProcessor p(
            recordOf({PortKind::audioMono}, {PortKind::audioMono}, c.shift, {c.rate, 256}), {},
            FixedDelaySettings{32});
        EXPECT_EQ(p.delay(), c.frames) << c.rate << " " << c.shift;
        AudioSource in(256 << c.shift, 1);
        p.connectInport(0, &in.port);
        // In the longest case the impulse comes out at 3 + 128 = 131, still inside the 256 frames
        // checked; the samples around it must be zero.
        in.fill([](std::int32_t i, std::int32_t) { return i == 3 ? 1.0f : 0.0f; });
        p.getProcessFunction()(contextOf(256, double(c.rate << c.shift)));
        for (std::int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(sampleOf(outputOf(p), i, 0), i == 3 + c.frames ? 1.0f : 0.0f) << c.rate << " " << i;
    }
}

TEST(FixedDelayAtom, ActivationSilencesWhatTheLineHeld)
{
    FixedDelayAtomProcessor p(recordOf({PortKind::audioStereo}, {PortKind::audioStereo}, 0, {48000, 64}), {},
                              FixedDelaySettings{10});
    AudioSource in(64, 2);
    p.connectInport(0, &in.port);
    in.fill([](std::int32_t i, std::int32_t c) { return float(i + 1 + 100 * c); });
    // This slice leaves its last ten frames in the line, 55 to 64 on the first channel. They would
    // open the second slice if activation did not zero the line, so activate has to stand between
    // the two calls.
    p.getProcessFunction()(contextOf(64, 48000));
    p.activate();
    p.getProcessFunction()(contextOf(64, 48000));
    for (std::int32_t i = 0; i < 64; ++i)
        for (std::int32_t c = 0; c < 2; ++c)
            ASSERT_EQ(sampleOf(outputOf(p), i, c), i < 10 ? 0.0f : float(i - 10 + 1 + 100 * c))
                << i << " " << c;
}

TEST(CompensationAtoms, RunFromTheAtomsDelay)
{
    DelayCompensationProcessor audio(recordOf({PortKind::audioMono}, {PortKind::audioMono}, 0, {48000, 64}),
                                     {}, CompensationSettings{20});
    EXPECT_EQ(audio.delay(), 20);
    // No call has set the input active before this check.
    EXPECT_TRUE(audio.inputActive());
    NoteDelayCompensationAtomProcessor notes(recordOf({PortKind::note}, {PortKind::note}, 0, {48000, 64}), {},
                                             CompensationSettings{7});
    EXPECT_EQ(notes.delay(), 7);
    EXPECT_TRUE(notes.inputActive());
    AudioSource in(64, 1);
    in.fill([](std::int32_t i, std::int32_t) { return i == 0 ? 1.0f : 0.0f; });
    audio.connectInport(0, &in.port);
    // The trap starts after construction and wiring, so the count covers just the slices,
    // including the lookup of the process function.
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice)
        audio.getProcessFunction()(contextOf(64, 48000));
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine::delay_atoms_test
