/*
 * Mixes what the owned destination has gathered into a stereo outport that the owned source
 * forwards. A slice runs the destination's mix, copies its buffer and, with mono preview on,
 * averages the two channels in place. Messages change the switches between slices, and the next
 * slice reads them.
 */
#include "engine/mirror/routing/MonitoringRouterNode.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"

#include <algorithm>

namespace kvl::mirror {

MonitoringRouterNode::MonitoringRouterNode(core::EngineObject* object, std::int32_t frames, bool monoPreview,
                                           bool soloAsCue)
    : EngineObjectNode(object), output_(frames, 2), monoPreview_(monoPreview), soloAsCue_(soloAsCue)
{
}

MonitoringRouterNode::~MonitoringRouterNode()
{
    delete destination_;
    delete source_;
}

void MonitoringRouterNode::adopt(AudioDestinationNode* destination, SendAudioSourceNode* source)
{
    // The comparison spares a node that is handed in again; without it the node just deleted would
    // be stored.
    if (destination != destination_) {
        delete destination_;
        destination_ = destination;
    }
    if (source != source_) {
        delete source_;
        source_ = source;
    }
    if (source_)
        source_->setForwardedOutport(&output_);
}

void MonitoringRouterNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::monitoring_router::dispatchMessage(*this, messageId, arguments))
        EngineObjectNode::applyAttribute(messageId, arguments);
}

void MonitoringRouterNode::processBlock(const engine::BlockContext& context)
{
    engine::AudioBuffer* out = output_.buffer();
    if (!destination_) {
        std::fill_n(out->data(), engine::AudioBuffer::constantFloats, 0.0f);
        // Stride 0 goes with the few zeros written above: they stand for the whole slice.
        out->stride = 0;
        return;
    }
    destination_->mixDown(context);
    const auto frames = std::uint32_t(std::clamp(context.frames, 0, out->frames));
    engine::AudiobufferOperations::copy(out, destination_->outputBuffer(), frames);
    if (!monoPreview_)
        return;
    float* d = out->data();
    // A constant buffer carries only constantFloats values, so the loop stops there instead of
    // covering every frame.
    const std::uint32_t pairs = out->isConstant() ? engine::AudioBuffer::constantFloats / 2 : frames;
    for (std::uint32_t f = 0; f < pairs; ++f) {
        // Taken before either channel is overwritten: 0.8 and 0.2 give 0.5 in both.
        const float mean = (d[2 * f] + d[2 * f + 1]) * 0.5f;
        d[2 * f] = mean;
        d[2 * f + 1] = mean;
    }
}

} // namespace kvl::mirror
