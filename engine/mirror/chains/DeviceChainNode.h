#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/core/processors/delay/NotePdcDelayProcessor.h"
#include "engine/core/processors/notes/NoteMuteProcessor.h"
#include "engine/core/processors/routing/AudioSwitcherProcessor.h"
#include "engine/core/processors/routing/NoteMergeProcessor.h"
#include "engine/mirror/ModuleNode.h"
#include "engine/mirror/messages/kavel_core/DeviceChainLine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl::mirror {

class DeviceNode;
class EngineCommandQueue;
class ModelActionTarget;
class PreparedSwap;
class SelectableAudioSourceNode;

// What a chain node is built from (model thread). Each of the nodes may be null.
struct DeviceChainSetup
{
    engine::ProcessingFormat format;
    ComponentNode* inputMeter = nullptr;        // inport 0 the chain's input audio, 1 its notes
    ComponentNode* previewNotes = nullptr;      // note outport 0, merged into the chain's notes
    SelectableAudioSourceNode* preFx = nullptr; // the signal before the chain's effects
    bool observeInputEvents = false;
    std::int32_t positionOfFirstInstrument = -1;
    // Whether the chain deletes the three nodes above with itself (they are its model object's
    // children: the model's chain owns them, a test's may not).
    bool ownsParts = false;
    // A track's chain: the merge of its notes holds one event until the track hands over the
    // merge's room (prepareNoteRoom) ahead of the first notes that can reach the chain.
    bool noteRoomLater = false;
    // Where the velocity report (the event-played action) goes; none without both.
    EngineCommandQueue* queue = nullptr;
    ModelActionTarget* actionTarget = nullptr;
};

// The node of a device chain: it runs the chain's devices (child relation 0, DeviceNode) in series
// by moving the forwarding of three virtual outports (the running audio and note outports and the
// pre-FX outport) from one device's outputs to the next, so that no device port is reconnected per
// slice. Around the devices: a latency delay of the chain's audio and notes, the merge of the
// preview notes with the chain's notes, an input meter, an instrument switch that can replace the
// signal after the first instrument (or, at position -1, before the first device) by an
// alternative input, the pre-FX source, and a report of the loudest note-on velocity per slice.
//
// An idle chain (no device to run, nothing at its inputs, delays drained) has no routine and its
// audio output forwards to its audio input (or silence): it costs nothing. No forwarding move ever
// makes a cycle; a move that would is refused and the forwarding stays.
//
// Ports: inport 0 stereo audio, 1 notes, 2 the switch's select (discrete boolean), 3 the
// alternative audio; outport 0 the running audio outport, 1 the output note mute's output.
// Messages (line::device_chain): observe input events, position of first instrument; others are
// ignored. The devices are the child relation line::device_chain::relation::playbackDevices.
//
// Built on the model thread while unreachable; the rest on the audio thread.
class DeviceChainNode : public ModuleNode, private core::line::device_chain::Messages
{
public:
    explicit DeviceChainNode(core::EngineObject* object, const DeviceChainSetup& setup);
    ~DeviceChainNode() override;

    const engine::Outport* getOutport(std::int32_t port) override;
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;
    void refreshProcessFunction(engine::Processable* child) override;
    void prepare() override;
    void activate() override;
    void deactivate() override;
    void resetState() override;
    ChildList* childList(std::int32_t i) override
    {
        return i == core::line::device_chain::relation::playbackDevices ? &devices_ : nullptr;
    }
    bool acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    // The playback devices' relation only; any other is the fatal "Illegal state: Unknown child type".
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void clearChildren(std::int32_t relation) override;

    // Port 0 audio, port 1 notes: whether the enclosing node feeds anything there.
    void setInputActive(std::int32_t port, bool active);
    void setInputActivity(bool audio, bool notes);
    void initInputDelay(std::int32_t frames); // model thread, while unreachable
    // Makes the switcher that the select input drives (model thread, while unreachable), so that a
    // chain swapped into a track on the audio thread allocates nothing as its select is connected.
    void prepareSelect();
    // The latency delay of the chain's inputs, from a track's or a nested chain's message: the lines
    // made on the model thread are swapped in, the old ones go back in their place (either may be
    // null: the delay is kept within its current room).
    void setInputDelay(std::int32_t frames, std::unique_ptr<engine::DelayLine>* line,
                       std::unique_ptr<engine::NoteDelayQueue>* queue) noexcept;
    // The note merge's full room, to swap in ahead of the first notes; null once it is on its way
    // (or for a chain built with it). Model thread.
    std::unique_ptr<PreparedSwap> prepareNoteRoom();

    void process(const engine::BlockContext& context);

    std::size_t deviceCount() const noexcept { return devices_.size(); }
    DeviceNode* deviceAt(std::size_t i) const noexcept;
    const engine::Outport* preFxOutport() noexcept { return &preFx_; }
    ComponentNode* inputMeter() const noexcept { return inputMeter_; }
    ComponentNode* previewNotes() const noexcept { return previewNotes_; }
    engine::NoteMergeProcessor& noteMerge() noexcept { return merge_; }
    bool isIdle() const noexcept { return processFunction().isNone(); }
    std::int32_t positionOfFirstInstrument() const noexcept { return firstInstrument_; }
    // The latency delays of the chain's audio and note inputs.
    const engine::FixedDelayProcessor& audioInputDelay() const noexcept { return audioDelay_; }
    const engine::NotePdcDelayProcessor& noteInputDelay() const noexcept { return noteDelay_; }

    // The nodes of the devices the chain's model object owns (its "devices", whether they play or
    // not): the chain deletes them with itself. Which devices play is the child list's business,
    // and a device may play in a chain that does not own it. Model thread only; the audio thread
    // never reads them.
    void ownDevice(EngineObjectNode* device);
    // The device left the chain's "devices" (taken out, moved or deleted): its node is no longer
    // the chain's to delete.
    void disownDevice(EngineObjectNode* device) noexcept;
    bool ownsDevice(const EngineObjectNode* device) const noexcept;
    // At the engine's end, before the nodes that no list owns are deleted in an order that need not
    // put a chain before the devices it plays: the chain lets go of them without reading them, so
    // that its deletion reads none that went before it. Model thread, with the device stopped.
    void forgetPlayedDevices() noexcept { devices_.clear(); }

private:
    void onObserveInputEvents(bool value) override { observeInputEvents_ = value; }
    void onPositionOfFirstInstrument(std::int64_t value) override;
    const engine::Outport* audioInputOrSilence() const noexcept;
    bool idle() const noexcept;
    void rewire();
    // Leads the device's inputs and its meter's to this chain's running outports.
    void wireDevice(DeviceNode& device);
    void refreshOwn();
    void runSwitch(const engine::BlockContext& context, bool& audioActive);
    // Runs one effective-active device and moves the running outports to its outputs; whether it
    // had a routine.
    bool runDevice(DeviceNode& device, std::int32_t index, const engine::BlockContext& context,
                   bool& audioActive, bool& notesPresent);
    void reportVelocity();

    engine::ProcessingFormat format_;
    const engine::Outport* audioInput_ = nullptr;
    const engine::Outport* alternativeInput_ = nullptr;
    const engine::Outport* noteInput_ = nullptr;
    const engine::Outport* select_ = nullptr;
    ChildList devices_; // the devices that play, in order; not owned
    std::vector<EngineObjectNode*> ownedDevices_;
    engine::NoteMergeProcessor merge_;
    engine::NoteMuteProcessor noteMute_;
    std::unique_ptr<engine::AudioSwitcherProcessor> switch_;
    engine::FixedDelayProcessor audioDelay_;
    engine::NotePdcDelayProcessor noteDelay_;
    engine::VirtualAudioOutport runningAudio_;
    engine::VirtualAudioOutport preFx_;
    engine::VirtualEventOutport runningNotes_;
    ComponentNode* inputMeter_;
    ComponentNode* previewNotes_;
    SelectableAudioSourceNode* preFxSource_;
    EngineCommandQueue* queue_;
    ModelActionTarget* actionTarget_;
    std::int32_t firstInstrument_;
    bool observeInputEvents_;
    bool ownsParts_;
    bool audioInputActive_ = false;
    bool noteInputActive_ = false;
    bool noteRoomPrepared_; // model thread
};

} // namespace kvl::mirror
