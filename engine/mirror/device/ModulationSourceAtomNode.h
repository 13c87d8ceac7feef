#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"

#include <cstdint>

namespace engine {
struct BlockContext;
}

namespace kvl::core {

// The node of a modulation source atom (a macro's source or one inside device contents): one
// ModulationSourceAtomProcessor per voice, each passing its input through. A polyphonic source
// also has the voice mix, a mono outport of its own: the mean of the voices that sound in the slice
// (per its module's voice record), made at most once per slice, on the first request of the slice.
//
// Built on the model thread while unreachable; the rest runs on the audio thread.
class ModulationSourceAtomNode final : public AbstractAtomNode
{
public:
    // Frames of the voice mix; a longer slice mixes its first mixFrames frames.
    static constexpr std::int32_t mixFrames = 1024;

    ModulationSourceAtomNode(EngineObject* object, AtomModel& atom);

    // The source's signal for this slice: the voice mix when polyphonic (made now if this slice has
    // none yet), else the first processor's output 0.
    const engine::Outport* sourceOutport(const engine::BlockContext& context) noexcept;
    // Port 0 of a polyphonic source is the voice mix as last made (the graph asks without a slice);
    // otherwise the first processor's outport.
    const engine::Outport* getOutport(std::int32_t port) override;

    const engine::AudioBuffer* mixBuffer() const noexcept { return mix_.buffer(); }

private:
    void makeVoiceMix(const engine::BlockContext& context) noexcept;

    engine::AudioOutport mix_{mixFrames, 1};
    std::int64_t mixStamp_ = -1;
};

} // namespace kvl::core
