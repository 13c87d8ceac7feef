#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/port/AudioOutport.h"

#include <cstdint>

namespace kvl::mirror {

// The processor of a modulation source atom: its signal is the signal at its input 0, passed
// through without processing. Output 0 is a virtual audio outport linked to the outport connected
// to input 0 (to the shared silence while that input is unconnected or not audio); the processor
// has no routine of its own. Inports come from the creation record; none is required.
//
// Built on the model thread while unreachable; connected on the audio thread.
class ModulationSourceAtomProcessor final : public engine::DynamicPortsProcessor
{
public:
    ModulationSourceAtomProcessor(const engine::ProcessorCreationRecord& record,
                                  const engine::ProcessorCreationParameters& parameters);

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &forward_ : nullptr; }
    std::int32_t outportCount() override { return 1; }
    bool isInportOptional(std::int32_t) override { return true; }
    void inportConnected(std::int32_t port) override;
    void inportDisconnected(std::int32_t port) override;

private:
    void relink() noexcept;

    engine::VirtualAudioOutport forward_;
    bool audioInput_ = false;
};

} // namespace kvl::mirror
