/*
 * Drives one arpeggiator through a test, slice by slice. The constructor wires a steady source to
 * each of the 41 inports, so a test changes just the inputs it is about. press and release queue
 * note events for the coming slice; slice runs the processor, moves what it put out into played
 * and patternSteps, and empties the queue. The running frame count turns times within a slice into
 * times since the rig's start, so keys must be queued before the slice that is to hear them.
 */
#pragma once
// An arpeggiator with a source on every inport that a test sets, and what it played.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/notes/ArpeggiatorAtomProcessor.h"

#include <array>
#include <cstdint>
#include <vector>

namespace engine::testsupport {

struct ArpeggiatorRig
{
    explicit ArpeggiatorRig(ProcessingFormat format = {48000, 1024}) : arpeggiator(recordOfKinds(format))
    {
        rate.constant({4});
        one.constant({1});
        gateLength.constant({0.5f});
        mode.events({{carriedEventTime, 1}});
        octaves.events({{carriedEventTime, 1}});
        groove.events({{carriedEventTime, false}});
        steps.events({{carriedEventTime, 16}});
        restart.events({{carriedEventTime, false}});
        arpeggiator.connectInport(0, &notes.port);
        arpeggiator.connectInport(1, &rate.port);
        arpeggiator.connectInport(2, &mode.port);
        arpeggiator.connectInport(3, &octaves.port);
        arpeggiator.connectInport(4, &groove.port);
        arpeggiator.connectInport(5, &steps.port);
        // A step takes two neighbouring inports: step 0 has 6 and 7, step 15 has 36 and 37, which
        // is why restart comes next at 38. The second inport of each pair shares the source one
        // with inport 39, so changing one alters all sixteen steps and inport 39 together.
        for (std::int32_t s = 0; s < 16; ++s) {
            arpeggiator.connectInport(6 + 2 * s, &stepVelocity[std::size_t(s)].port);
            arpeggiator.connectInport(7 + 2 * s, &one.port);
            stepVelocity[std::size_t(s)].constant({1});
        }
        arpeggiator.connectInport(38, &restart.port);
        arpeggiator.connectInport(39, &one.port);
        arpeggiator.connectInport(40, &gateLength.port);
    }

    // Static because arpeggiator is the first member and is built from this record before any of
    // the sources exist.
    static ProcessorCreationRecord recordOfKinds(ProcessingFormat format)
    {
        ProcessorCreationRecord record;
        makeCreationRecord(record, nullptr, kinds(), PortKindList{PortKind::note, PortKind::intParameter}, 0,
                           format);
        return record;
    }
    // The order is the inport numbering the constructor connects by: 6 leading kinds, 32 for the
    // steps and 3 at the end make 0..40. Moving an entry here means moving the matching
    // connectInport call.
    static PortKindList kinds()
    {
        PortKindList list;
        list.append(PortKind::note);
        list.append(PortKind::audioMono);
        list.append(PortKind::intParameter);
        list.append(PortKind::intParameter);
        list.append(PortKind::boolParameter);
        list.append(PortKind::intParameter);
        for (std::int32_t i = 0; i < 32; ++i)
            list.append(PortKind::audioMono);
        list.append(PortKind::boolParameter);
        list.append(PortKind::audioMono);
        list.append(PortKind::audioMono);
        return list;
    }

    // The frame counts from the start of the coming slice, and event times are in 1/256 of a
    // frame: frame 10 becomes time 2560.
    void press(std::initializer_list<std::int32_t> keys, std::int32_t frame = 0)
    {
        auto& b = notes.port.writable<NoteEvent>();
        for (const std::int32_t k : keys)
            b.push({frame * 256, 0, k, 0.8f, 0, 0, 0, 0});
    }
    void release(std::initializer_list<std::int32_t> keys, std::int32_t frame = 0)
    {
        auto& b = notes.port.writable<NoteEvent>();
        for (const std::int32_t k : keys)
            b.push({frame * 256, 1, k, 0.5f, 0, 0, 0, 0});
    }

    // One slice; collects the note events (absolute frame in `time`) and pattern steps of it, then
    // empties the note input.
    void slice(const BlockContext& context)
    {
        arpeggiator.getProcessFunction()(context);
        collect(context);
    }
    // The second half of slice, for a caller that ran the processor itself.
    void collect(const BlockContext& context)
    {
        for (NoteEvent e : eventsOf<NoteEvent>(arpeggiator.getOutport(0))) {
            // Dropping the 1/256 fractions and adding the slice's start gives the absolute frame:
            // time 2560 in a second slice of 1024 frames becomes 1034.
            e.time = std::int32_t(frame + e.time / 256);
            played.push_back(e);
        }
        for (IntEvent e : eventsOf<IntEvent>(arpeggiator.getOutport(1))) {
            // A carried event repeats the value from before the slice, so it is no new step, and
            // its marker time must not be turned into a frame.
            if (e.time == carriedEventTime)
                continue;
            e.time = std::int32_t(frame + e.time / 256);
            patternSteps.push_back(e);
        }
        // Without this the next slice would hear the same presses and releases again.
        notes.port.writable<NoteEvent>().clear();
        frame += context.frames;
    }

    std::vector<std::int32_t> noteOnKeys() const
    {
        std::vector<std::int32_t> keys;
        for (const NoteEvent& e : played)
            if (e.kind == 0)
                keys.push_back(e.key);
        return keys;
    }

    ArpeggiatorAtomProcessor arpeggiator;
    NoteSource notes;
    AudioSource rate{1024, 1};
    AudioSource one{1024, 1};
    AudioSource gateLength{1024, 1};
    std::array<AudioSource, 16> stepVelocity{
        AudioSource{1024, 1}, AudioSource{1024, 1}, AudioSource{1024, 1}, AudioSource{1024, 1},
        AudioSource{1024, 1}, AudioSource{1024, 1}, AudioSource{1024, 1}, AudioSource{1024, 1},
        AudioSource{1024, 1}, AudioSource{1024, 1}, AudioSource{1024, 1}, AudioSource{1024, 1},
        AudioSource{1024, 1}, AudioSource{1024, 1}, AudioSource{1024, 1}, AudioSource{1024, 1}};
    IntSource mode{PortKind::intParameter};
    IntSource octaves{PortKind::intParameter};
    BoolSource groove{PortKind::boolParameter};
    IntSource steps{PortKind::intParameter};
    BoolSource restart{PortKind::boolParameter};
    std::vector<NoteEvent> played;
    std::vector<IntEvent> patternSteps;
    std::int64_t frame = 0;
};

} // namespace engine::testsupport
