/*
 * Assembles a module from atoms that write a constant level, connects them and runs slices, so a
 * test can follow a known value to the output and count which processors ran. The test adds
 * children, syncs proxies and connections, and ends with finish(), after which run() calls the
 * function the module offers. The atoms are the models behind the child nodes and stay owned by
 * the fixture, while the node tree works on raw pointers and references to them.
 */
#pragma once
// A generic module node with test atoms, proxies and a slice runner, built as the model's
// contents would build it (model-thread sync calls while unreachable). Test code only.

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/atoms/AtomModel.h"
#include "engine/mirror/atoms/AtomProcessor.h"
#include "engine/mirror/atoms/ProcessorSet.h"
#include "engine/mirror/device/GenericModuleNode.h"
#include "engine/mirror/device/ProxyPortNodes.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kvl::mirror::module_test {

// Writes `level` to every channel of every frame of an audio outport 0 (only the right channel
// with rightOnly); counts its slices. Every inport is optional.
class LevelProcessor : public DynamicPortsAtomProcessor
{
public:
    LevelProcessor(const engine::ProcessorCreationRecord& record,
                   const engine::ProcessorCreationParameters& parameters)
        : voice(parameters.voiceIndex)
    {
        // The ports come from the creation record, so one class serves atoms with any list of
        // inputs and outputs.
        createPorts(record, parameters);
    }
    bool isInportOptional(std::int32_t) override { return true; }
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&LevelProcessor::process>(this);
    }
    void process(const engine::BlockContext& context)
    {
        // Counted before the early return, so a processor without an audio output still shows how
        // often it ran.
        ++runs;
        engine::AudioBuffer* buffer = outportCount() > 0 ? engine::ownAudioBuffer(ownOutport(0)) : nullptr;
        if (!buffer || buffer->channels == 0)
            return;
        // Sets the stride to the channel count, so that readers who step by the stride find the
        // samples where the loop puts them: in stereo, frame 3 right is index 7.
        buffer->stride = buffer->channels;
        float* data = buffer->data();
        for (std::int32_t f = 0; f < context.frames; ++f) {
            // The flag silences channel 0, so on a mono buffer it silences everything.
            for (std::int32_t c = 0; c < buffer->channels; ++c)
                data[f * buffer->channels + c] = rightOnly && c == 0 ? 0.0f : level;
        }
    }

    std::int32_t voice;
    std::int32_t runs = 0;
    float level = 0;
    bool rightOnly = false;
};

class TestAtom : public AtomModel
{
public:
    // The voices field counts only for a polyphonic atom: with 4 voices and the flag off there is
    // still a single processor.
    std::int32_t voiceCount() const override { return polyphonic ? voices : 1; }
    bool isPolyphonic() const override { return polyphonic; }
    bool wantsProcessors() const override { return true; }
    std::unique_ptr<engine::ProcessorCreationRecord> makeCreationRecord() override
    {
        auto record = std::make_unique<engine::ProcessorCreationRecord>();
        // Reads the port lists, rate shift and format at the time of the call, so they have to be
        // set before the processors are made.
        engine::makeCreationRecord(*record, &engine::ProcessorCreatorSingleton<LevelProcessor>::instance(),
                                   inputs, outputs, rateShift, format);
        return record;
    }
    std::unique_ptr<ProcessorSet> createProcessors() override
    {
        return ProcessorSet::make(makeCreationRecord(), voiceCount());
    }

    engine::PortKindList inputs;
    engine::PortKindList outputs;
    engine::ProcessingFormat format;
    std::int32_t rateShift = 0;
    std::int32_t voices = 1;
    bool polyphonic = false;
};

// Counts the disconnections the module makes per inport, and its resets.
class TestAtomNode : public AbstractAtomNode
{
public:
    using AbstractAtomNode::AbstractAtomNode;
    void connectInport(std::int32_t port, const engine::Outport* outport) override
    {
        // A null outport means a disconnection. The clamp keeps the index inside the eight
        // counters: port 12 is counted in the last one and a negative port in the first. The base
        // still gets the real port number.
        if (!outport)
            ++disconnects[std::size_t(std::clamp(port, 0, 7))];
        AbstractAtomNode::connectInport(port, outport);
    }
    void resetState() override
    {
        ++resets;
        AbstractAtomNode::resetState();
    }
    std::int32_t disconnects[8] = {};
    std::int32_t resets = 0;
};

struct TestModule
{
    static constexpr engine::ProcessingFormat format{48000, 32};

    explicit TestModule(std::int32_t voices = 0, double thresholdDb = 0.0, double timeoutSeconds = 1.0,
                        std::int32_t deviceType = 0)
        : node(nullptr, format, deviceType), voices(voices)
    {
        node.syncSettings(voices, thresholdDb, timeoutSeconds);
    }

    void insert(ComponentNode* child)
    {
        // The current child count is the index after the last child, so this appends. It is read
        // once and used for both calls, because the insertion changes it.
        const std::int64_t index = node.childCount();
        node.planChildInserted(0, child, index);
        node.childInserted(0, child, index);
    }

    TestAtomNode& addAtom(engine::PortKindList inputs, engine::PortKindList outputs,
                          std::int32_t rateShift = 0, bool polyphonic = false)
    {
        auto atom = std::make_unique<TestAtom>();
        atom->inputs = inputs;
        atom->outputs = outputs;
        atom->format = format;
        atom->rateShift = rateShift;
        atom->polyphonic = polyphonic;
        // A module with 0 voices still needs one processor for each atom, hence the minimum of 1.
        atom->voices = std::max(voices, 1);
        auto* child = new TestAtomNode(nullptr, *atom);
        // Runs after the atom's fields are filled in, because the node takes its setup from them.
        child->syncFromModel();
        // Moving the pointer does not move the atom, so the reference the node was given stays
        // valid, even when the vector grows later.
        atoms.push_back(std::move(atom));
        insert(child);
        return *child;
    }

    // A source atom feeding the proxy-out node: children n (source) and n + 1 (proxy).
    TestAtomNode& addOutputChain(engine::PortKind kind = engine::PortKind::audioMono)
    {
        TestAtomNode& source = addAtom({}, {kind});
        // The source has just been appended, so its index is the count minus 1, and the proxy
        // takes the next one. In an empty module they are 0 and 1.
        const std::int32_t first = node.childCount() - 1;
        auto* out = new AudioProxyOutPortComponentNode(nullptr, kind);
        insert(out);
        node.syncProxies(nullptr, nullptr, out);
        // The receiving child and port come first, then the sending ones.
        node.syncConnection(first + 1, 0, first, 0, false);
        // The source comes before the proxy, so a level reaches the output within the slice that
        // wrote it. The order names these two children and no others.
        finish({std::int16_t(first), std::int16_t(first + 1)});
        return source;
    }

    void finish(const std::vector<std::int16_t>& order)
    {
        // The order is synced before the closing call, so children, proxies and connections have
        // to be in place by the time this is used.
        node.syncExecutionOrder(order);
        node.finishSync();
    }

    LevelProcessor& processor(std::int32_t child, std::int32_t voice = 0)
    {
        // The casts are unchecked: the index has to name an atom made by addAtom(), not a proxy.
        auto& atom = static_cast<AbstractAtomNode&>(*node.entry(child).node);
        return static_cast<LevelProcessor&>(*atom.processor(voice));
    }
    void level(std::int32_t child, float value)
    {
        auto& atom = static_cast<AbstractAtomNode&>(*node.entry(child).node);
        // Sets every voice, so a polyphonic atom gives the same level from all its processors.
        for (std::int32_t v = 0; v < atom.processorCount(); ++v)
            processor(child, v).level = value;
    }
    void rightOnly(std::int32_t child, float value)
    {
        level(child, value);
        // The level goes to all voices but the flag to voice 0 alone.
        processor(child).rightOnly = true;
    }

    // Slices of 32 frames through the module's cached routine (none while it sleeps).
    void run(std::int32_t slices)
    {
        engine::BlockContext context;
        context.frames = format.blockSize;
        context.sampleRate = format.sampleRate;
        for (std::int32_t i = 0; i < slices; ++i) {
            // Asked for again before every slice, because a slice may put the module to sleep. A
            // sleeping module returns none; the slice then passes without a call and the run
            // counters stay still.
            const engine::ProcessFunction function = node.processFunction();
            if (!function.isNone())
                function(context);
        }
    }

    std::vector<std::unique_ptr<TestAtom>> atoms; // outlive the nodes' use of them
    // Declared after the atoms and so destroyed before them, while the models its children refer
    // to still exist.
    DeviceContentsNode node;
    std::int32_t voices;
};

} // namespace kvl::mirror::module_test
