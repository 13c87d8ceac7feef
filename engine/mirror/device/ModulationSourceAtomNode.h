#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/PreparedSwap.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"

#include <cstdint>
#include <memory>

namespace engine {
struct BlockContext;
}

namespace kvl::mirror {

class EngineCommandBatch;

// The node of a modulation source atom (a macro's source or one inside device contents): one
// ModulationSourceAtomProcessor per voice, each passing its input through. A polyphonic source
// also has the voice mix, a mono outport of its own: the mean of the voices that sound in the slice
// (per its module's voice record), made at most once per slice, on the first request of the slice.
// Macros are monophonic: the mix's room of mixFrames frames comes with the first polyphony, made
// in place when the node is built polyphonic, else on the model thread and swapped in ahead of the
// batch whose voice count message makes it polyphonic. Until then the mix holds a room of one
// frame and stays the constant zero.
//
// Built on the model thread while unreachable; the rest runs on the audio thread.
class ModulationSourceAtomNode final : public AbstractAtomNode
{
public:
    // Frames of the voice mix; a longer slice mixes its first mixFrames frames.
    static constexpr std::int32_t mixFrames = 1024;

    ModulationSourceAtomNode(core::EngineObject* object, AtomModel& atom);

    // The source's signal for this slice: the voice mix when polyphonic (made now if this slice has
    // none yet), else the first processor's output 0.
    const engine::Outport* sourceOutport(const engine::BlockContext& context) noexcept;
    // Port 0 of a polyphonic source is the voice mix as last made (the graph asks without a slice);
    // otherwise the first processor's outport.
    const engine::Outport* getOutport(std::int32_t port) override;
    // The base's, and the mix's room when the atom is polyphonic.
    void syncFromModel() override;
    // A voice count message that makes the source polyphonic asks for the mix's room.
    bool planMessage(std::int32_t messageId, const engine::Arguments* arguments) override;
    void prepareRoom(EngineCommandBatch& batch) override;
    // The swap of the mix's room; null once prepared (or made in place). Model thread.
    std::unique_ptr<PreparedSwap> prepareMixRoom();

    const engine::AudioBuffer* mixBuffer() const noexcept { return mix_.buffer(); }

private:
    void makeVoiceMix(const engine::BlockContext& context) noexcept;

    engine::AudioOutport mix_{1, 1};
    std::int64_t mixStamp_ = -1;
    bool mixRoomPrepared_ = false; // model thread
};

} // namespace kvl::mirror
