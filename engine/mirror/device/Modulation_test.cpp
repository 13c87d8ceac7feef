// Modulation sources, their mappings and the macros: the source passes its input through, a
// polyphonic source mixes its sounding voices, a mapping delays by whole frames, and a macro's knob
// reaches its source and runs in its device's pre-list.
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/atoms/AtomModel.h"
#include "engine/mirror/atoms/ProcessorSet.h"
#include "engine/mirror/device/DeviceMacroNode.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/device/ModulationSourceAtomNode.h"
#include "engine/mirror/device/ModulationSourceAtomProcessor.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/parameters/DeviceModulationMappingNode.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace kvl::mirror {
namespace {

constexpr std::int32_t frames = 32;
const engine::ProcessingFormat format{48000, frames};

// A modulation source atom as its node sees it: one mono audio input, `voices` voices when
// polyphonic.
class SourceAtom : public AtomModel
{
public:
    explicit SourceAtom(bool polyphonic = false, std::int32_t voices = 4)
        : polyphonic_(polyphonic), voices_(voices)
    {
    }
    std::int32_t voiceCount() const override { return polyphonic_ ? voices_ : 1; }
    bool isPolyphonic() const override { return polyphonic_; }
    bool wantsProcessors() const override { return true; }
    std::unique_ptr<engine::ProcessorCreationRecord> makeCreationRecord() override
    {
        auto record = std::make_unique<engine::ProcessorCreationRecord>();
        engine::makeCreationRecord(
            *record, &engine::ProcessorCreatorSingleton<ModulationSourceAtomProcessor>::instance(),
            {engine::PortKind::audioMono}, {engine::PortKind::audioMono}, 0, format);
        return record;
    }
    std::unique_ptr<ProcessorSet> createProcessors() override
    {
        return ProcessorSet::make(makeCreationRecord(), voiceCount());
    }
    void setPolyphonic(bool polyphonic) { polyphonic_ = polyphonic; }

private:
    bool polyphonic_;
    std::int32_t voices_;
};

// The generic module around a polyphonic source: it answers the voice record.
class VoiceHost final : public EngineObjectNode, public AtomHost
{
public:
    VoiceHost() : EngineObjectNode(nullptr) {}
    const std::int32_t* voiceActivity() override { return sounding.data(); }
    void atomProcessorsChanged(AbstractAtomNode*) override {}
    EngineObjectNode* queryParentChain() override { return this; }
    std::array<std::int32_t, 8> sounding{};
};

struct Source
{
    explicit Source(bool polyphonic = false, std::int32_t voices = 4)
        : atom(polyphonic, voices), node(nullptr, atom)
    {
        node.syncFromModel();
        node.attach(&host);
    }
    SourceAtom atom;
    VoiceHost host;
    ModulationSourceAtomNode node;
};

engine::BlockContext sliceContext(std::int64_t slice)
{
    engine::BlockContext context = engine::testsupport::contextOf(frames, 48000);
    context.sliceCounter = slice;
    return context;
}

float frameOf(const engine::AudioBuffer* buffer, std::int32_t frame)
{
    return buffer->data()[frame * buffer->stride];
}

void setDelay(DeviceModulationMappingNode& mapping, std::int32_t delay)
{
    std::unique_ptr<engine::Arguments> arguments(
        core::line::pack(delay, DeviceModulationMappingNode::delayLine(delay)));
    mapping.applyAttribute(core::line::device_modulation_mapping::message::relativeDelay, arguments.get());
}

// At delay 0 the mapping hands out the source's own buffer; at any other delay the source's signal
// comes out that many frames later, also after the delay is changed (and its line re-made).
TEST(DeviceModulationMappingNode, DelaysTheSourceByWholeFrames)
{
    for (const std::int32_t delay : {0, 1, 33, 64, -5, 48}) {
        SCOPED_TRACE(delay);
        Source source;
        engine::testsupport::AudioSource input(frames, 1);
        source.node.connectInport(0, &input.port);
        // The last row has its delay from the start; the others re-make theirs from 7.
        const bool fromStart = delay == 48;
        DeviceModulationMappingNode mapping(nullptr, &source.node, 0.5f, false, fromStart ? delay : 7,
                                            format);
        if (!fromStart)
            setDelay(mapping, delay);
        const std::int32_t expectedDelay = std::max(delay, 0);
        EXPECT_EQ(mapping.delay(), expectedDelay);
        for (std::int32_t slice = 0; slice < 5; ++slice) {
            input.fill([slice](std::int32_t f, std::int32_t) { return float(1 + slice * 100 + f); });
            const engine::AudioBuffer* out = mapping.modulationBuffer(sliceContext(slice));
            ASSERT_NE(out, nullptr);
            if (expectedDelay == 0) {
                EXPECT_EQ(out, input.port.buffer()) << "no copy";
            }
            for (std::int32_t f = 0; f < frames; ++f) {
                const std::int32_t at = slice * frames + f - expectedDelay;
                const float expected = at < 0 ? 0.0f : float(1 + (at / frames) * 100 + at % frames);
                ASSERT_EQ(frameOf(out, f), expected) << slice << " " << f;
            }
        }
    }
}

TEST(DeviceModulationMappingNode, AmountMessagesTakeEffectAndUnknownOnesAreIgnored)
{
    Source source;
    DeviceModulationMappingNode mapping(nullptr, &source.node, 1.0f, false, 0, format);
    std::unique_ptr<engine::Arguments> amount(engine::Arguments::withDouble(0.25));
    mapping.applyAttribute(core::line::device_modulation_mapping::message::amount, amount.get());
    EXPECT_EQ(mapping.amount(), 0.25f);
    mapping.applyAttribute(99, amount.get());
    mapping.applyAttribute(core::line::device_modulation_mapping::message::relativeDelay, nullptr);
    std::unique_ptr<engine::Arguments> bare(engine::Arguments::withInt32(64));
    mapping.applyAttribute(core::line::device_modulation_mapping::message::relativeDelay, bare.get());
    EXPECT_EQ(mapping.delay(), 0) << "a delay without its line is refused";
    EXPECT_EQ(mapping.amount(), 0.25f);
    // Without a source there is no signal.
    DeviceModulationMappingNode orphan(nullptr, nullptr, 1.0f, false, 0, format);
    EXPECT_EQ(orphan.modulationBuffer(sliceContext(0)), nullptr);
    EXPECT_EQ(orphan.voiceBuffer(0), nullptr);
}

// The voice mix is the mean of the sounding voices (0 without any), made once per slice; a
// polyphonic mapping reads each voice apart.
TEST(ModulationSourceAtomNode, PolyphonicSourceMixesTheSoundingVoices)
{
    struct Case
    {
        const char* name;
        std::vector<std::int32_t> sounding;
        float mean; // of the voices' levels voice + 1
    };
    const Case cases[] = {
        {"no voice", {}, 0.0f},
        {"one voice", {2}, 3.0f},
        {"three voices", {0, 2, 3}, (1.0f + 3.0f + 4.0f) / 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source(true, 4);
        ASSERT_EQ(source.node.processorCount(), 4);
        std::vector<std::unique_ptr<engine::testsupport::AudioSource>> inputs;
        for (std::int32_t voice = 0; voice < 4; ++voice) {
            inputs.push_back(std::make_unique<engine::testsupport::AudioSource>(frames, 1));
            // A signal that moves in voice 0, constants elsewhere: both forms mix.
            if (voice == 0)
                inputs.back()->fill([](std::int32_t, std::int32_t) { return 1.0f; });
            else
                inputs.back()->constant({float(voice + 1)});
            source.node.connectVoiceInport(0, voice, &inputs.back()->port);
        }
        for (std::int32_t voice : c.sounding)
            source.host.sounding[std::size_t(voice)] = 1;
        DeviceModulationMappingNode mapping(nullptr, &source.node, 1.0f, false, 0, format);
        DeviceModulationMappingNode perVoice(nullptr, &source.node, 1.0f, true, 0, format);

        const engine::AudioBuffer* mix = mapping.modulationBuffer(sliceContext(0));
        ASSERT_NE(mix, nullptr);
        for (std::int32_t f = 0; f < frames; ++f)
            ASSERT_FLOAT_EQ(frameOf(mix, f), c.mean) << f;
        EXPECT_EQ(mix->isConstant(), c.sounding.empty());
        for (std::int32_t voice = 0; voice < 4; ++voice)
            EXPECT_EQ(frameOf(perVoice.voiceBuffer(voice), 5), float(voice + 1));

        // Within one slice the mix stands; the next slice makes it afresh.
        inputs[2]->constant({30.0f});
        inputs[3]->constant({40.0f});
        EXPECT_FLOAT_EQ(frameOf(mapping.modulationBuffer(sliceContext(0)), 3), c.mean);
        const float later = c.sounding.empty()       ? 0.0f
                            : c.sounding.size() == 1 ? 30.0f
                                                     : (1.0f + 30.0f + 40.0f) / 3.0f;
        EXPECT_FLOAT_EQ(frameOf(mapping.modulationBuffer(sliceContext(1)), 3), later);
    }
}

// A monophonic source is its input (no copy), and silence while unconnected; a source whose input
// is not audio stays silent.
TEST(ModulationSourceAtomNode, MonophonicSourcePassesItsInputThrough)
{
    Source source;
    const engine::AudioBuffer* silent =
        engine::resolvedAudioBuffer(source.node.sourceOutport(sliceContext(0)));
    ASSERT_NE(silent, nullptr);
    EXPECT_TRUE(silent->isConstant());
    EXPECT_EQ(silent->data()[0], 0.0f);
    engine::testsupport::AudioSource input(frames, 1);
    source.node.connectInport(0, &input.port);
    EXPECT_EQ(engine::resolvedAudioBuffer(source.node.sourceOutport(sliceContext(0))), input.port.buffer());
    EXPECT_TRUE(source.node.processor(0)->processFunction().isNone()) << "the source does no work";
    source.node.connectInport(0, nullptr);
    EXPECT_EQ(engine::resolvedAudioBuffer(source.node.getOutport(0)), silent);
}

// A source made monophonic has a mix of one frame; the room comes ahead of the voice count message
// that first makes it polyphonic (the processors follow in their set, as the model posts them),
// and from then on it mixes as a source built polyphonic.
TEST(ModulationSourceAtomNode, TheMixsRoomComesAheadOfTheFirstPolyphonyAndMixesAsOneBuiltWithIt)
{
    Source built(true, 4);
    Source grown(false, 4);
    EXPECT_EQ(built.node.mixBuffer()->frames, ModulationSourceAtomNode::mixFrames);
    EXPECT_EQ(built.node.prepareMixRoom(), nullptr) << "built with it";
    EXPECT_EQ(grown.node.mixBuffer()->frames, 1);

    const auto voiceCount = [](std::int32_t count, bool polyphonic) {
        std::unique_ptr<engine::Arguments> arguments(engine::Arguments::withInt32(count));
        arguments->appendBool(polyphonic);
        return arguments;
    };
    EXPECT_FALSE(grown.node.planMessage(core::line::atom::message::voiceCount, voiceCount(1, false).get()));
    EXPECT_FALSE(grown.node.planMessage(core::line::atom::message::processorSet, voiceCount(4, true).get()));
    EXPECT_FALSE(grown.node.planMessage(core::line::atom::message::voiceCount, nullptr));
    const std::unique_ptr<engine::Arguments> polyphonic = voiceCount(4, true);
    EXPECT_TRUE(grown.node.planMessage(core::line::atom::message::voiceCount, polyphonic.get()));
    std::unique_ptr<PreparedSwap> room = grown.node.prepareMixRoom();
    ASSERT_NE(room, nullptr);
    EXPECT_FALSE(grown.node.planMessage(core::line::atom::message::voiceCount, polyphonic.get()));
    grown.atom.setPolyphonic(true);
    std::unique_ptr<engine::Arguments> processors(new engine::Arguments);
    processors->appendOwnedObject(grown.atom.createProcessors().release());
    {
        engine::testsupport::AllocationTrap trap;
        room->swapIn();
        grown.node.applyAttribute(core::line::atom::message::voiceCount, polyphonic.get());
        grown.node.applyAttribute(core::line::atom::message::processorSet, processors.get());
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    ASSERT_EQ(grown.node.processorCount(), 4);
    EXPECT_EQ(grown.node.mixBuffer()->frames, ModulationSourceAtomNode::mixFrames);

    std::vector<std::unique_ptr<engine::testsupport::AudioSource>> inputs;
    for (std::int32_t voice = 0; voice < 4; ++voice) {
        inputs.push_back(std::make_unique<engine::testsupport::AudioSource>(frames, 1));
        for (Source* source : {&built, &grown})
            source->node.connectVoiceInport(0, voice, &inputs.back()->port);
    }
    for (std::int64_t slice = 0; slice < 3; ++slice) {
        for (std::int32_t voice = 0; voice < 4; ++voice)
            inputs[std::size_t(voice)]->fill(
                [&](std::int32_t f, std::int32_t) { return float(slice * 1000 + voice * 100 + f); });
        for (Source* source : {&built, &grown}) {
            source->host.sounding = {};
            source->host.sounding[1] = source->host.sounding[std::size_t(slice + 1)] = 1;
        }
        const auto* expected = engine::resolvedAudioBuffer(built.node.sourceOutport(sliceContext(slice)));
        const auto* mix = engine::resolvedAudioBuffer(grown.node.sourceOutport(sliceContext(slice)));
        ASSERT_EQ(mix->stride, expected->stride);
        for (std::int32_t f = 0; f < frames; ++f)
            ASSERT_EQ(frameOf(mix, f), frameOf(expected, f)) << slice << " " << f;
    }
}

// A knob whose routine writes its value and counts its runs.
class Knob final : public ComponentNode
{
public:
    Knob() : ComponentNode(nullptr) {}
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &output.port : nullptr;
    }
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&Knob::process>(this);
    }
    void process(const engine::BlockContext&)
    {
        ++runs;
        output.constant({value});
    }
    engine::testsupport::AudioSource output{frames, 1};
    float value = 0;
    std::int32_t runs = 0;
};

// A macro's routine is its knob's; its source carries the knob's signal to the mappings; the device
// runs every macro with a routine once per slice, and leaves out a disabled one.
TEST(DeviceMacroNode, KnobDrivesTheSourceAndRunsInTheDevicePreList)
{
    std::array<SourceAtom, 3> atoms;
    std::array<Knob*, 3> knobs{};
    std::array<ModulationSourceAtomNode*, 3> sources{};
    std::array<DeviceMacroNode*, 3> macros{};
    for (std::size_t i = 0; i < macros.size(); ++i) {
        knobs[i] = new Knob;
        knobs[i]->value = float(i + 1) / 10.0f;
        sources[i] = new ModulationSourceAtomNode(nullptr, atoms[i]);
        sources[i]->syncFromModel();
        macros[i] = new DeviceMacroNode(nullptr, sources[i], knobs[i]);
    }
    EXPECT_EQ(macros[0]->processFunction(), knobs[0]->processFunction());
    knobs[2]->setDisabled(true);
    knobs[2]->refreshProcessFunction(nullptr);
    EXPECT_TRUE(macros[2]->processFunction().isNone()) << "the knob's change reaches the macro";

    NativeDeviceNode device(nullptr, format, true, false);
    device.setMacros(macros); // the device owns them from here
    device.syncFromParts(nullptr, nullptr, nullptr, 0, true);
    EXPECT_EQ(device.macro(1), macros[1]);
    EXPECT_EQ(macros[1]->parent(), &device);
    DeviceModulationMappingNode mapping(nullptr, sources[1], 1.0f, false, 0, format);
    engine::testsupport::AllocationTrap trap;
    for (std::int64_t slice = 0; slice < 3; ++slice) {
        device.processFunction()(sliceContext(slice));
        EXPECT_FLOAT_EQ(frameOf(mapping.modulationBuffer(sliceContext(slice)), 0), 0.2f);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    EXPECT_EQ(knobs[0]->runs, 3);
    EXPECT_EQ(knobs[1]->runs, 3);
    EXPECT_EQ(knobs[2]->runs, 0);
}

// 1,000 slices of mixing, delaying and changing the delay (lines made beforehand, as the model
// thread makes them) allocate nothing.
TEST(DeviceModulationMappingNode, ThousandSlicesAllocateNothing)
{
    Source poly(true, 4);
    engine::testsupport::AudioSource input(frames, 1);
    input.fill([](std::int32_t f, std::int32_t) { return float(f); });
    for (std::int32_t voice = 0; voice < 4; ++voice)
        poly.node.connectVoiceInport(0, voice, &input.port);
    poly.host.sounding = {1, 0, 1, 1};
    DeviceModulationMappingNode mapping(nullptr, &poly.node, 1.0f, false, 16, format);
    std::vector<std::unique_ptr<engine::Arguments>> delays;
    for (std::int32_t i = 0; i < 20; ++i) {
        const std::int32_t delay = i % 2 ? 48 : 0;
        delays.emplace_back(core::line::pack(delay, DeviceModulationMappingNode::delayLine(delay)));
    }
    engine::testsupport::AllocationTrap trap;
    float sum = 0;
    for (std::int64_t slice = 0; slice < 1000; ++slice) {
        if (slice % 50 == 0)
            mapping.applyAttribute(core::line::device_modulation_mapping::message::relativeDelay,
                                   delays[std::size_t(slice / 50)].get());
        sum += frameOf(mapping.modulationBuffer(sliceContext(slice)), 31);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    EXPECT_GT(sum, 0.0f);
}

} // namespace
} // namespace kvl::mirror
