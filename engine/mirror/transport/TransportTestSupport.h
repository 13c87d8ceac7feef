#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/runtime/devices/MidiRealtimeRequests.h"
#include "engine/core/sequencing/SequencedTimeline.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/parameters/ParameterTestSupport.h"
#include "engine/mirror/transport/GrooveNode.h"
#include "engine/mirror/transport/TransportNode.h"

#include <memory>
#include <vector>

namespace kvl::mirror::testsupport {

using parameter_tests::ActionLog;
using parameter_tests::Meters;

// A loop region the test sets by hand.
struct FixedLoop final : engine::LoopSource
{
    FixedLoop(double start, double duration, bool enabled)
        : start(start), duration(duration), enabled(enabled)
    {
    }
    double loopStart() const override { return start; }
    double loopLength() const override { return duration; }
    bool loopEnabled() const override { return enabled; }
    double start;
    double duration;
    bool enabled;
};

// A tempo atom stand-in: a constant mono signal of beats per minute.
class ConstantTempoNode final : public ComponentNode
{
public:
    explicit ConstantTempoNode(float beatsPerMinute) : ComponentNode(nullptr), output_(1024, 1)
    {
        output_.buffer()->data()[0] = beatsPerMinute;
        output_.buffer()->makeConstant();
    }
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }

private:
    engine::AudioOutport output_;
};

// A transport node with its queue, model-action log and MIDI requests, run slice by slice as the
// document root runs it.
struct TransportRig
{
    explicit TransportRig(double rate = 48000, const TransportSettings& settings = {}, double tempo = 120)
        : rate(rate), groove(new GrooveNode(nullptr)), node(nullptr, groove, tempo, settings, rate)
    {
        node.connectEngine(nullptr, &queue, &midi);
        node.setActionTarget(&actions);
    }

    // One slice; the returned context (and its tables) is valid until the next slice.
    const engine::BlockContext& slice(std::int32_t frames = 1024, std::int32_t delay = 0)
    {
        engine::BlockContext engineContext;
        engineContext.frames = frames;
        engineContext.sampleRate = rate;
        engineContext.rateReciprocal = 1.0 / rate;
        groove->processBlock(engineContext);
        node.advancePosition(engineContext);
        node.fillBlockTiming(context, engineContext, delay);
        node.finishBlock(context);
        return context;
    }
    void send(std::int32_t message, engine::Arguments* arguments = nullptr)
    {
        node.applyAttribute(message, arguments);
        delete arguments;
    }
    std::vector<ActionLog::Entry> takeActions()
    {
        queue.runModelActions();
        auto taken = std::move(actions.entries);
        actions.entries.clear();
        return taken;
    }

    double rate;
    GrooveNode* groove; // owned by the node
    EngineCommandQueue queue;
    ActionLog actions;
    engine::MidiRealtimeRequests midi;
    TransportNode node;
    engine::BlockContext context;
};

} // namespace kvl::mirror::testsupport
