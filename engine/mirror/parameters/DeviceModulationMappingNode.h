#pragma once

#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/kavel_core/DeviceModulationMappingLine.h"
#include "engine/mirror/parameters/ModulationMapping.h"

#include <cstdint>

namespace kvl::mirror {

class ModulationSourceAtomNode;

// The node of one modulation mapping: a modulation source's signal, scaled by the amount and
// delayed by a whole number of frames, as the value atom that lists the mapping reads it. The
// source's outport is looked up every slice (a pointer walk): the source atom's processors, and so
// its buffers, may be replaced at any slice. The mono delay's input is always active.
//
// Messages (line::device_modulation_mapping): the amount; the relative delay in frames with its line
// (delayLine, made on the model thread; the old line goes back in it). Other ids are ignored.
//
// Built on the model thread while unreachable; read and run on the audio thread inside the value
// atom's routine.
class DeviceModulationMappingNode final : public EngineObjectNode,
                                          public ModulationMapping,
                                          private core::line::device_modulation_mapping::Messages
{
public:
    DeviceModulationMappingNode(core::EngineObject* object, ModulationSourceAtomNode* source, float amount,
                                bool polyphonic, std::int32_t delay, engine::ProcessingFormat format);

    // The line of a relative delay of `frames` (none for 0 or less), for its message. Model thread.
    static engine::OwnedObject* delayLine(std::int32_t frames);

    float amount() const noexcept override { return amount_; }
    bool isPolyphonic() const noexcept override { return polyphonic_; }
    // Delay 0: the source's own buffer; otherwise the delay's output after running it.
    const engine::AudioBuffer* modulationBuffer(const engine::BlockContext& context) noexcept override;
    const engine::AudioBuffer* voiceBuffer(std::int32_t voice) noexcept override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    std::int32_t delay() const noexcept { return delay_.delay(); }
    ModulationSourceAtomNode* source() const noexcept { return source_; }

private:
    void onAmount(double amount) override { amount_ = float(amount); }
    void onRelativeDelay(std::int32_t frames, engine::OwnedObject* line) override;

    float amount_;
    bool polyphonic_;
    ModulationSourceAtomNode* source_;
    const engine::Outport* sourceOutport_ = nullptr;
    engine::FixedDelayProcessor delay_;
};

} // namespace kvl::mirror
