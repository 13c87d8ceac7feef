#pragma once
// The processors that move a signal between two rates one octave apart, as the outport converters
// chain them: event times rescaled, audio doubled or halved without a filter, and audio doubled
// or halved through the polyphase half-band filter.
//
// Each audio resampler runs at the higher of its two rates: the context it is given counts the
// frames of the fast side. Mono, stereo and four-channel layouts are processed channel by channel;
// a constant input gives the same constant at the other rate and leaves the filter history alone.
//
// Built on the model thread; processed on the thread running the owning converter. The slice path
// allocates nothing.

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/rates/PolyphaseHalfbandFilter.h"

#include <cstdint>

namespace engine {

// Copies the events of its input to its outport with times scaled by 2^shiftDifference (frame
// offsets × 256 at one rate onto the other). Times 0x7FFFFFFF and 0x80000000 (the value carried
// from before the slice) stay as they are. Events are copied byte for byte, so input and output
// must have one event size (the converter makes sure); an input of another size gives no events.
// Events past the outport's capacity are dropped and counted by its buffer.
class EventResamplerProcessor : public DynamicPortsProcessor
{
public:
    EventResamplerProcessor(const ProcessorCreationRecord& record,
                            const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);

    // Target rate shift − source rate shift.
    void setShiftDifference(std::int32_t difference) noexcept { shiftDifference_ = difference; }
    std::int32_t shiftDifference() const noexcept { return shiftDifference_; }
    // Gives the outport room for `capacity` events when it has less. Model thread, before the
    // processor is reachable.
    void reserve(std::int32_t capacity);

    // A time moved by 2^difference (a shift either way), the two marker times kept.
    static std::int32_t scaledTime(std::int32_t time, std::int32_t difference) noexcept;

private:
    PortKind kind_;
    std::int32_t shiftDifference_ = 0;
};

// The shared part of the audio resamplers: one audio inport and one audio outport with (block
// size << rate shift) frames of output kind 0's channels.
class AudioResamplerBase : public Processor
{
public:
    static constexpr std::int32_t factor = 2;

    explicit AudioResamplerBase(const ProcessorCreationRecord& record);

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override { return port == 0 ? &input_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }

protected:
    // The input buffer, or null when the inport is unconnected or leads nowhere.
    const AudioBuffer* input() const noexcept { return resolvedAudioBuffer(input_.source()); }

    AudioInport input_;
    AudioOutport output_;
};

// Doubles the rate by writing every input frame twice.
class UpsamplingProcessor : public AudioResamplerBase
{
public:
    UpsamplingProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& = {})
        : AudioResamplerBase(record)
    {
    }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);
};

// Halves the rate by keeping every second frame (no filter).
class DownsamplingProcessor : public AudioResamplerBase
{
public:
    DownsamplingProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& = {})
        : AudioResamplerBase(record)
    {
    }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);
    // Output frames for n input frames: ⌈n / 2⌉.
    virtual std::int32_t outputFrames(std::int32_t inputFrames) const
    {
        return (inputFrames + factor - 1) / factor;
    }
};

// The half-band filter record shared by the polyphase resamplers.
class HalfratePolyphaseBaseProcessor : public AudioResamplerBase
{
public:
    // Starts from the soft four-stage set, which each resampler replaces with its own.
    explicit HalfratePolyphaseBaseProcessor(const ProcessorCreationRecord& record);

    const PolyphaseHalfbandFilter& filter() const noexcept { return filter_; }
    void reset() noexcept override { filter_.clear(); }

protected:
    PolyphaseHalfbandFilter filter_;
};

// Doubles the rate through the half-band filter (two stages, steep): both paths get input frame n,
// path A gives output frame 2n and path B frame 2n + 1.
class PolyphaseUpsamplingProcessor : public HalfratePolyphaseBaseProcessor
{
public:
    PolyphaseUpsamplingProcessor(const ProcessorCreationRecord& record,
                                 const ProcessorCreationParameters& = {});
    ProcessFunction getProcessFunction() override;
    template <std::int32_t Channels> void process(const BlockContext& context);
};

// Halves the rate through the half-band filter (four stages, steep): output frame n is the mean
// of path A on input frame 2n and path B on input frame 2n − 1.
class PolyphaseDownsamplingProcessor : public HalfratePolyphaseBaseProcessor
{
public:
    PolyphaseDownsamplingProcessor(const ProcessorCreationRecord& record,
                                   const ProcessorCreationParameters& = {});
    ProcessFunction getProcessFunction() override;
    template <std::int32_t Channels> void process(const BlockContext& context);
};

} // namespace engine
