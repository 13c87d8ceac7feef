#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/core/processors/delay/NotePdcDelayProcessor.h"
#include "engine/core/processors/notes/NoteMuteProcessor.h"
#include "engine/core/processors/notes/NoteSwitchProcessor.h"
#include "engine/core/processors/routing/AudioSwitcherProcessor.h"
#include "engine/core/runtime/MeterMemory.h"
#include "engine/mirror/ModuleNode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl::core {

class EngineSharedMemoryHelperNode;
class GenericModuleNode;

// The node of a device in a chain: it wraps the device's contents node and adds what every device
// has: the on switch (its `enabled` atom) with a 10 ms cross-fade between the processed and the
// bypassed audio and a note switch, muting of the notes that reach the contents while the device is
// off, bypass delays of the contents' latency on both paths, suspension of the contents in slices
// in which neither switch needs it, and a 32-bit activity word in the meter memory.
//
// Ports: input 0 audio, input 1 notes; output 0 the audio switch's output (with audio output),
// output 1 the note switch's output (with note output or a note delay above 0).
//
// Messages (messages::device): 0 the contents node (a node reference; null clears it: the input
// then passes through the bypass path), 1 the contents delay {int32 frames, Handover<DelayLine>,
// Handover<NoteDelayQueue>} (contentsDelayArguments, built on the model thread), 2 effective
// active (bool). Other ids are ignored. A replaced contents node is not deleted here: its model
// object's removal sends it back to the model thread.
//
// Built and synchronised on the model thread while unreachable; the rest on the audio thread.
class DeviceNode : public ModuleNode
{
public:
    static constexpr std::size_t preListRoom = 9;

    DeviceNode(EngineObject* object, engine::ProcessingFormat format, bool hasAudioOutput,
               bool hasNoteOutput);

    // --- Model thread, while unreachable.

    // The `enabled` atom's node, the helper holding the activity word's offset (null: none), the
    // contents node and the settings; then rewires. The nodes stay their model objects': each goes
    // back to the model thread when its object is removed, so the device deletes none of them.
    void syncFromParts(ComponentNode* enabled, EngineSharedMemoryHelperNode* activity,
                       ComponentNode* contents, std::int32_t contentsDelay, bool effectiveActive);
    // The arguments of a contents-delay message: the frames and the lines for both bypass delays.
    static engine::Arguments* contentsDelayArguments(std::int32_t frames);
    void setMeterMemory(const engine::MeterMemory* memory) noexcept { meter_ = memory; }

    // --- Node operations.
    engine::Outport* getOutport(std::int32_t port) override;
    void connectInport(std::int32_t port, engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    void refreshProcessFunction(engine::Processable* child) override;
    engine::ProcessFunction getProcessFunction() override;
    void prepare() override;
    void activate() override;
    void deactivate() override;
    void resetState() override;
    void insertChild(std::int32_t, EngineObjectNode*, std::int64_t) override {}
    void removeChild(std::int32_t, EngineObjectNode*, std::int64_t) override {}
    void clearChildren(std::int32_t) override {}
    bool acceptsChild(std::int32_t, EngineObjectNode*, std::int64_t) override { return false; }
    // The contents-state hook; nothing for a native device.
    virtual void notifyContents() {}

    // Written by the enclosing chain: port 0 audio, port 1 notes present at the device's input.
    void setInputActive(std::int32_t port, bool active) noexcept;

    // The device routine.
    void process(const engine::BlockContext& context);

    ComponentNode* contents() const noexcept { return contents_; }
    bool hasAudioOutput() const noexcept { return hasAudioOutput_; }
    bool hasNoteOutput() const noexcept { return hasNoteOutput_; }
    bool effectiveActive() const noexcept { return effectiveActive_; }
    std::int32_t contentsDelay() const noexcept { return audioDelay_.delay(); }
    engine::FadingAudioSwitcherProcessor& audioSwitch() noexcept { return audioSwitch_; }
    engine::NoteMuteProcessor& noteMute() noexcept { return noteMute_; }

private:
    bool hasNoteOutputPort() const noexcept { return hasNoteOutput_ || noteDelay_.delay() > 0; }
    void rewire();
    void connectContentsAudio();
    void writeActivity(std::uint32_t value) noexcept;
    void attachContents(ComponentNode* contents);
    void refreshOwn();

    engine::ProcessingFormat format_;
    ComponentNode* contents_ = nullptr;
    ComponentNode* enabled_ = nullptr;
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
    engine::Outport* audioInput_ = nullptr;
    const engine::MeterMemory* meter_ = &engine::meterMemory();
};

// A native device: its contents is a generic module node.
class NativeDeviceNode final : public DeviceNode
{
public:
    using DeviceNode::DeviceNode;
};

} // namespace kvl::core
