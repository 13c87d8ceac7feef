#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// Normalised second-order coefficients (a0 = 1); the identity passes its input unchanged.
struct BiquadCoefficients
{
    double a1 = 0;
    double a2 = 0;
    double b0 = 1;
    double b1 = 0;
    double b2 = 0;

    bool isFinite() const noexcept;
    friend bool operator==(const BiquadCoefficients&, const BiquadCoefficients&) = default;
};

// The filter codes of the coefficient processor.
enum class FilterType : std::int32_t {
    lowpass = 0,
    highpass = 1,
    bandpass = 2, // 0 dB peak
    allpass = 3,
    peaking = 4,
    peakingAlias = 5, // the formulas of peaking
    notch = 6,
    lowShelf = 7,
    highShelf = 8,
};

// Turns a filter type and three control signals (frequency in Hz, gain as an amplitude factor, Q)
// into normalised biquad coefficients, sent as coefficient events (port kind 20) only when
// something changed and at most once per 513 frames: the first with no ramp, later ones with a
// ramp of 512 frames, which the IIR processor follows.
//
// Ports: inport 0 the type (discrete integer, its last event counts), 1 frequency, 2 gain, 3 Q
// (mono audio); outport 0 the coefficient events.
//
// Built on the model thread; processed on the thread running its component.
class BiquadCoeffProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t checkInterval = 512;
    // Q never goes below this, so the bandwidth stays finite.
    static constexpr double minimumQ = 1e-4;

    BiquadCoeffProcessor(const ProcessorCreationRecord& record,
                         const ProcessorCreationParameters& parameters = {});

    // The coefficients of one filter (double precision). A frequency below 0 (or NaN) counts as 0
    // and a Q below minimumQ (or NaN) as minimumQ. Gain exactly 1.0 makes peaking and the shelves
    // the identity. An unknown type is reported ("Illegal state: Unknown FilterType: " and the
    // number) and gives all-zero coefficients. A gain of 0 or below can make peaking and shelf
    // coefficients non-finite: callers check isFinite.
    static BiquadCoefficients computeCoefficients(double frequency, double gain, double q, std::int32_t type,
                                                  double sampleRate);

    ProcessFunction getProcessFunction() override;
    // The FilterType code of a value received on the type inport; the code itself by default.
    virtual std::int32_t filterTypeOf(std::int32_t value) { return value; }

    void process(const BlockContext& context);
    // The next slice computes and sends the coefficients again, as the first one did.
    void reset() noexcept override
    {
        countdown_ = 0;
        lastFrequency_ = lastQ_ = lastGain_ = -1;
        lastType_ = -1;
        first_ = true;
    }

protected:
    std::int32_t countdown_ = 0;
    float lastFrequency_ = -1;
    float lastQ_ = -1;
    float lastGain_ = -1;
    std::int32_t lastType_ = -1;
    bool first_ = true;
    bool supported_;
};

} // namespace engine
