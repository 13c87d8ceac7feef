/*
 * Gives containers of nested chains their default answers to child commands and the per-slice
 * tests for arriving audio and notes. A container without its own child list refuses every
 * relation with a report, and its insert and remove do nothing.
 */
#include "engine/mirror/chains/NestedDeviceChainContainerNode.h"

#include "engine/core/graph/Processor.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"

#include <algorithm>

namespace kvl::mirror {

engine::PortKind NestedDeviceChainContainerNode::inportKind(std::int32_t port)
{
    if (port == 0)
        return engine::PortKind::audioStereo;
    return port == 1 ? engine::PortKind::note : engine::PortKind::none;
}

bool NestedDeviceChainContainerNode::unknownRelation()
{
    engine::reportProcessorFault(base::core::String("Illegal state: Unknown child type"), __FILE__, __LINE__);
    return false;
}

bool NestedDeviceChainContainerNode::acceptsChild(std::int32_t relation, EngineObjectNode*, std::int64_t)
{
    return relation == 0 && childList(0) ? true : unknownRelation();
}

void NestedDeviceChainContainerNode::insertChild(std::int32_t, EngineObjectNode*, std::int64_t) {}

void NestedDeviceChainContainerNode::removeChild(std::int32_t, EngineObjectNode*, std::int64_t) {}

void NestedDeviceChainContainerNode::clearChildren(std::int32_t relation)
{
    if (relation != 0 || !childList(0))
        unknownRelation();
}

bool NestedDeviceChainContainerNode::audioInputActive(std::int32_t frames) const noexcept
{
    const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(audioInput_);
    if (!buffer)
        return false;
    // A constant buffer is scanned as a single frame: 2 values in stereo, against 17 × 2 = 34 for
    // a varying slice of 17 frames. The cap keeps the scan inside a buffer shorter than the slice.
    const std::int64_t values =
        std::int64_t(buffer->channels) * (buffer->isConstant() ? 1 : std::min(frames, buffer->frames));
    const float* data = buffer->data();
    for (std::int64_t i = 0; i < values; ++i) {
        // Both comparisons are strict, so a value exactly at the threshold counts as silence, and
        // so does a NaN.
        if (data[i] > activityThreshold || data[i] < -activityThreshold)
            return true;
    }
    return false;
}

bool NestedDeviceChainContainerNode::notesPresent() const noexcept
{
    const engine::EventBufferBase* notes = engine::resolvedEventBuffer(noteInput_);
    return notes && notes->count() > 0;
}

} // namespace kvl::mirror
