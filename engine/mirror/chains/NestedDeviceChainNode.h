#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_core/NestedDeviceChainLine.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

class DeviceChainNode;
class MixerModuleNode;

// What a nested chain node is built from (model thread): the nodes of its device chain and of its
// mixer (the mixer may be null), which the nested chain node owns from then on, and the chain's
// settings.
struct NestedDeviceChainParts
{
    DeviceChainNode* chain = nullptr;
    MixerModuleNode* mixer = nullptr;
    bool isForDrums = false;
    std::int32_t playNote = 60;
    std::int32_t compensationLatency = 0; // frames
};

// The node of a chain inside a device (a layer of a container, a drum pad, a slot's chain): a
// device chain followed by its own mixer channel, with an on/off state. The enclosing container
// tells it whether its inputs carry anything (setInputActivity); while neither the chain nor the
// mixer has work, or while the nested chain is off, it has no routine and its outputs forward to
// its inputs. A drum pad's chain (is for drums) reads its notes from its own drum note outport,
// which the drum pads node fills.
//
// Ports: inport 0 stereo audio, 1 notes; outport 0 the audio after the mixer (or the chain), 1 the
// chain's notes. Messages (line::nested_device_chain): is for drums, play note, active, and the
// compensation latency with the chain's input delay lines built for it; others are ignored.
//
// The nested chain owns its chain and mixer nodes: when the nested chain's object goes, its chain and
// mixer go with it and their nodes come back inside this one. A chain or mixer replaced in the model
// comes as the replace-part message (its Part and the new node): the new node is swapped in and the
// old one let go, to come back with its own object.
//
// Built and synced on the model thread while unreachable; the rest on the audio thread.
class NestedDeviceChainNode : public ComponentNode, private core::line::nested_device_chain::Messages
{
public:
    // Room of the drum note outport, in events: a slice's notes past it are dropped and counted.
    static constexpr std::int32_t drumNoteRoom = 1024;
    // The part that the replace-part message names.
    enum class Part : std::int32_t {
        chain = 0,
        mixer = 1,
    };

    NestedDeviceChainNode(core::EngineObject* object, bool active);
    ~NestedDeviceChainNode() override;

    // Model thread, while unreachable: takes the parts (a held part that differs is deleted) and
    // rewires (the chain's input delay is built here).
    void sync(const NestedDeviceChainParts& parts);
    const engine::Outport* getOutport(std::int32_t port) override;
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;
    void refreshProcessFunction(engine::Processable* child) override;
    void prepare() override;
    void activate() override;
    void deactivate() override;
    void resetState() override;
    std::int32_t inportCount() override { return 2; }
    std::int32_t outportCount() override { return 2; }
    engine::PortKind inportKind(std::int32_t port) override;
    engine::PortKind outportKind(std::int32_t port) override { return inportKind(port); }

    // What the enclosing container sees at its inputs this slice. Only while the nested chain is
    // on and the pair differs from the last one passed on: the chain is told, and the routine is
    // re-cached.
    void setInputActivity(bool audio, bool notes);
    // Holds `node` as the chain or the mixer in place of the part held, which is let go, not
    // deleted; a node of another class leaves the part empty. Audio thread.
    void replacePart(Part part, EngineObjectNode* node) noexcept;

    void process(const engine::BlockContext& context);
    // The audio the last run produced (valid after process, for the rest of the slice).
    const engine::AudioBuffer* output() const noexcept { return output_; }

    bool isOn() const noexcept { return active_; }
    bool isForDrums() const noexcept { return isForDrums_; }
    std::int32_t playNote() const noexcept { return playNote_; }
    // Made at sync; the chain reads it only while it is for drums. Null before sync.
    engine::EventOutport* drumNotes() noexcept { return drumNotes_.get(); }
    DeviceChainNode* chain() const noexcept { return chain_; }
    MixerModuleNode* mixer() const noexcept { return mixer_; }

private:
    void onIsForDrums(bool value) override;
    void onPlayNote(std::int64_t value) override { playNote_ = static_cast<std::int32_t>(value); }
    void onActive(bool value) override;
    void onCompensationLatencyInSamples(std::int32_t frames, engine::OwnedObject* line,
                                        engine::OwnedObject* queue) override;
    void onReplacePart(std::int32_t part, EngineObjectNode* node) override
    {
        replacePart(static_cast<Part>(part), node);
    }
    void rewire();
    void refreshOwn();

    DeviceChainNode* chain_ = nullptr;
    MixerModuleNode* mixer_ = nullptr;
    std::unique_ptr<engine::EventOutport> drumNotes_;
    engine::VirtualAudioOutport audioOutput_;
    engine::VirtualEventOutport noteOutput_;
    const engine::Outport* audioInput_ = nullptr;
    const engine::Outport* noteInput_ = nullptr;
    const engine::AudioBuffer* output_ = nullptr;
    bool processing_ = false;
    bool refreshPending_ = false;
    bool isForDrums_ = false;
    bool lastAudioActivity_ = false;
    bool lastNoteActivity_ = false;
    std::int32_t playNote_ = 60;
    bool active_;
};

} // namespace kvl::mirror
