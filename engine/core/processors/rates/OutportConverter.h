#pragma once
// What sits between an outport and an inport of another rate shift or channel layout: a
// processable that reads the source outport and offers a converted outport of its own. Audio goes
// through a chain of one-octave resamplers with the channel conversion at the lower rate; events
// go through one event resampler that rescales their times. Audio and events are never converted
// into each other.
//
// Created on the model thread (all buffers are allocated then), owned by the connecting node and
// called by it like any other child on the audio thread.

#include "engine/core/graph/Processable.h"
#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class EventResamplerProcessor;

class OutportConverter : public Processable
{
public:
    // A target kind that asks for no conversion.
    static constexpr std::int32_t noConversionKind = 23;
    // The events an event converter made without a source has room for.
    static constexpr std::int32_t unboundEventCapacity = 512;

    // A new converter from `source` (running at sourceShift) to an inport at targetShift, or null:
    // - targetKind 23: null, nothing reported;
    // - both audio kinds: an audio converter (polyphase selects the half-band resamplers); null,
    //   nothing reported, when rate and kind are the same (the ports connect directly);
    // - both event or discrete-parameter kinds of one event size: an event converter;
    // - anything else (audio on one side and events on the other, event kinds of different sizes,
    //   a rate shift outside 0..BlockContext::maxRateShift): null, with an assertion report.
    // Model thread.
    static OutportConverter* create(const Outport* source, std::int32_t sourceShift, std::int32_t targetShift,
                                    std::int32_t sourceKind, std::int32_t targetKind,
                                    const ProcessorCreationParameters& parameters, bool polyphase,
                                    ProcessingFormat format = {});

    // What a converter converts: one made for a key serves any source outport of the key's kind
    // and rate shift.
    struct Key
    {
        std::int32_t sourceShift = 0;
        std::int32_t targetShift = 0;
        std::int32_t sourceKind = 0;
        std::int32_t targetKind = 0;
        bool polyphase = false;
        bool operator==(const Key&) const = default;
    };

    // Port 0 points the converter at another source outport of the same kind and rate (null
    // detaches it); other ports are ignored. Allocates nothing, so that a converter made on the
    // model thread without a source (create with a null source) can be put to use on the audio
    // thread.
    void connectInport(std::int32_t port, const Outport* outport) override;
    void applyAttribute(std::int32_t, Arguments*) override {}

    // The history its resamplers keep back to silence, as made (see Processor::reset). On the
    // thread that runs the converter, between slices.
    virtual void reset() noexcept = 0;

    const Outport* source() const noexcept { return source_; }
    bool isEventConverter() const noexcept { return events_; }
    const Key& key() const noexcept { return key_; }

protected:
    OutportConverter(const Outport* source, bool events, const Key& key)
        : source_(source), key_(key), events_(events)
    {
    }
    // The first stage reads `source`.
    virtual void connectSource(const Outport* source) = 0;

private:
    const Outport* source_;
    Key key_;
    bool events_;
};

// The audio chain: downsamplers at the higher of their two rates, the channel converter at the
// lowest rate of the conversion, upsamplers at their higher rate. Each processor runs with the
// context of its own rate shift, so chains to and from any shift up to BlockContext::maxRateShift
// work; a slice without a context of that shift skips the processor.
class AudioOutportConverter : public OutportConverter
{
public:
    AudioOutportConverter(const Outport* source, std::int32_t sourceShift, std::int32_t targetShift,
                          PortKind sourceKind, PortKind targetKind,
                          const ProcessorCreationParameters& parameters, bool polyphase,
                          ProcessingFormat format);
    ~AudioOutportConverter() override;

    // Port 0: the last processor's outport; null for any other port.
    const Outport* getOutport(std::int32_t port) override;
    // A single processor at shift 0 is called directly; otherwise the converter runs the chain.
    ProcessFunction getProcessFunction() override;
    void processChain(const BlockContext& context);
    void connectSource(const Outport* source) override;
    void reset() noexcept override
    {
        for (const std::unique_ptr<Processor>& p : processors_)
            p->reset();
    }

    std::int32_t processorCount() const noexcept { return std::int32_t(processors_.size()); }
    Processor* processor(std::int32_t i) const { return processors_.at(std::size_t(i)).get(); }
    std::int32_t shiftOf(std::int32_t i) const { return shifts_.at(std::size_t(i)); }

private:
    void append(const ProcessorCreator& creator, PortKind inputKind, PortKind outputKind, std::int32_t shift,
                const ProcessorCreationParameters& parameters, ProcessingFormat format);

    std::vector<std::unique_ptr<Processor>> processors_;
    std::vector<std::int32_t> shifts_;
    std::vector<ProcessFunction> functions_;
    const Outport* current_;
};

// Events between rates: one resampler whose shift difference is target − source.
class EventOutportConverter : public OutportConverter
{
public:
    EventOutportConverter(const Outport* source, std::int32_t sourceShift, std::int32_t targetShift,
                          PortKind kind, const ProcessorCreationParameters& parameters,
                          ProcessingFormat format);
    ~EventOutportConverter() override;

    const Outport* getOutport(std::int32_t port) override;
    ProcessFunction getProcessFunction() override;
    void connectSource(const Outport* source) override;
    // Its resampler keeps nothing from slice to slice.
    void reset() noexcept override {}

    EventResamplerProcessor& resampler() const noexcept { return *resampler_; }

private:
    std::unique_ptr<EventResamplerProcessor> resampler_;
};

// Converts between channel layouts at one rate: mono to stereo (the signal on both channels) and
// stereo to mono ((left + right) × 0.5). Other pairs have no routine and the outport keeps its
// constant zero.
class ChannelConverterProcessor : public Processor
{
public:
    ChannelConverterProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override { return port == 0 ? &input_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }
    ProcessFunction getProcessFunction() override;

    void monoToStereo(const BlockContext& context);
    void stereoToMono(const BlockContext& context);

private:
    AudioInport input_;
    AudioOutport output_;
    std::int32_t inputChannels_;
};

} // namespace engine
