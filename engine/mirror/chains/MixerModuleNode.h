#pragma once

#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/core/processors/routing/BoolAttributeProcessor.h"
#include "engine/core/processors/routing/BoolExpressionProcessor.h"
#include "engine/core/processors/routing/MixerModuleProcessor.h"
#include "engine/core/processors/routing/MuteProcessor.h"
#include "engine/mirror/ModuleNode.h"
#include "engine/mirror/messages/kavel_core/MixerModuleLine.h"
#include "engine/mirror/routing/SourceBusNodes.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

class SendModuleNode;

// What a mixer node is built from (model thread): the nodes of the channel's volume, pan and mute
// value atoms and of its VU meter (each stays its model object's node and is not deleted here;
// any may be null), and the channel's settings.
struct MixerSetup
{
    engine::ProcessingFormat format;
    ComponentNode* volume = nullptr; // linear gain, mono audio outport 0
    ComponentNode* pan = nullptr;    // -1 .. 1, mono audio outport 0
    ComponentNode* mute = nullptr;   // discrete boolean outport 0
    ComponentNode* meter = nullptr;  // a VU meter node (inport 0)
    bool solo = false;
    bool mutedBySoloInPlace = false;
    std::int32_t outputAlignmentDelay = 0; // frames
    // Whether the node deletes the parts above (and a track mixer its crossfade mode) with itself:
    // the model's mixer owns them as its children.
    bool ownsParts = false;
};

// The node of a mixer channel: volume and pan (engine::MixerModuleProcessor), the channel's mute
// with its solo logic, a VU meter after gain and pan, an output alignment delay, and the sends.
//
// The channel is muted by the expression "!b&(a|c)" over a the mute atom, b solo and c muted by
// another channel's solo: soloing lifts a mute. The track mixer can switch to "(!b|d)&(a|c)" with
// d the document's solo-as-cue, under which soloing no longer lifts it.
//
// Ports: inport 0 the channel's stereo audio; outport 0 after the output alignment delay, outport
// 1 after the mute (post-fader, not delayed). The child relation line::mixer_module::relation::sends
// holds the sends (SendModuleNode), in order; each taps the channel before (inport 0's signal) or
// after gain and pan.
//
// Messages (line::mixer_module): solo, muted by solo in place, and the output alignment delay with
// the delay line built for it; others are ignored.
//
// setActive is the owner's switch (the track each slice, or the device chain): while inactive the
// node keeps running only until its meter, its delay and its sends have drained.
//
// Built on the model thread while unreachable; the rest on the audio thread.
class MixerModuleNode : public ModuleNode, public MuteState, private core::line::mixer_module::Messages
{
public:
    MixerModuleNode(core::EngineObject* object, const MixerSetup& setup);
    ~MixerModuleNode() override;

    // --- Model thread, while unreachable (or through the owner's sync).
    // Wires the parts and attaches them; builds the mute logic. Called by the constructor of the
    // concrete node (after its own parts exist).
    void syncParts();
    // The plain mute logic "!b&(a|c)"; subclasses may replace it.
    virtual void buildMuteLogic();

    // --- Node operations.
    const engine::Outport* getOutport(std::int32_t port) override;
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;
    void prepare() override;
    void activate() override;
    void deactivate() override;
    void resetState() override;
    ChildList* childList(std::int32_t i) override
    {
        return i == core::line::mixer_module::relation::sends ? &sends_ : nullptr;
    }
    bool acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void clearChildren(std::int32_t relation) override;

    // The outport whose value is the channel's mute as its sends follow it: the mute atom's (the
    // device chain mixer answers with the OR of its own and its track's mute).
    virtual const engine::Outport* muteSource();
    bool isMuted() const noexcept override { return expression_ && expression_->result(); }

    // Called by the owner; nothing when unchanged.
    void setActive(bool active);
    bool active() const noexcept { return active_; }

    void process(const engine::BlockContext& context);

    engine::MixerModuleProcessor& mixer() noexcept { return mixer_; }
    engine::FixedDelayProcessor& outputDelay() noexcept { return delay_; }
    engine::BoolExpressionProcessor* muteExpression() const noexcept { return expression_.get(); }
    const engine::Outport* preFader() const noexcept { return preFader_; }
    std::size_t sendCount() const noexcept { return sends_.size(); }
    SendModuleNode* sendAt(std::size_t i) const noexcept;

protected:
    // Subclass hooks: after inport 0 changed; a boolean processor run after the meter.
    virtual void inputChanged() {}
    virtual engine::Processable* extraBool() { return nullptr; }
    // Makes the expression with `text` over `inputs` inputs, connects a, b, c and the mute
    // processor's input 1. Model thread.
    void makeExpression(const char* text, std::int32_t inputs);
    void wireSend(SendModuleNode& send);
    void refreshOwn();

    engine::ProcessingFormat format_;
    ComponentNode* volume_;
    ComponentNode* pan_;
    ComponentNode* muteAtom_;
    ComponentNode* meter_;
    engine::MixerModuleProcessor mixer_;
    engine::MuteProcessor mute_;
    engine::BoolAttributeProcessor solo_;
    engine::BoolAttributeProcessor mutedBySolo_;
    std::unique_ptr<engine::BoolExpressionProcessor> expression_;
    engine::FixedDelayProcessor delay_;
    ChildList sends_;
    const engine::Outport* preFader_ = nullptr;
    bool active_ = false;
    bool ownsParts_ = false;

private:
    void onSolo(bool value) override { solo_.setValue(value); }
    void onMutedBySoloInPlace(bool value) override { mutedBySolo_.setValue(value); }
    void onOutputAlignmentDelay(std::int32_t frames, engine::OwnedObject* line) override;
};

// The mixer of a track: adds the crossfade mode (mixer processor inport 3) and the document's
// solo-as-cue.
class TrackMixerModuleNode : public MixerModuleNode
{
public:
    // `crossfadeMode`: the node of the crossfade mode atom (discrete integer outport 0), or null.
    TrackMixerModuleNode(core::EngineObject* object, const MixerSetup& setup, ComponentNode* crossfadeMode);
    ~TrackMixerModuleNode() override;

    // The document's solo-as-cue (a discrete boolean outport), or null for the plain logic. The
    // four-input expression "(!b|d)&(a|c)" is built with the node (model thread); with d false it
    // is the plain logic, so binding only reconnects input d and allocates nothing (the document
    // may arrive on the audio thread). Unbinding feeds d a false of the node's own.
    void bindSoloAsCue(const engine::Outport* soloAsCue);
    void buildMuteLogic() override;
    void prepare() override;
    void process(const engine::BlockContext& context);
    engine::ProcessFunction getProcessFunction() override;

protected:
    engine::Processable* extraBool() override { return &noCue_; }

private:
    ComponentNode* crossfadeMode_;
    engine::BoolAttributeProcessor noCue_;
};

} // namespace kvl::mirror
