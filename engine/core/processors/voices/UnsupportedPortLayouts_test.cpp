/*
 * Builds nine processor types on port layouts they do not support and checks that each copes
 * without doing harm. One test crosses a table of factories with three layouts: no ports, one
 * audio input with one audio output, and two audio inputs with a bool output. For each pair it
 * captures what construction prints, connects the inputs, activates the processor and runs its
 * routine under an allocation trap. The trap is set up after activation, so memory taken while
 * building or activating is not counted.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/envelopes/AhdsrAtomProcessor.h"
#include "engine/core/processors/envelopes/AnalogAdsrProcessor.h"
#include "engine/core/processors/envelopes/ExponentialDecayAtomProcessor.h"
#include "engine/core/processors/filters/BiquadCoeffProcessor.h"
#include "engine/core/processors/routing/BoolExpressionProcessor.h"
#include "engine/core/processors/voices/MonophonicVoiceProcessors.h"
#include "engine/core/processors/voices/PolyphonicVoiceProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace engine {
namespace unsupported_ports_test {

using namespace testsupport;

using Make = std::function<std::unique_ptr<Processor>(const ProcessorCreationRecord&)>;

template <class P> Make maker()
{
    // The lambda captures nothing and returns the base pointer, so processors with unrelated
    // constructors fit in one table; each is built for a single voice.
    return [](const ProcessorCreationRecord& record) {
        return std::make_unique<P>(record, ProcessorCreationParameters{.voiceCount = 1});
    };
}

struct Case
{
    const char* name;
    Make make;
};

// An atom that a document holds as it was default-built has no ports; one edited elsewhere may have
// ports of the wrong kinds (audio where the processor reads or writes events). Neither is a layout these
// processors run: each reports "Not implemented" once, as it is built, and then runs its slices (if it has a
// routine at all) without allocating, its audio outport silent.
TEST(UnsupportedPortLayouts, AreReportedOnceAndLeaveTheProcessorSilent)
{
    const Case cases[] = {
        {"bool expression", maker<BoolExpressionProcessor>()},
        {"analog ADSR", maker<AnalogAdsrProcessor>()},
        {"AHDSR", maker<AhdsrAtomProcessor>()},
        {"exponential decay", maker<ExponentialDecayAtomProcessor>()},
        {"biquad coefficients", maker<BiquadCoeffProcessor>()},
        {"monophonic note voice", maker<MonophonicNoteVoiceAtomProcessor>()},
        {"ranged monophonic voice", maker<RangedMonophonicVoiceAtomProcessor>()},
        {"monophonic MIDI voice", maker<MonophonicMidiVoiceProcessor>()},
        {"audio voice combiner", maker<AudioVoiceCombinerProcessor>()},
    };
    const ProcessingFormat format{48000, 64};
    const ProcessorCreationRecord layouts[] = {
        recordOf({}, {}, 0, format),
        recordOf({PortKind::audioMono}, {PortKind::audioMono}, 0, format),
        recordOf({PortKind::audioMono, PortKind::audioMono}, {PortKind::boolParameter}, 0, format),
    };
    // The context and the input share the 64-frame size given in the format, and the output check
    // reads the same 64 frames.
    const BlockContext context = contextOf(64, 48000);
    AudioSource input{64, 1};
    // A non-zero constant makes a leak visible: a processor that passed its input through would
    // show 0.5 where silence is expected.
    input.constant({0.5f});
    for (const Case& c : cases) {
        for (const ProcessorCreationRecord& record : layouts) {
            const std::int32_t outports = record.outputs.count;
            SCOPED_TRACE(std::string(c.name) + ", layout " + std::to_string(&record - layouts));
            testing::internal::CaptureStderr();
            std::unique_ptr<Processor> processor = c.make(record);
            const std::string report = testing::internal::GetCapturedStderr();
            // First and last position are equal when the text occurs once, but also when it is
            // absent, since both are then npos. The next check rules out that second case.
            EXPECT_EQ(report.find("Not implemented"), report.rfind("Not implemented")) << report;
            EXPECT_NE(report.find("Not implemented"), std::string::npos) << report;
            for (std::int32_t i = 0; i < record.inputs.count; ++i)
                processor->connectInport(i, &input.port);
            processor->activate();
            const ProcessFunction function = processor->getProcessFunction();
            AllocationTrap trap;
            // A processor without a routine runs no slice, and the allocation count is still
            // checked. Repeating the slice 1000 times also catches a buffer that grows only now
            // and then.
            for (std::int32_t i = 0; i < 1000 && !function.isNone(); ++i)
                function(context);
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
            // Of the three layouts only the second has an audio output to read, and getOutport may
            // still give null, in which case there are no samples to compare.
            if (outports > 0 && isAudioKind(record.outputs.kinds[0]) && processor->getOutport(0)) {
                const AudioBuffer& out = outputOf(*processor);
                for (std::int32_t f = 0; f < 64; ++f)
                    ASSERT_EQ(sampleOf(out, f, 0), 0.0f) << f;
            }
        }
    }
}

} // namespace unsupported_ports_test
} // namespace engine
