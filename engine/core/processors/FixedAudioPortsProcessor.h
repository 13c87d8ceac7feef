#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/InputBuffers.h"

#include <array>
#include <cstdint>

namespace engine {

// The base of atom processors with fixed audio ports: `inputs` audio inports, none optional, and
// one audio outport with the first output kind's channel count (0 for a kind that is not audio)
// and block size << rate shift frames. Routines work over channels x n floats and give a constant
// output when every input is constant.
template <std::int32_t inputs> class FixedAudioPortsProcessor : public Processor
{
public:
    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override
    {
        return port >= 0 && port < inputs ? &inports_[std::size_t(port)] : nullptr;
    }
    std::int32_t inportCount() override { return inputs; }
    std::int32_t outportCount() override { return 1; }

protected:
    explicit FixedAudioPortsProcessor(const ProcessorCreationRecord& record)
        : output_(record.format.blockSize << record.rateShift,
                  record.outputs.count > 0 ? audioChannels(record.outputs.kinds[0]) : 0)
    {
    }
    // What inport `port` reads now (the constant zero while unconnected).
    const AudioBuffer* input(std::int32_t port) const noexcept
    {
        return audioInputOf(&inports_[std::size_t(port)]);
    }
    AudioBuffer* output() noexcept { return output_.buffer(); }
    const AudioBuffer* output() const noexcept { return output_.buffer(); }

private:
    std::array<AudioInport, inputs> inports_;
    AudioOutport output_;
};

} // namespace engine
