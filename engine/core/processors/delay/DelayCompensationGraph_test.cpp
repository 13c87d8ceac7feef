/*
 * Runs a small chain of audio and note processors for 1000 slices and checks that the loop
 * allocates nothing while delays, switches and input activity change. Audio goes through the
 * delay, the sum, the send level and the integrator; notes go through their own delay, the switch
 * and the gate. The processors are linked by outport pointers and called in one fixed order.
 * Everything that needs memory is built before the trap starts, and two running totals show that
 * signal and notes really came through.
 */
#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/arithmetic/AdditionProcessor22.h"
#include "engine/core/processors/arithmetic/LossyIntegratorProcessor.h"
#include "engine/core/processors/arithmetic/MultiplicationProcessor21.h"
#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/core/processors/delay/NotePdcDelayProcessor.h"
#include "engine/core/processors/notes/NoteMuteProcessor.h"
#include "engine/core/processors/notes/NoteSwitchProcessor.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace engine {
namespace {

using namespace testsupport;

// A track as the nodes wire it: a plug-in path and a delayed dry path summed, a send level, an
// integrator on the send; notes delayed, switched between two sources and gated. Every few slices
// a delay (handed over in a message built beforehand), the selection, the gate or the input's
// activity changes.
TEST(DelayCompensationGraph, AThousandSlicesAllocateNothing)
{
    // 77 is no power of two, so its slices start at changing ring positions and are split at the
    // ring's end. The delays below run up to 334 frames, longer than even the 256-frame slice.
    for (const std::int32_t frames : {32, 77, 256}) {
        const auto stereo = recordOf({PortKind::audioStereo}, {PortKind::audioStereo});
        FixedDelayProcessor delay(stereo);
        AdditionProcessor22 sum(
            recordOf({PortKind::audioStereo, PortKind::audioStereo}, {PortKind::audioStereo}));
        MultiplicationProcessor21 send(
            recordOf({PortKind::audioStereo, PortKind::audioMono}, {PortKind::audioStereo}));
        LossyIntegratorProcessor integrator(stereo);
        NotePdcDelayProcessor noteDelay;
        NoteSwitchProcessor noteSwitch(
            recordOf({PortKind::note, PortKind::note, PortKind::boolParameter}, {PortKind::note}));
        NoteMuteProcessor mute;

        AudioSource dry(1024, 2), wet(1024, 2), level(1024, 1);
        dry.fill([](std::int32_t i, std::int32_t c) { return std::sin(0.01f * float(i) + float(c)); });
        wet.fill([](std::int32_t i, std::int32_t c) { return std::cos(0.02f * float(i) + float(c)); });
        level.fill([](std::int32_t i, std::int32_t) { return 0.001f * float(i); });
        EventOutport notes(PortKind::note, 64), others(PortKind::note, 64);
        BoolSource selection(PortKind::boolParameter), gate(PortKind::boolParameter);
        // Both parameters have a value before the first slice: the selection is false and the gate
        // is true.
        selection.events({{carriedEventTime, false}});
        gate.events({{carriedEventTime, true}});

        delay.connectInport(0, &dry.port);
        sum.connectInport(0, delay.getOutport(0));
        sum.connectInport(1, &wet.port);
        send.connectInport(0, sum.getOutport(0));
        send.connectInport(1, &level.port);
        integrator.connectInport(0, send.getOutport(0));
        noteDelay.connectInport(0, &notes);
        noteSwitch.connectInport(0, noteDelay.getOutport(0));
        noteSwitch.connectInport(1, &others);
        noteSwitch.connectInport(2, &selection.port);
        mute.connectInport(0, noteSwitch.getOutport(0));
        mute.connectInport(1, &gate.port);
        // Upstream comes first: a processor reads the outport of the one before it, so another
        // order would give it the previous slice's output.
        Processor* order[] = {&delay, &sum, &send, &integrator, &noteDelay, &noteSwitch, &mute};
        for (Processor* p : order)
            p->attach(nullptr);
        delay.setInputActive(true);
        noteDelay.setInputActive(true);

        // Audio messages have the even indexes and note messages the odd ones. Slice 300 takes
        // messages 6 and 7, both built at i = 3: an audio delay of 37 * 3 + 1 = 112 and a note
        // delay of 0. A message is applied only once, because the handover swaps its line for the
        // old one. The vector outlives the loop, so old audio lines are not freed inside it.
        std::vector<std::unique_ptr<Arguments>> messages;
        for (std::int32_t i = 0; i < 10; ++i) {
            messages.emplace_back(FixedDelayProcessor::delayArguments(i % 3 == 2 ? 0 : 37 * i + 1, 2));
            messages.emplace_back(NotePdcDelayProcessor::delayArguments(i % 4 == 3 ? 0 : 29 * i + 5));
        }
        double energy = 0;
        std::int32_t notesOut = 0;
        AllocationTrap trap;
        for (std::int32_t slice = 0; slice < 1000; ++slice) {
            if (slice % 100 == 0) {
                delay.applyAttribute(FixedDelayProcessor::delayMessage,
                                     messages[std::size_t(slice / 50)].get());
                noteDelay.applyAttribute(NotePdcDelayProcessor::delayMessage,
                                         messages[std::size_t(slice / 50 + 1)].get());
            }
            // The inputs go inactive at slice 35, active at 105, inactive at 175 and so on. The 70
            // slices between give the audio line time to flush and stop even at 32 frames a slice.
            if (slice % 70 == 35) {
                delay.setInputActive(slice % 140 != 35);
                noteDelay.setInputActive(slice % 140 != 35);
            }
            selection.carry();
            gate.carry();
            // The selection turns true at slice 10 and false at 40, the gate false at 20 and true
            // at 65, and so on. The differing periods make the changes meet in varying
            // combinations.
            if (slice % 30 == 10)
                selection.port.writable<BoolEvent>().push({atFrame(1), slice % 60 == 10});
            if (slice % 45 == 20)
                gate.port.writable<BoolEvent>().push({atFrame(2), slice % 90 != 20});
            auto& in = notes.writable<NoteEvent>();
            in.clear();
            in.push({atFrame(0), 0, 40 + slice % 12, 0.8f, 0, 0, 0, 0});
            // Ends the note begun six slices earlier: slice 12 sends the note-off for key 46,
            // which slice 6 started. The event sits on the last frame, the latest place in a
            // slice.
            in.push({atFrame(frames - 1), 1, 40 + (slice + 6) % 12, 0, 0, 0, 0, 0});
            auto& other = others.writable<NoteEvent>();
            other.clear();
            other.push({atFrame(3), slice % 2, 70, 0.5f, 0, 0, 0, 0});
            for (Processor* p : order)
                p->processFunction()(contextOf(frames));
            // Without these totals a chain that had fallen silent would pass the allocation check
            // just as well.
            energy += std::abs(sampleOf(outputOf(integrator), frames - 1, 0));
            notesOut += resolvedEventBuffer(mute.getOutport(0))->count();
        }
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        EXPECT_GT(energy, 0) << frames;
        EXPECT_GT(notesOut, 100) << frames;
    }
}

} // namespace
} // namespace engine
