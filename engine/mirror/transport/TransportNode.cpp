#include "engine/mirror/transport/TransportNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/transport/GrooveNode.h"

#include <algorithm>

namespace kvl::core {

TransportNode::TransportNode(EngineObject* object, GrooveNode* groove, double tempo)
    : ComponentNode(object), groove_(groove), tempo_(tempo)
{
    std::fill(std::begin(beatTable_), std::end(beatTable_), 0.0);
    std::fill(std::begin(continuousBeatTable_), std::end(continuousBeatTable_), 0.0);
    std::fill(std::begin(beatsPerFrameTable_), std::end(beatsPerFrameTable_), 0.0);
}

TransportNode::~TransportNode() = default;

void TransportNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId == playingMessage && preview_ && arguments && arguments->count() > 0)
        setPlaying(arguments->boolAt(0));
}

void TransportNode::setPosition(double beats) noexcept
{
    position_.store(beats, std::memory_order_relaxed);
}

void TransportNode::advancePosition(const engine::BlockContext& engineContext)
{
    frames_ = std::clamp(engineContext.frames, 0, maxSliceFrames);
    started_ = playing_ && !wasPlaying_;
    stopped_ = !playing_ && wasPlaying_;
    wasPlaying_ = playing_;
    sliceStart_ = position_.load(std::memory_order_relaxed);
    const double perFrame =
        playing_ && engineContext.sampleRate > 0 ? tempo_ / 60.0 / engineContext.sampleRate : 0.0;
    for (std::int32_t i = 0; i < frames_; ++i) {
        beatTable_[i] = sliceStart_ + perFrame * i;
        continuousBeatTable_[i] = perFrame * i;
        beatsPerFrameTable_[i] = perFrame;
    }
    continuousBeatTable_[frames_] = perFrame * frames_;
    beatsInSlice_ = perFrame * frames_;
    position_.store(sliceStart_ + beatsInSlice_, std::memory_order_relaxed);
}

void TransportNode::fillBlockTiming(engine::BlockContext& target, const engine::BlockContext& source,
                                    std::int32_t processingDelay) const
{
    target.copyFrom(source);
    target.beatPosition = engine::BlockContext::roundBeat(sliceStart_);
    target.timeSeconds = timeSeconds_;
    target.tempo = tempo_;
    target.secondsPerBeat = tempo_ > 0 ? 60.0 / tempo_ : 0.0;
    target.isPlaying = playing_;
    target.started = started_;
    target.stopped = stopped_;
    target.beatTable = beatTable_;
    target.continuousBeatTable = continuousBeatTable_;
    target.beatsPerFrameTable = beatsPerFrameTable_;
    target.beatsInSlice = beatsInSlice_;
    target.beatsPerSample = frames_ > 0 ? beatsInSlice_ / frames_ : 0.0;
    target.processingDelay = processingDelay;
}

void TransportNode::finishBlock(const engine::BlockContext& context)
{
    if (playing_ && context.sampleRate > 0)
        timeSeconds_ += context.frames / context.sampleRate;
    started_ = false;
    stopped_ = false;
}

} // namespace kvl::core
