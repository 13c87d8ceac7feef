#pragma once

#include "engine/core/processors/OscillatorMath.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace engine {

struct AudioBuffer;

// The classic oscillator's band-limited waveform generator: saw, pulse and a sub-oscillator one
// octave down, from 1 to 16 detuned unison voices, with hard sync and a reset. Each voice places
// band-limited steps (the 12-tap windowed sinc, 256 interpolated phases) into accumulation buffers
// at its edges; a per-voice DC slope is removed through a DC accumulator and a leaky integrator
// turns the steps into the waveform. Four edge states make two periods: the second period shapes
// the sub-oscillator.
//
// The inputs of a block (`Inputs`) are the processor's: shape, widths 1 and 2 and sub mix are
// read at each edge's sample; sync (semitones above the pitch, 0 for none) at the block's first
// frame. Pitch is a MIDI note, clamped to 148; pitch-table reads clamp at both ends.
//
// Buffers are allocated at construction (model thread); renderBlock allocates nothing. One thread.
class OscSuper
{
public:
    static constexpr std::int32_t maxVoices = 16;
    static constexpr std::int32_t taps = 12;

    struct Inputs
    {
        const AudioBuffer* shape;
        const AudioBuffer* width1;
        const AudioBuffer* width2;
        const AudioBuffer* sub;
        const AudioBuffer* sync;
    };

    // For blocks of up to `blockFrames` frames at `sampleRate`: voice count 1, initialised at
    // pitch 50.
    OscSuper(std::int32_t blockFrames, double sampleRate, std::uint32_t seed);

    // Clears the state, draws new voice phases and sets the integrator for the pitch.
    void initialize(float pitch) noexcept;
    // The random sequence from its seed again and no reset pending, as built (initialize then
    // sets the rest).
    void restart() noexcept
    {
        random_ = oscillator::Random15(seed_);
        pendingReset_ = -1;
    }
    void randomizeVoicePhases() noexcept;
    // Takes a count (clamped to 1 to 16) and sets the gains and detune spread.
    void setVoiceCount(std::int32_t voices) noexcept;
    void setDetune(float semitones) noexcept { detune_ = semitones; }
    void setInputs(const Inputs& inputs) noexcept { inputs_ = inputs; }
    // Every voice's next edge at frame `frame` of the next block.
    void resetAt(std::int32_t frame) noexcept { pendingReset_ = frame; }
    // Writes `frames` interleaved stereo frames.
    void renderBlock(float* out, std::int32_t frames, float pitch) noexcept;

    std::int32_t voiceCount() const noexcept { return voices_; }
    float pitch() const noexcept { return pitch_; }
    double period() const noexcept { return period_; }
    double edgePosition(std::int32_t voice) const noexcept { return voice_[voice].edge; }
    float voiceGain(std::int32_t voice, std::int32_t side) const noexcept
    {
        return side == 0 ? voice_[voice].gainLeft : voice_[voice].gainRight;
    }

private:
    struct Voice
    {
        double edge = 0; // the next edge, in periods from the block's start
        double sync = 0; // the next sync restart, in periods
        double length = 0;
        float gainLeft = 1, gainRight = 1;
        std::int32_t state = 0;
        float dcStep = 0;
        float value = 0; // the integrator value of the waveform so far
        float width1 = 0.5f, width2 = 1.0f;
    };
    struct Free
    {
        void operator()(float* p) const noexcept { std::free(p); }
    };

    void updateVoiceCount() noexcept;
    float voiceDetune(std::int32_t voice) const noexcept;
    void setVoicePhases() noexcept;
    void setIntegratorCoefficient() noexcept;
    void updateIntegratorCoefficient(float syncValue) noexcept;
    void placeEdge(std::int32_t voice, float syncValue, bool syncActive) noexcept;
    float target(float pitch) const noexcept;

    std::int32_t blockFrames_;
    std::int32_t frames_ = 1; // of the block being rendered
    std::int32_t bufferFloats_;
    double rate_;
    float ceiling_;
    float left_ = 0, right_ = 0, dcAccumulator_ = 0;
    double period_ = 1, periodReciprocal_ = 1;
    std::int32_t voices_ = 1;
    float gain_ = 1, spread_ = 1, offset_ = 0, detune_ = 0;
    std::array<Voice, maxVoices> voice_;
    // Left, right and DC steps, from the block's first frame: a block reads its own frames and
    // leaves up to taps frames written ahead, which move to the start for the next block.
    std::unique_ptr<float[], Free> leftSteps_, rightSteps_, dcSteps_, coefficients_;
    float coefficientFrom_ = 0, coefficientTo_ = 0;
    float pitch_ = 50;
    std::int32_t pendingReset_ = -1;
    Inputs inputs_{};
    std::uint32_t seed_;
    oscillator::Random15 random_;
};

} // namespace engine
