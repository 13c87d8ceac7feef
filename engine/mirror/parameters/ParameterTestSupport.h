#pragma once
// The value atom nodes' test bench: an atom frame, modulation mappings with constant or per-voice
// sources, a meter block, a recorder and a model action target. Tests only.

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/runtime/MeterMemory.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/ModelActionTarget.h"
#include "engine/mirror/atoms/AtomModel.h"
#include "engine/mirror/atoms/ProcessorSet.h"
#include "engine/mirror/parameters/DecimalValueAtomNode.h"

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kvl::mirror::parameter_tests {

constexpr std::int32_t block = 64;

// A value atom as the atom frame sees it; a decimal one builds a DecimalValueProcessor per voice.
class FakeValueAtom : public AtomModel
{
public:
    std::int32_t voiceCount() const override { return polyphonic ? voices : 1; }
    bool isPolyphonic() const override { return polyphonic; }
    bool wantsProcessors() const override { return decimal; }
    std::unique_ptr<engine::ProcessorCreationRecord> makeCreationRecord() override
    {
        auto record = std::make_unique<engine::ProcessorCreationRecord>();
        engine::makeCreationRecord(*record,
                                   &engine::ProcessorCreatorSingleton<DecimalValueProcessor>::instance(), {},
                                   {engine::PortKind::audioMono}, 0, {44100, block});
        return record;
    }
    std::unique_ptr<ProcessorSet> createProcessors() override
    {
        return ProcessorSet::make(makeCreationRecord(), voiceCount());
    }

    bool decimal = true;
    bool polyphonic = false;
    std::int32_t voices = 4;
};

// A mapping whose source is a constant (or, per voice, the constant voice + 1 times voiceStep).
class FakeMapping final : public EngineObjectNode, public ModulationMapping
{
public:
    explicit FakeMapping(float amount, float source = 0, bool polyphonic = false)
        : EngineObjectNode(nullptr), amount_(amount), polyphonic_(polyphonic), source_(block, 1),
          voice_(block, 1)
    {
        setSource(source);
    }
    float amount() const noexcept override { return amount_; }
    bool isPolyphonic() const noexcept override { return polyphonic_; }
    const engine::AudioBuffer* modulationBuffer(const engine::BlockContext&) noexcept override
    {
        return source_.buffer();
    }
    const engine::AudioBuffer* voiceBuffer(std::int32_t voice) noexcept override
    {
        engine::AudioBuffer* buffer = voice_.buffer();
        for (std::uint32_t i = 0; i < engine::AudioBuffer::constantFloats; ++i)
            buffer->data()[i] = voiceStep * float(voice + 1);
        buffer->stride = 0;
        return buffer;
    }
    void setSource(float value)
    {
        engine::AudioBuffer* buffer = source_.buffer();
        for (std::uint32_t i = 0; i < engine::AudioBuffer::constantFloats; ++i)
            buffer->data()[i] = value;
        buffer->stride = 0;
    }

    float voiceStep = 0.1f;

private:
    float amount_;
    bool polyphonic_;
    engine::AudioOutport source_;
    engine::AudioOutport voice_;
};

struct Recorder final : AutomationRecorder
{
    void recordAutomationPoint(const AutomationRecordingPoint& point) noexcept override
    {
        points.push_back(point);
    }
    std::vector<AutomationRecordingPoint> points;
};

// The model object that receives the nodes' actions: codes and first arguments, in order.
struct ActionLog final : ModelActionTarget
{
    struct Entry
    {
        std::int32_t code;
        engine::Arguments::Tag tag;
        double number; // a bool, int32 or double as a double
    };
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override
    {
        Entry entry{code, engine::Arguments::Tag{}, 0};
        if (arguments && arguments->count() > 0) {
            entry.tag = arguments->tag(0);
            switch (entry.tag) {
            case engine::Arguments::Tag::boolean:
                entry.number = arguments->boolAt(0);
                break;
            case engine::Arguments::Tag::int32:
                entry.number = arguments->int32At(0);
                break;
            case engine::Arguments::Tag::float64:
                entry.number = arguments->doubleAt(0);
                break;
            default:
                break;
            }
        }
        entries.push_back(entry);
    }
    bool liesWithin(const ModelActionTarget*) const override { return false; }
    std::vector<Entry> entries;
};

// A meter block of this test's own, mapped as the engine maps the application's.
struct Meters
{
    static constexpr std::uint64_t size = 4096;

    Meters()
        : name(("tenvol-meter-mem-test-parameters-" + std::to_string(getpid()) + "-" +
                std::to_string(++count()))
                   .c_str()),
          created(new base::core::SharedMemory(size))
    {
        created->create(name, size);
        meters.open(name, size);
    }
    template <class T> T at(std::int64_t offset) const
    {
        T value;
        std::memcpy(&value, static_cast<const std::byte*>(created->getView()) + offset, sizeof value);
        return value;
    }
    template <class T> void put(std::int64_t offset, T value) const
    {
        std::memcpy(static_cast<std::byte*>(created->getView()) + offset, &value, sizeof value);
    }

    // Blocks alive at once get names of their own.
    static int& count()
    {
        static int made = 0;
        return made;
    }

    base::core::String name;
    base::core::SmartPtr<base::core::SharedMemory> created;
    engine::MeterMemory meters;
};

inline engine::BlockContext contextOf(std::int32_t frames = block)
{
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = 44100;
    return context;
}

// One node's world: atom, queue, actions, recorder and meters, and a setup pointing at them.
struct Bench
{
    ValueAtomSetup setup(std::int32_t offset = 0, bool shouldBeUpdated = false)
    {
        ValueAtomSetup s;
        s.atom = &atom;
        s.queue = &queue;
        s.actionTarget = &actions;
        s.recordingTarget = &recorder;
        s.format = {44100, block};
        s.sharedMemory = std::make_unique<EngineSharedMemoryHelperNode>(nullptr, offset, shouldBeUpdated);
        return s;
    }
    // Takes the node as the model builds it for an atom with a few modulation mappings: room for
    // eight (a node is built without room, which the model gives by the atom's mappings).
    template <class Node> Node& adopt(std::unique_ptr<Node> node)
    {
        node->reserveMappings(8);
        node->setMeterMemory(&meters.meters);
        node->syncFromModel();
        Node& n = *node;
        node_ = std::move(node);
        n.attach(nullptr);
        return n;
    }
    // One slice of the node's current routine; false when it has none (idle).
    bool run(std::int32_t frames = block)
    {
        const engine::ProcessFunction function = node_->processFunction();
        if (function.isNone())
            return false;
        function(contextOf(frames));
        return true;
    }
    // The model thread's next update cycle.
    std::vector<ActionLog::Entry> takeActions()
    {
        queue.runModelActions();
        auto taken = std::move(actions.entries);
        actions.entries.clear();
        return taken;
    }

    FakeValueAtom atom;
    EngineCommandQueue queue;
    ActionLog actions;
    Recorder recorder;
    Meters meters;
    std::unique_ptr<ValueAtomNode> node_;
};

// A message command's arguments, applied as the command queue applies them (the node never keeps
// them).
inline void send(ValueAtomNode& node, std::int32_t message, engine::Arguments* arguments = nullptr)
{
    node.applyAttribute(message, arguments);
    delete arguments;
}

} // namespace kvl::mirror::parameter_tests
