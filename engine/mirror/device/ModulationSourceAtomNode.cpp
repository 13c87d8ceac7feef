#include "engine/mirror/device/ModulationSourceAtomNode.h"

#include "engine/core/graph/BlockContext.h"

#include <algorithm>

namespace kvl::core {

ModulationSourceAtomNode::ModulationSourceAtomNode(EngineObject* object, AtomModel& atom)
    : AbstractAtomNode(object, atom)
{
}

const engine::Outport* ModulationSourceAtomNode::getOutport(std::int32_t port)
{
    if (port == 0 && isPolyphonic())
        return &mix_;
    return AbstractAtomNode::getOutport(port);
}

const engine::Outport* ModulationSourceAtomNode::sourceOutport(const engine::BlockContext& context) noexcept
{
    if (!isPolyphonic())
        return AbstractAtomNode::getOutport(0);
    if (mixStamp_ != context.sliceCounter) {
        mixStamp_ = context.sliceCounter;
        makeVoiceMix(context);
    }
    return &mix_;
}

void ModulationSourceAtomNode::makeVoiceMix(const engine::BlockContext& context) noexcept
{
    engine::AudioBuffer& mix = *mix_.buffer();
    float* out = mix.data();
    std::fill_n(out, engine::AudioBuffer::constantFloats, 0.0f);
    mix.stride = 0;
    const std::int32_t* sounding = voiceActivityTable();
    if (!sounding)
        return;
    const std::int32_t frames = std::clamp(context.frames, 0, mixFrames);
    std::int32_t contributed = 0;
    for (std::int32_t voice = 0; voice < processorCount(); ++voice) {
        if (sounding[voice] == 0)
            continue;
        const engine::AudioBuffer* in = engine::resolvedAudioBuffer(processor(voice)->getOutport(0));
        if (!in)
            continue;
        // The first channel of each voice; a constant (stride 0) reads its one frame throughout.
        const float* data = in->data();
        const std::int32_t stride = in->stride;
        if (contributed++ == 0) {
            for (std::int32_t f = 0; f < frames; ++f)
                out[f] = data[f * stride];
        } else {
            for (std::int32_t f = 0; f < frames; ++f)
                out[f] += data[f * stride];
        }
        mix.stride = 1;
    }
    if (contributed > 1) {
        const float scale = 1.0f / float(contributed);
        for (std::int32_t f = 0; f < frames; ++f)
            out[f] *= scale;
    }
}

} // namespace kvl::core
