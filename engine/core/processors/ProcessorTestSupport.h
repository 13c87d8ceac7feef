#pragma once
// Fixtures of the processor tests: audio sources with known samples, discrete-parameter sources
// whose events the test sets per slice, and a block context.

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace engine::testsupport {

// The event time of a frame (24.8 fixed point).
constexpr std::int32_t atFrame(std::int32_t frame)
{
    return frame * 256;
}

// An audio outport holding a signal, frame i channel c = value(i, c), or a constant frame.
class AudioSource
{
public:
    AudioSource(std::int32_t frames, std::int32_t channels) : port(frames, channels) {}

    AudioSource& fill(const std::function<float(std::int32_t frame, std::int32_t channel)>& value)
    {
        AudioBuffer& b = *port.buffer();
        b.stride = b.channels;
        for (std::int32_t i = 0; i < b.frames; ++i)
            for (std::int32_t c = 0; c < b.channels; ++c)
                b.data()[i * b.channels + c] = value(i, c);
        return *this;
    }
    AudioSource& constant(std::initializer_list<float> frame)
    {
        AudioBuffer& b = *port.buffer();
        std::int32_t c = 0;
        for (float v : frame)
            b.data()[c++] = v;
        b.makeConstant();
        return *this;
    }
    float at(std::int32_t frame, std::int32_t channel) const
    {
        const AudioBuffer& b = *port.buffer();
        return b.data()[frame * b.stride + channel];
    }

    AudioOutport port;
};

// A discrete-parameter outport whose slice events the test sets; `carry` ends a slice the way its
// producer would.
template <typename Event> class ParameterSource
{
public:
    explicit ParameterSource(PortKind kind) : port(kind, 64) {}

    ParameterSource& events(std::initializer_list<Event> list)
    {
        auto& buffer = port.template writable<Event>();
        buffer.clear();
        for (const Event& e : list)
            buffer.push(e);
        return *this;
    }
    void carry() { port.carryLastValue(); }

    DiscreteParameterOutport port;
};

using BoolSource = ParameterSource<BoolEvent>;
using IntSource = ParameterSource<IntEvent>;

// A note event as a test writes it: the expression fields it leaves out are 0.
struct TestNote
{
    TestNote(const NoteEvent& e) : event(e) {}
    TestNote(std::int32_t time, std::int32_t kind, std::int32_t key, float value, float to = 0,
             float position = 0, float rate = 0, float curve = 0)
        : event{time, kind, key, value, to, position, rate, curve}
    {
    }
    NoteEvent event;
};

// A note-event outport whose slice events the test sets.
struct NoteSource
{
    EventOutport port{PortKind::note, 1024};

    NoteSource& events(std::initializer_list<TestNote> list)
    {
        auto& buffer = port.writable<NoteEvent>();
        buffer.clear();
        for (const TestNote& e : list)
            buffer.push(e.event);
        return *this;
    }
};

inline ProcessorCreationRecord recordOf(std::initializer_list<PortKind> inputs,
                                        std::initializer_list<PortKind> outputs, std::int32_t rateShift = 0,
                                        ProcessingFormat format = {})
{
    ProcessorCreationRecord record;
    makeCreationRecord(record, nullptr, PortKindList(inputs), PortKindList(outputs), rateShift, format);
    return record;
}

inline BlockContext contextOf(std::int32_t frames, double rate = 44100)
{
    BlockContext context;
    context.frames = frames;
    context.sampleRate = rate;
    context.rateReciprocal = 1 / rate;
    return context;
}

// The buffer a reader of the processor's outport sees.
inline const AudioBuffer& outputOf(Processor& processor, std::int32_t port = 0)
{
    return *resolvedAudioBuffer(processor.getOutport(port));
}

inline float sampleOf(const AudioBuffer& buffer, std::int32_t frame, std::int32_t channel)
{
    return buffer.data()[frame * buffer.stride + channel];
}

// The events an event outport holds now.
template <typename Event> std::vector<Event> eventsOf(const Outport* outport)
{
    const auto* buffer = static_cast<const EventBuffer<Event>*>(resolvedEventBuffer(outport));
    return buffer && buffer->count() > 0 ? std::vector<Event>(buffer->begin(), buffer->end())
                                         : std::vector<Event>{};
}

} // namespace engine::testsupport
