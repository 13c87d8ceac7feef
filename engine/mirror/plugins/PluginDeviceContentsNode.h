#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/expression/MidiNoteState.h"
#include "engine/mirror/ModuleNode.h"
#include "engine/mirror/messages/kavel_core/PluginDeviceContentsLine.h"
#include "engine/mirror/plugins/NoteToMidiConverter.h"
#include "engine/mirror/plugins/PluginOutputAudio.h"
#include "pluginhost/lib/PluginAudioContext.h"
#include "pluginhost/lib/PluginHostProxy.h"

#include "base/core/SmartPtr.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvl::mirror {

class EngineCommandQueue;
class ModelActionTarget;
class EngineDeviceMidiNoteDestinationNode;
class PluginDeviceContentsNode;
class PluginMultioutDeviceChainContainerNode;

// What the contents node needs of its parameter nodes (the parameters relation): they learn their contents
// and index when inserted, and say whether the application observes them (display texts wanted).
class PluginParameterNode
{
public:
    virtual void joinContents(PluginDeviceContentsNode* contents, std::int32_t index) noexcept = 0;
    virtual bool isObserved() const noexcept = 0;

protected:
    ~PluginParameterNode() = default;
};

// What runs a plug-in's instance once per slice: it copies the slice's audio, notes, parameter
// changes and transport state into the instance's audio context, runs the plug-in, and turns its
// audio and MIDI output back into the node's outports (then through the output effect chain). A
// plug-in's output chains, when it has any, take its output channels in place of channels 0 and 1.
//
// Ports: inport 0 the device's audio, 1 its notes; outport 0 audio, 1 notes (those of the output
// effect chain when there is one).
//
// Messages (line::plugin_device_contents): an instance {proxy, context, sends MIDI}, the host of a
// proxy died, the time alignment delay (frames), the MIDI note destination's node, the two MPE
// flags, the auto-suspend mode (0 off, 1 on, 2 from plug-in). Actions to the model object: once,
// a slice ran on a thread without a worker pipe to the instance's host
// (PluginAudioContext::noWorkerPipe); once per instance, the plug-in's output held a NaN or an
// infinity (the slice is silenced).
//
// Sleeping: without an instance, and after two seconds of output silence without input or
// parameter activity (unless the mode says otherwise), the node disables itself and its parent
// stops calling it. An instance, mode 0, active input or a parameter node that gets work wakes it.
//
// Threads: built and synchronised on the model thread while unreachable; messages, the slice and
// the child operations on the audio thread. The slice allocates nothing; references the audio
// thread lets go of are moved into the next message's arguments and released with them on the model
// thread.
class PluginDeviceContentsNode final : public ModuleNode, private core::line::plugin_device_contents::Messages
{
public:
    static constexpr std::int32_t outputFrames = 1024;
    static constexpr std::int32_t noteCapacity = 64;
    static constexpr std::int32_t timeRingSize = 512;
    static constexpr std::int32_t parameterRoom = 256;
    // The smallest output peak that counts as sound, and the largest the plug-in may send on.
    static constexpr float silencePeak = plugin_output::silencePeak;
    static constexpr float clampPeak = plugin_output::clampPeak;
    // Auto-suspend modes.
    static constexpr std::int32_t suspendOff = 0;
    static constexpr std::int32_t suspendOn = 1;
    static constexpr std::int32_t suspendFromPlugin = 2;

    struct Settings
    {
        std::int32_t autoSuspend = suspendFromPlugin;
        std::int32_t deviceType = 0;
        std::int32_t alignmentDelay = 0; // frames
        bool supportsMpe = false;
        bool forceMpe = false;
    };

    // `queue` (may be null) says whether the engine renders offline and takes the node's action
    // for `actionTarget` (the model object; none posted without it); it outlives the node.
    PluginDeviceContentsNode(core::EngineObject* object, engine::ProcessingFormat format,
                             const Settings& settings, EngineCommandQueue* queue,
                             ModelActionTarget* actionTarget = nullptr);
    ~PluginDeviceContentsNode() override;

    // --- Model thread, while unreachable.

    // The nodes of the sidechain routing, the output effect chain slot and the MIDI note destination
    // (each may be null), owned from now on; a different one held before is deleted. Then wires the
    // output effect chain behind the node's outports.
    void syncParts(ComponentNode* sidechain, ComponentNode* outputEffects,
                   EngineDeviceMidiNoteDestinationNode* noteDestination);
    // The node of the output chains' container (may be null), owned from now on; a different one
    // held before is deleted. While it holds a chain, the chains take the plug-in's output.
    void syncOutputChains(PluginMultioutDeviceChainContainerNode* outputChains);
    // The instance, where the contents had one before the node was made.
    void syncInstance(base::core::SmartPtr<pluginhost::PluginHostProxy> proxy,
                      base::core::SmartPtr<pluginhost::PluginAudioContext> context, bool sendsMidi);

    // --- Node operations.
    const engine::Outport* getOutport(std::int32_t port) override;
    std::int32_t outportCount() override { return 2; }
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    void refreshProcessFunction(engine::Processable* child) override;
    engine::ProcessFunction getProcessFunction() override;
    void prepare() override;
    void deactivate() override;
    // The plug-in's own reset: a started plug-in stops processing (a VST 2 effect is switched off)
    // and starts again (switched on) at its next slice, through the same calls as a deactivation
    // and a wake. Then the chains and effects after its outputs.
    void resetState() override;
    // Model thread: the parameter count the posted child commands will reach, and storage for it
    // sent ahead of them when it outgrows the room the node has, so that the audio thread never
    // grows its lists and every parameter node runs.
    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planRelationCleared(std::int32_t relation) override;
    void prepareRoom(EngineCommandBatch& batch) override;
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void clearChildren(std::int32_t relation) override;

    // Written by the device each slice: port 0 audio, port 1 notes present at its input. An active
    // input wakes a sleeping node.
    void setInputActive(std::int32_t port, bool active) noexcept;
    // The device's effective-active state: processing starts at the next slice when set.
    void setActivityRequest(bool active) noexcept { activityRequest_ = active; }

    // The slice.
    void process(const engine::BlockContext& context);

    // Takes the node out of the graph (no routine) or back in.
    void suspend() noexcept;
    void resume() noexcept;

    pluginhost::PluginAudioContext* audioContext() const noexcept { return audioContext_.get(); }
    bool isSuspended() const noexcept { return isDisabled(); }
    bool processingStarted() const noexcept { return processingStarted_; }
    bool disconnected() const noexcept { return disconnected_; }
    std::int64_t silentFrames() const noexcept { return silenceCounter_; }
    std::int32_t parameterCount() const noexcept { return std::int32_t(parameters_.size()); }
    ComponentNode* parameter(std::int32_t index) const noexcept
    {
        return index >= 0 && index < parameterCount() ? parameters_[std::size_t(index)] : nullptr;
    }
    // Writes a parameter node's observed flag into the context's flag byte of its index.
    void writeParameterFlag(std::int32_t index, bool observed) noexcept;

private:
    class ParameterRoom;

    // One slice's transport state, kept until it is due for the plug-in.
    struct TimeEntry
    {
        std::int32_t time = 0; // 24.8 fixed point, frames × 256 relative to the current slice
        std::array<std::uint8_t, pluginhost::PluginAudioContext::timeInformationSize> record{};
    };

    // Messages.
    void onInstance(engine::OwnedObject* handover) override;
    void onHostDeath(engine::OwnedObject* death) override;
    void onAlignmentDelay(std::int32_t frames) override;
    void onNoteDestination(EngineObjectNode* destination) override;
    void onMpeSupport(bool on) override;
    void onMpeForced(bool on) override;
    void onSuspendMode(std::int32_t mode) override;

    void runSlice(const engine::BlockContext& context);
    // A silent output and no notes for this slice.
    void silenceSlice() noexcept;
    void silenceAndSuspend() noexcept;
    void dropInstance() noexcept;
    // A started plug-in stops processing; it starts again at the next slice it runs while active.
    void stopPlugin();
    // Tells the model, once, that a slice ran on a thread without a worker pipe.
    void reportNoWorkerPipe() noexcept;
    void reportNotFiniteOutput() noexcept;
    void fillInputs(const engine::BlockContext& context) noexcept;
    void writeTime(const engine::BlockContext& context) noexcept;
    void writeOutput(const engine::BlockContext& context) noexcept;
    void writeNotes(const engine::BlockContext& context) noexcept;
    void autoSuspend(const engine::BlockContext& context) noexcept;
    void refreshParameterFlags() noexcept;
    void attachNoteDestination(EngineDeviceMidiNoteDestinationNode* destination) noexcept;
    void wireOutputEffects();

    engine::ProcessingFormat format_;
    bool processingStarted_ = false;
    bool sendsMidi_ = false;
    engine::AudioOutport audioOutput_{outputFrames, 2};
    engine::EventOutport noteOutput_{engine::PortKind::note, noteCapacity};
    NoteToMidiConverter converter_;
    ComponentNode* sidechain_ = nullptr;
    ComponentNode* outputEffects_ = nullptr;
    PluginMultioutDeviceChainContainerNode* outputChains_ = nullptr;
    engine::MidiNoteState midiToNotes_;
    base::core::SmartPtr<pluginhost::PluginHostProxy> proxy_;
    base::core::SmartPtr<pluginhost::PluginAudioContext> audioContext_;
    // A context dropped on the audio thread (the host's pipe broke) waits here until the next
    // instance message carries it back to the model thread.
    base::core::SmartPtr<pluginhost::PluginAudioContext> retiredContext_;
    EngineDeviceMidiNoteDestinationNode* noteDestination_ = nullptr;
    std::array<TimeEntry, timeRingSize> timeRing_{};
    std::int32_t timeRead_ = 0;
    std::int32_t timeWrite_ = 0;
    std::int32_t alignmentDelay_ = 0;
    engine::AudioInport audioInput_;
    std::int32_t deviceType_ = 0;
    std::vector<ComponentNode*> parameters_; // owned while listed
    std::vector<engine::ProcessFunction> parameterList_;
    bool rebuildParameterList_ = true;
    // Model thread: the planned parameter count, its peak since the last prepared room, and the
    // room the live lists have once every prepared room is swapped in.
    std::size_t plannedParameters_ = 0;
    std::size_t plannedParameterPeak_ = 0;
    std::size_t parameterRoom_ = parameterRoom;
    bool disconnected_ = false;
    bool activityRequest_ = true;
    bool noteInputActive_ = false;
    bool audioInputActive_ = false;
    std::int32_t autoSuspendMode_ = suspendFromPlugin;
    std::int64_t silenceCounter_ = 0;
    bool supportsMpe_ = false;
    bool forceMpe_ = false;
    bool noteSourceConnected_ = false;
    EngineCommandQueue* queue_ = nullptr;
    ModelActionTarget* actionTarget_ = nullptr;
    // The model heard of a slice without a worker pipe (the no_worker_pipe action).
    bool noWorkerPipeReported_ = false;
    // The model heard of non-finite output from the current instance (the not_finite_output action).
    bool notFiniteReported_ = false;
    // Per-channel arrays handed to the interleave kernels.
    std::array<float*, 2> inputChannels_{};
};

} // namespace kvl::mirror
