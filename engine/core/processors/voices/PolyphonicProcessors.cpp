/*
 * Builds the ports at both ends of a voiced graph section and turns MIDI events into pitch,
 * velocity and gate signals per voice. The expander keeps its outports, and the reducer its
 * inports, in one flat list that both read through the same position helper. The MIDI expander
 * carries a small state per voice from slice to slice: process clears the gates, applies the
 * events in order, then writes pitch and velocity from the state that results. Its casts rely on
 * the port kinds checked at construction.
 */
#include "engine/core/processors/voices/PolyphonicProcessors.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

namespace {

constexpr const char* polyphonicMisuse = "Illegal state: can only use polyphonic outports on this processor";

// Called from the constructors' initializer lists, so a bad count throws before any port list is
// sized with it.
std::int32_t checkedVoiceCount(const ProcessorCreationParameters& parameters)
{
    if (parameters.voiceCount < 1)
        throw std::invalid_argument("a polyphonic processor needs at least one voice");
    return parameters.voiceCount;
}

Outport* outportOfKind(PortKind kind, const ProcessorCreationRecord& record)
{
    // The shift scales the room with the record's rate: a block of 64 frames and a rate shift of 1
    // give 128 frames.
    return Outport::create(kind, record.format.blockSize << record.rateShift);
}

// The port of (index, voice) at position voice + index x voice count; null past the list.
template <typename Port>
Port* perVoicePort(const std::vector<std::unique_ptr<Port>>& ports, std::int32_t index, std::int32_t voice,
                   std::int32_t voiceCount) noexcept
{
    // Computed in 64 bits so that a large index cannot overflow before the range check. Only the
    // position is checked, not the voice against the voice count: with 4 voices, (0, 6) and (1, 2)
    // both give position 6.
    const std::int64_t position = std::int64_t(voice) + std::int64_t(index) * voiceCount;
    return voice >= 0 && index >= 0 && position < std::int64_t(ports.size())
               ? ports[std::size_t(position)].get()
               : nullptr;
}

} // namespace

PolyphonicExpanderProcessor::PolyphonicExpanderProcessor(const ProcessorCreationRecord& record,
                                                         const ProcessorCreationParameters& parameters,
                                                         std::uint32_t unread)
    : outputCount_(record.outputs.count), voiceCount_(checkedVoiceCount(parameters))
{
    inports_.reserve(std::size_t(record.inputs.count));
    for (PortKind kind : record.inputs.view())
        inports_.emplace_back(Inport::create(kind));
    outports_.reserve(std::size_t(outputCount_) * std::size_t(voiceCount_));
    for (std::int32_t j = 0; j < outputCount_; ++j) {
        const PortKind kind = record.outputs.kinds[j];
        // The mask has 32 bits, and shifting it by 32 or more is undefined, so j is tested first.
        // With unread = 5, outputs 0 and 2 get one frame if they are audio; event outputs keep
        // their full room whatever their bit says.
        const bool roomless = j < 32 && (unread >> j & 1) != 0 && isAudioKind(kind);
        for (std::int32_t v = 0; v < voiceCount_; ++v)
            outports_.emplace_back(roomless ? Outport::create(kind, 1) : outportOfKind(kind, record));
    }
}

const Outport* PolyphonicExpanderProcessor::getOutport(std::int32_t)
{
    reportProcessorFault(base::core::String(polyphonicMisuse), __FILE__, __LINE__);
    return nullptr;
}

Inport* PolyphonicExpanderProcessor::getInport(std::int32_t port)
{
    return port >= 0 && port < inportCount() ? inports_[std::size_t(port)].get() : nullptr;
}

Outport* PolyphonicExpanderProcessor::getPolyphonicOutport(std::int32_t output, std::int32_t voice) noexcept
{
    return perVoicePort(outports_, output, voice, voiceCount_);
}

PolyphonicReducerProcessor::PolyphonicReducerProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters& parameters)
    : inputCount_(record.inputs.count), voiceCount_(checkedVoiceCount(parameters))
{
    inports_.reserve(std::size_t(inputCount_) * std::size_t(voiceCount_));
    // The voice loop has to be the inner one to match the order perVoicePort computes: with 3
    // voices, input 1 starts at position 3.
    for (PortKind kind : record.inputs.view())
        for (std::int32_t v = 0; v < voiceCount_; ++v)
            inports_.emplace_back(Inport::create(kind));
    outports_.reserve(std::size_t(record.outputs.count));
    for (PortKind kind : record.outputs.view())
        outports_.emplace_back(outportOfKind(kind, record));
}

const Outport* PolyphonicReducerProcessor::getOutport(std::int32_t port)
{
    return port >= 0 && port < outportCount() ? outports_[std::size_t(port)].get() : nullptr;
}

Inport* PolyphonicReducerProcessor::getInport(std::int32_t)
{
    reportProcessorFault(base::core::String(polyphonicMisuse), __FILE__, __LINE__);
    return nullptr;
}

Inport* PolyphonicReducerProcessor::getPolyphonicInport(std::int32_t input, std::int32_t voice) noexcept
{
    return perVoicePort(inports_, input, voice, voiceCount_);
}

MidiVoiceExpanderProcessor::MidiVoiceExpanderProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters& parameters)
    : PolyphonicExpanderProcessor(record, parameters), voices_(std::size_t(voiceCount_))
{
    const auto inputs = record.inputs.view();
    const auto outputs = record.outputs.view();
    // Emptiness and size are tested ahead of the indexing. process casts output 2 to an event port
    // and writes outputs 0 and 1 as audio without checking again, so this refusal is what keeps it
    // valid.
    if (inputs.empty() || inputs[0] != PortKind::midi || outputs.size() < 3 || !isAudioKind(outputs[0]) ||
        !isAudioKind(outputs[1]) || outputs[2] != PortKind::floatValue)
        throw std::invalid_argument(
            "a MIDI voice expander needs a MIDI input, pitch, velocity and gate outputs");
}

ProcessFunction MidiVoiceExpanderProcessor::getProcessFunction()
{
    return ProcessFunction::of<&MidiVoiceExpanderProcessor::process>(this);
}

void MidiVoiceExpanderProcessor::reset() noexcept
{
    std::fill(voices_.begin(), voices_.end(), Voice{});
    nextVoice_ = 0;
    pitchBend_ = 0;
}

void MidiVoiceExpanderProcessor::process(const BlockContext&)
{
    // Done even when there is no input to read; otherwise the gate events of the previous slice
    // would be seen again.
    for (std::int32_t v = 0; v < voiceCount_; ++v)
        static_cast<EventOutport*>(getPolyphonicOutport(2, v))->writableBuffer().clear();
    if (const auto* in =
            static_cast<const EventBuffer<MidiEvent>*>(resolvedEventBuffer(inports_[0]->source()))) {
        for (const MidiEvent& e : *in) {
            // The message holds the status in bits 0 to 7, the first data byte from bit 8 and the
            // second from bit 16. The low half of the status is the channel, counted from 0.
            const std::uint32_t status = e.message & 0xFF;
            if (std::int32_t(status & 0x0F) != channel_)
                continue;
            const std::uint32_t type = status >> 4;
            const std::uint8_t key = (e.message >> 8) & 0x7F;
            const std::uint32_t velocity = (e.message >> 16) & 0x7F;
            // A note-on with velocity 0 falls to the next branch, because MIDI treats it as a
            // note-off.
            if (type == 9 && velocity > 0) {
                // The voice is taken over whatever it plays. Its old key is overwritten, so a
                // later note-off for that key no longer matches this voice.
                Voice& voice = voices_[std::size_t(nextVoice_)];
                voice.key = key;
                voice.velocity = float(velocity) / 127;
                voice.soundingKey = key;
                static_cast<EventOutport*>(getPolyphonicOutport(2, nextVoice_))
                    ->writable<FloatEvent>()
                    .push({e.time, 1.0f});
                nextVoice_ = (nextVoice_ + 1) % voiceCount_;
            } else if (type == 8 || type == 9) {
                // Several voices can hold the same key, so the search goes on after a match. Pitch
                // and velocity stay as they are, and the voice keeps them after its gate closes.
                for (std::int32_t v = 0; v < voiceCount_; ++v)
                    if (voices_[std::size_t(v)].soundingKey == key)
                        static_cast<EventOutport*>(getPolyphonicOutport(2, v))
                            ->writable<FloatEvent>()
                            .push({e.time, 0.0f});
            } else if (type == 14) {
                // Joins two 7-bit halves: the shift by 9 leaves the second data byte in bits 7 to
                // 13, and key fills bits 0 to 6. The centre 8192 gives 0, the lowest value 0 gives
                // -1, and 16383 gives 8191/8192, just under 1.
                pitchBend_ = float(std::int32_t(((e.message >> 9) & 0x3F80) | key) - 8192) / 8192;
            }
        }
    }
    // Runs after all events, so the last value of a slice holds for the whole slice, however late
    // its event came; only gates keep their event times. Key 60 with the bend at -1 gives pitch
    // 58.
    for (std::int32_t v = 0; v < voiceCount_; ++v) {
        const Voice& voice = voices_[std::size_t(v)];
        AudioBuffer* pitch = ownAudioBuffer(getPolyphonicOutport(0, v));
        pitch->data()[0] = voice.key + 2 * pitchBend_;
        pitch->makeConstant();
        AudioBuffer* velocity = ownAudioBuffer(getPolyphonicOutport(1, v));
        velocity->data()[0] = voice.velocity;
        velocity->makeConstant();
    }
}

} // namespace engine
