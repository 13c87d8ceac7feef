#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"

#include <algorithm>

namespace engine {

// The gain stage of a mixer channel: volume, pan law and, for a channel on one side of the
// crossfader, the crossfader's gain.
//
// Ports: inport 0 the signal (mono or stereo), inport 1 the volume (linear gain per frame),
// inport 2 the pan per frame (-1 left, 0 centre, +1 right), inport 3 the crossfade mode (a discrete
// integer: 0 side A, 1 both, 2 side B; optional); outport 0 the result. Volume and pan must be
// connected for the processor to run.
//
// The pan law weighs each side by g(w) = 1.18051207 w - 0.180355996 w², w = 1 - pan for the left
// and 1 + pan for the right: 1.000156 at the centre, 0 and 1.6396 at the sides. A constant-zero
// input gives the constant zero, and a centred constant pan on a stereo channel without the
// crossfader is a plain stereo-by-volume multiplication (gain exactly 1).
class MixerModuleProcessor : public Processor
{
public:
    MixerModuleProcessor(const ProcessorCreationRecord& record,
                         const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return 4; }
    std::int32_t outportCount() override { return 1; }
    bool isInportOptional(std::int32_t port) override { return port == 3; }
    // The routine is chosen again whenever a port is connected or disconnected.
    void inportConnected(std::int32_t) override { refreshProcessFunction(nullptr); }
    void inportDisconnected(std::int32_t) override { refreshProcessFunction(nullptr); }
    // None until signal, volume and pan are connected; the crossfade routine while inport 3 is; the
    // stereo or mono routine for a stereo output; otherwise the routine that writes each channel.
    ProcessFunction getProcessFunction() override;

    // The pan law's gain of one side for its weight w (1 - pan or 1 + pan).
    static float panGain(float w) noexcept { return 1.18051207f * w - 0.180355996f * w * w; }
    // The crossfader's gain of a side (s = -1 for side A, +1 for side B) at crossfader position x.
    static float crossfadeGain(float s, float x) noexcept
    {
        const float d = 1 + s * x;
        return std::min(1.0f, 1.5f * d * d);
    }

    void processStereo(const BlockContext& context);
    void processMono(const BlockContext& context);
    void processCrossfade(const BlockContext& context);
    void processMonoCrossfade(const BlockContext& context);
    void processChannels(const BlockContext& context);

private:
    // Writes the constant zero and answers true when the signal is the constant zero.
    bool silenceShortcut() noexcept;
    // The crossfade side of this slice: 0 for no crossfade (mode 1, or no mode at all), else -1/+1.
    float crossfadeSide() const noexcept;
    template <std::int32_t InChannels, bool Crossfade>
    void panFrames(const BlockContext& context, float side) noexcept;

    AudioInport signal_;
    AudioInport volume_;
    AudioInport pan_;
    DiscreteParameterInport crossfadeMode_;
    AudioOutport output_;
    std::int32_t inputChannels_;
};

} // namespace engine
