#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/core/processors/delay/NotePdcDelayProcessor.h"
#include "engine/core/processors/notes/NoteMuteProcessor.h"
#include "engine/core/processors/notes/NoteSwitchProcessor.h"
#include "engine/core/processors/routing/AudioSwitcherProcessor.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/mirror/ModuleNode.h"
#include "engine/mirror/messages/kavel_core/DeviceLine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kvl::mirror {

class DeviceMacroNode;
class EngineSharedMemoryHelperNode;
class GenericModuleNode;
class SelectableAudioSourceNode;
class SelectableNoteSourceNode;

// The node of a device in a chain: it wraps the device's contents node and adds what every device
// has: the on switch (its `enabled` atom) with a 10 ms cross-fade between the processed and the
// bypassed audio and a note switch, muting of the notes that reach the contents while the device is
// off, bypass delays of the contents' latency on both paths, suspension of the contents in slices
// in which neither switch needs it, a 32-bit activity word in the meter memory, the eight macros
// (run in the pre-list), the two routing sources that publish its outputs, and its output meter
// (a DeviceChainMeterNode), which the enclosing chain feeds and runs right after the device.
//
// Ports: input 0 audio, input 1 notes; output 0 the audio switch's output (with audio output),
// output 1 the note switch's output (with note output or a note delay above 0).
//
// Messages (line::device): the contents node (null clears it: the input then passes through the
// bypass path), the contents delay in frames with the bypass delays' line and queue (contentsDelayLine
// and contentsDelayQueue, made on the model thread), effective active. Other ids are ignored. A
// replaced contents node is not deleted here: its model object's removal sends it back to the model
// thread. The device owns its output sources' nodes, which live as long as the device, and the
// nodes of the macros in its list (child relation line::device::relation::macros, at most
// macroCount, in the list's order): a macro taken out of the list (childRemoved, relationCleared)
// is let go, not deleted (its model object's removal sends its node back to the model thread), one
// put in (childInserted) is taken at its index. A macro that would come after the eighth is not
// taken.
//
// Built and synchronised on the model thread while unreachable; the rest on the audio thread.
class DeviceNode : public ModuleNode, private core::line::device::Messages
{
public:
    static constexpr std::size_t macroCount = 8;
    // The enabled atom, the note mute and the eight macros.
    static constexpr std::size_t preListRoom = 2 + macroCount;

    DeviceNode(core::EngineObject* object, engine::ProcessingFormat format, bool hasAudioOutput,
               bool hasNoteOutput);
    ~DeviceNode() override;

    // --- Model thread, while unreachable.

    // The `enabled` atom's node, the helper holding the activity word's offset (null: none), the
    // contents node and the settings; then rewires. The nodes stay their model objects': each goes
    // back to the model thread when its object is removed, so the device deletes none of them.
    void syncFromParts(ComponentNode* enabled, EngineSharedMemoryHelperNode* activity,
                       ComponentNode* contents, std::int32_t contentsDelay, bool effectiveActive);
    // Takes the macros' nodes (at most macroCount; null entries are passed over); they are
    // attached to the device and run in its pre-list after the enabled atom and the note mute, in
    // their order. Before syncFromParts.
    void setMacros(std::span<DeviceMacroNode* const> macros);
    // Takes the meter of the device's output (may be null); the enclosing chain connects and runs
    // it. It is attached to the device, so its routine changes reach the chain. Before
    // syncFromParts; deleted with the device when the device owns its parts.
    void setOutputMeter(ComponentNode* meter) noexcept { outputMeter_ = meter; }
    // Takes the sources that publish the device's audio and note outputs (either may be null);
    // they forward to the device's outports 0 and 1 (null where the device has none). Before
    // syncFromParts.
    void setOutputSources(SelectableAudioSourceNode* audio, SelectableNoteSourceNode* notes) noexcept;
    // The audio line and the note queue of a contents delay of `frames` (none for 0 or less), for its
    // message. Model thread.
    static engine::OwnedObject* contentsDelayLine(std::int32_t frames);
    static engine::OwnedObject* contentsDelayQueue(std::int32_t frames);
    void setMeterMemory(const engine::MeterMemory* memory) noexcept { meter_ = memory; }
    void useServices(engine::EngineServices& services) override { meter_ = &services.meterMemory(); }
    // The device of a model object deletes with itself the nodes of its parts that it holds then
    // (contents, enabled atom, activity helper, output meter): removing a device takes its parts' nodes with
    // it. A contents node replaced by a contents message goes back with its own model object instead.
    void ownParts() noexcept { ownsParts_ = true; }

    // --- Node operations.
    const engine::Outport* getOutport(std::int32_t port) override;
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    void refreshProcessFunction(engine::Processable* child) override;
    // The device routine while the contents or the output meter has work, or the device's input
    // carries anything, or a bypass delay still flushes; none otherwise: an idle device's outputs
    // are silence, and the chain passes over it. The activity word says whether the contents or
    // the meter has work.
    engine::ProcessFunction getProcessFunction() override;
    void prepare() override;
    void activate() override;
    void deactivate() override;
    void resetState() override;
    // The macros' list: a macro node is taken at its index (the later ones move up one place, the
    // one pushed past the eighth is let go), let go of wherever it is (the later ones move down), or
    // all let go. Other relations are ignored.
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void clearChildren(std::int32_t relation) override;
    bool acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t) override;
    // The contents-state hook, after the contents node was set and after effective active
    // changed; nothing for a native device.
    virtual void notifyContents() {}
    // The input-activity hook: what setInputActive hands contents that are not a generic module.
    virtual void contentsInputActive(std::int32_t, bool) noexcept {}

    // Written by the enclosing chain: port 0 audio, port 1 notes present at the device's input. A
    // change reaches the contents too, so that a module asleep wakes for what comes in, and
    // re-caches the device's routine.
    void setInputActive(std::int32_t port, bool active) noexcept;

    // The device routine.
    void process(const engine::BlockContext& context);

    ComponentNode* contents() const noexcept { return contents_; }
    ComponentNode* outputMeter() const noexcept { return outputMeter_; }
    // The chain whose running outports the device's inputs and its meter's lead to; only compared,
    // never read through (that chain may be gone). Audio thread, once the device is in the tree.
    const void* wiredBy() const noexcept { return wiredBy_; }
    void setWiredBy(const void* chain) noexcept { wiredBy_ = chain; }
    // Whether `chain` may run the device in slice `slice`: true for the first chain that asks in a
    // slice, and for that chain again within it; false for any other. A device that two chains name
    // (one still naming it after it moved) runs in one of them a slice: those chains may run at
    // once on two threads, and each rewiring the device to its own running outports while the
    // other forwards its outports to the device's output could link the outports of both into a
    // loop, which every reader then follows forever. Any thread running a chain.
    bool claimForSlice(const void* chain, std::int64_t slice) noexcept;
    DeviceMacroNode* macro(std::size_t index) const noexcept
    {
        return index < macroCount ? macros_[index].get() : nullptr;
    }
    bool hasAudioOutput() const noexcept { return hasAudioOutput_; }
    bool hasNoteOutput() const noexcept { return hasNoteOutput_; }
    bool effectiveActive() const noexcept { return effectiveActive_; }
    std::int32_t contentsDelay() const noexcept { return audioDelay_.delay(); }
    engine::FadingAudioSwitcherProcessor& audioSwitch() noexcept { return audioSwitch_; }
    engine::NoteMuteProcessor& noteMute() noexcept { return noteMute_; }

private:
    void onContents(EngineObjectNode* contents) override;
    void onContentsDelay(std::int32_t frames, engine::OwnedObject* audioLine,
                         engine::OwnedObject* noteQueue) override;
    void onEffectiveActive(bool on) override;

    bool hasNoteOutputPort() const noexcept { return hasNoteOutput_ || noteDelay_.delay() > 0; }
    void rewire();
    void connectContentsAudio();
    void writeActivity(std::uint32_t value) noexcept;
    void attachContents(ComponentNode* contents);
    void refreshOwn();
    // A macro let go of: detached, no longer run.
    void letGoOfMacro(std::unique_ptr<DeviceMacroNode>& slot) noexcept;

    engine::ProcessingFormat format_;
    ComponentNode* contents_ = nullptr;
    GenericModuleNode* module_ = nullptr; // the contents when they are a generic module
    ComponentNode* enabled_ = nullptr;
    ComponentNode* outputMeter_ = nullptr;
    std::array<std::unique_ptr<DeviceMacroNode>, macroCount> macros_;
    std::unique_ptr<SelectableAudioSourceNode> audioSource_;
    std::unique_ptr<SelectableNoteSourceNode> noteSource_;
    EngineSharedMemoryHelperNode* activity_ = nullptr;
    engine::NoteMuteProcessor noteMute_;
    engine::NoteSwitchProcessor noteSwitch_;
    engine::FadingAudioSwitcherProcessor audioSwitch_;
    engine::FixedDelayProcessor audioDelay_;
    engine::NotePdcDelayProcessor noteDelay_;
    std::vector<engine::ProcessFunction> preList_; // room for preListRoom
    bool preListDirty_ = true;
    bool audioInputActive_ = false;
    bool noteInputActive_ = false;
    bool hasNoteOutput_;
    bool hasAudioOutput_;
    bool effectiveActive_ = true;
    bool ownsParts_ = false;
    const engine::Outport* audioInput_ = nullptr;
    const void* wiredBy_ = nullptr;
    // The chain and the slice of the last claim, in one word (see claimOf): a chain compares and
    // sets both at once.
    std::atomic<std::uint64_t> claim_{0};
    const engine::MeterMemory* meter_ = &engine::meterMemoryOf(nullptr);
};

// A native device: its contents is a generic module node.
class NativeDeviceNode final : public DeviceNode
{
public:
    using DeviceNode::DeviceNode;
};

} // namespace kvl::mirror
