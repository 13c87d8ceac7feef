#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace engine {

// Four-pole transistor-ladder filters. Cutoff comes as a pitch (note number, 69 = 440 Hz, at most
// 160, the frequency at most 0.187 × the sample rate) and resonance as 0..1, both per frame.
// Every channel of the input (1, 2 or 4) runs through a ladder of its own with the same
// coefficients.
//
// Ports: audio inports (0 the signal, 1 cutoff, 2 resonance, then the subclass's); outport 0 the
// result, of the output kind's channel count.
//
// Built on the model thread; processed on the thread running its component.
class LadderFilterProcessor : public Processor
{
public:
    static constexpr std::int32_t maxChannels = 4;

    // Per frame of the slice, with the buffer kernels: the pole coefficient g, the feedback k
    // (resonance × 2.15 within 0..2.15, at most 0.5 / g^4) and the input gain r = 3 / (3 - k).
    // Constant inputs give constant coefficients.
    static void computeCoefficients(const BlockContext& context, AudioBuffer* g, AudioBuffer* k,
                                    AudioBuffer* r, const AudioBuffer* cutoff, const AudioBuffer* resonance);

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return std::int32_t(inports_.size()); }
    std::int32_t outportCount() override { return 1; }

protected:
    LadderFilterProcessor(const ProcessorCreationRecord& record, std::int32_t inports);

    // The slice's coefficients into g_, k_ and r_.
    void computeSliceCoefficients(const BlockContext& context);
    const AudioBuffer& input(std::int32_t port) const noexcept;

    std::vector<AudioInport> inports_;
    AudioOutport output_;
    std::int32_t channels_;
    AudioBuffer::Ptr g_;
    AudioBuffer::Ptr k_;
    AudioBuffer::Ptr r_;
};

// The 24 dB per octave lowpass, saturating inside its first pole (state per channel: the first
// three poles and the last two outputs).
class MoogFilterProcessor final : public LadderFilterProcessor
{
public:
    MoogFilterProcessor(const ProcessorCreationRecord& record,
                        const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    template <std::int32_t Channels> void process(const BlockContext& context);
    void reset() noexcept override
    {
        for (float* state : {t_, u_, v_, y1_, y2_})
            std::fill_n(state, maxChannels, 0.0f);
    }

private:
    float t_[maxChannels] = {};
    float u_[maxChannels] = {};
    float v_[maxChannels] = {};
    float y1_[maxChannels] = {};
    float y2_[maxChannels] = {};
};

// The ladder with a saturated input whose output is a weighted sum of the input and the four pole
// outputs (inports 3 to 7, weights w0 to w4, per frame): 0, 0, 0, 0, 1 is the lowpass,
// 1, -4, 6, -4, 1 the highpass.
class MultimodeFilterProcessor final : public LadderFilterProcessor
{
public:
    MultimodeFilterProcessor(const ProcessorCreationRecord& record,
                             const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    template <std::int32_t Channels> void process(const BlockContext& context);
    void reset() noexcept override
    {
        for (float* state : {p1_, p2_, p3_, y1_, y2_})
            std::fill_n(state, maxChannels, 0.0f);
    }

private:
    float p1_[maxChannels] = {};
    float p2_[maxChannels] = {};
    float p3_[maxChannels] = {};
    float y1_[maxChannels] = {};
    float y2_[maxChannels] = {};
};

} // namespace engine
