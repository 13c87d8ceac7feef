/*
 * Bridges an outport and an inport that differ in rate shift, channel layout or event kind.
 * OutportConverter::create checks the request and builds either an audio chain or a wrapper around
 * one event resampler. The audio constructor appends processors so that each reads the one before,
 * and processChain later runs them in that order with the context of their own shift.
 * connectInport swaps the source of the first stage alone, so the rest of the chain and its
 * buffers stay as built.
 */
#include "engine/core/processors/rates/OutportConverter.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/rates/ResamplingProcessors.h"

#include "base/core/String.h"

#include <algorithm>
#include <new>

namespace engine {

namespace {

// Bytes of one event of an event or discrete-parameter kind; 0 for other kinds.
std::int32_t eventSizeOf(PortKind kind)
{
    // A buffer for one event is made just to ask for its event size and is freed on return. This
    // allocates, which fits create's place on the model thread.
    std::unique_ptr<EventBufferBase> buffer(EventBufferBase::create(kind, 1));
    return buffer ? buffer->eventSize() : 0;
}

bool isEventOrParameter(std::int32_t kind)
{
    // Relies on the order of PortKind: the kinds from trigger to pointerParameter have to stay one
    // unbroken run.
    return kind >= std::int32_t(PortKind::trigger) && kind <= std::int32_t(PortKind::pointerParameter);
}

} // namespace

// The order of the checks decides what is reported. The kind that asks for no conversion leaves
// first, even with a bad shift, and the shifts are checked before the kinds are compared. The
// caller owns the returned converter.
OutportConverter* OutportConverter::create(const Outport* source, std::int32_t sourceShift,
                                           std::int32_t targetShift, std::int32_t sourceKind,
                                           std::int32_t targetKind,
                                           const ProcessorCreationParameters& parameters, bool polyphase,
                                           ProcessingFormat format)
{
    if (targetKind == noConversionKind)
        return nullptr;
    const auto validShift = [](std::int32_t s) { return s >= 0 && s <= BlockContext::maxRateShift; };
    if (!validShift(sourceShift) || !validShift(targetShift)) {
        reportProcessorFault("Illegal state: rate shift out of range", __FILE__, __LINE__);
        return nullptr;
    }
    const auto isAudio = [](std::int32_t kind) { return kind >= 0 && kind <= 2; };
    if (isAudio(sourceKind) && isAudio(targetKind)) {
        // Equal rates and layouts connect directly: a converter would have an empty chain.
        if (sourceShift == targetShift && sourceKind == targetKind)
            return nullptr;
        return new AudioOutportConverter(source, sourceShift, targetShift, PortKind(sourceKind),
                                         PortKind(targetKind), parameters, polyphase, format);
    }
    if (isEventOrParameter(sourceKind) && isEventOrParameter(targetKind)) {
        // The resampler copies events byte for byte at the target kind's size.
        if (eventSizeOf(PortKind(sourceKind)) != eventSizeOf(PortKind(targetKind))) {
            reportProcessorFault("Illegal state: cant convert between events of different sizes", __FILE__,
                                 __LINE__);
            return nullptr;
        }
        // Unlike audio, events get a converter even when rate and kind are equal; its shift
        // difference is then 0.
        return new EventOutportConverter(source, sourceShift, targetShift, PortKind(targetKind), parameters,
                                         format);
    }
    reportProcessorFault("Illegal state: cant make a audio<->event connection", __FILE__, __LINE__);
    return nullptr;
}

void OutportConverter::connectInport(std::int32_t port, const Outport* outport)
{
    // Connecting the present source again does nothing. A null outport differs from a connected
    // one and so goes through to the first stage, which is how a converter is detached.
    if (port != 0 || outport == source_)
        return;
    source_ = outport;
    connectSource(outport);
}

// --- Audio.

AudioOutportConverter::AudioOutportConverter(const Outport* source, std::int32_t sourceShift,
                                             std::int32_t targetShift, PortKind sourceKind,
                                             PortKind targetKind,
                                             const ProcessorCreationParameters& parameters, bool polyphase,
                                             ProcessingFormat format)
    : OutportConverter(
          source, false,
          {sourceShift, targetShift, std::int32_t(sourceKind), std::int32_t(targetKind), polyphase}),
      current_(source)
{
    // The two singletons have unrelated pointer-free types as far as the conditional operator is
    // concerned, so one side is cast to the common base to give both a shared type.
    const ProcessorCreator& down =
        polyphase ? static_cast<const ProcessorCreator&>(
                        ProcessorCreatorSingleton<PolyphaseDownsamplingProcessor>::instance())
                  : ProcessorCreatorSingleton<DownsamplingProcessor>::instance();
    const ProcessorCreator& up =
        polyphase ? static_cast<const ProcessorCreator&>(
                        ProcessorCreatorSingleton<PolyphaseUpsamplingProcessor>::instance())
                  : ProcessorCreatorSingleton<UpsamplingProcessor>::instance();
    // s is the rate the chain has reached. From shift 3 to 1 with a change of layout, the stages
    // are a downsampler at 3, one at 2 and the channel converter at 1.
    std::int32_t s = sourceShift;
    PortKind kind = sourceKind;
    for (; s > targetShift; --s)
        append(down, kind, kind, s, parameters, format);
    // s is now the lower of the two shifts, so the channel conversion handles the fewest frames.
    if (sourceKind != targetKind) {
        append(ProcessorCreatorSingleton<ChannelConverterProcessor>::instance(), sourceKind, targetKind, s,
               parameters, format);
        kind = targetKind;
    }
    // s rises before the call because an upsampler runs at its higher rate: from 0 to 2 the stages
    // get shifts 1 and 2.
    while (s < targetShift)
        append(up, kind, kind, ++s, parameters, format);
}

AudioOutportConverter::~AudioOutportConverter() = default;

// Adds one stage at the end of the chain and moves current_ on to its outport, which the next
// stage will read. The vectors of processors, functions and shifts grow together, since
// processChain uses one index for all three.
void AudioOutportConverter::append(const ProcessorCreator& creator, PortKind inputKind, PortKind outputKind,
                                   std::int32_t shift, const ProcessorCreationParameters& parameters,
                                   ProcessingFormat format)
{
    ProcessorCreationRecord record;
    makeCreationRecord(record, &creator, {inputKind}, {outputKind}, shift, format);
    std::unique_ptr<Processor> processor(static_cast<Processor*>(creator.create(record, parameters)));
    if (!processor)
        throw std::bad_alloc();
    processor->connectInport(0, current_);
    current_ = processor->getOutport(0);
    // A disabled processor gets an empty function, which processChain skips; its place in the
    // chain remains.
    functions_.push_back(processor->isDisabled() ? ProcessFunction{} : processor->getProcessFunction());
    shifts_.push_back(shift);
    processors_.push_back(std::move(processor));
}

// Needs at least one stage. create ensures this by making no converter when both shift and layout
// are equal.
void AudioOutportConverter::connectSource(const Outport* source)
{
    processors_.front()->connectInport(0, source);
    // The function is asked for again because the stored one was chosen with the former source.
    // Later stages read outports inside the chain, so theirs are kept.
    functions_.front() =
        processors_.front()->isDisabled() ? ProcessFunction{} : processors_.front()->getProcessFunction();
}

const Outport* AudioOutportConverter::getOutport(std::int32_t port)
{
    if (port != 0)
        return nullptr;
    return processors_.at(processors_.size() - 1)->getOutport(0);
}

ProcessFunction AudioOutportConverter::getProcessFunction()
{
    // The shortcut holds only for shift 0, where the caller's context already fits. A lone
    // resampler at shift 1 still goes through processChain, which looks up the context for its
    // rate.
    if (processors_.size() == 1 && shifts_[0] == 0)
        return functions_[0];
    return ProcessFunction::of<&AudioOutportConverter::processChain>(this);
}

void AudioOutportConverter::processChain(const BlockContext& context)
{
    for (std::size_t i = 0; i < processors_.size(); ++i) {
        if (functions_[i].isNone())
            continue;
        // Without a context for this shift the stage is passed over, but the loop goes on to the
        // later ones.
        if (const BlockContext* own = context.atRateShift(shifts_[i]))
            functions_[i](*own);
    }
}

// --- Events.

EventOutportConverter::EventOutportConverter(const Outport* source, std::int32_t sourceShift,
                                             std::int32_t targetShift, PortKind kind,
                                             const ProcessorCreationParameters& parameters,
                                             ProcessingFormat format)
    : OutportConverter(source, true,
                       {sourceShift, targetShift, std::int32_t(kind), std::int32_t(kind), false})
{
    const ProcessorCreator& creator = ProcessorCreatorSingleton<EventResamplerProcessor>::instance();
    ProcessorCreationRecord record;
    // The resampler is created at the source's rate; the target's rate enters through the shift
    // difference alone.
    makeCreationRecord(record, &creator, {kind}, {kind}, sourceShift, format);
    resampler_.reset(static_cast<EventResamplerProcessor*>(creator.create(record, parameters)));
    if (!resampler_)
        throw std::bad_alloc();
    // From shift 0 to 1 the difference is 1 and an event at frame 3 comes out at frame 6; from 1
    // to 0 it is -1.
    resampler_->setShiftDifference(targetShift - sourceShift);
    // Room for every event the source can hold, so that none is dropped on the way; a converter
    // made without its source reserves for the largest event buffer a port declares.
    if (const EventBufferBase* buffer = resolvedEventBuffer(source))
        resampler_->reserve(buffer->capacity());
    else
        resampler_->reserve(unboundEventCapacity);
    resampler_->connectInport(0, source);
    resampler_->attach(nullptr);
}

EventOutportConverter::~EventOutportConverter() = default;

// Repeats the constructor's last two steps but reserves nothing. A source connected later has to
// do with the room taken at construction.
void EventOutportConverter::connectSource(const Outport* source)
{
    resampler_->connectInport(0, source);
    resampler_->attach(nullptr);
}

const Outport* EventOutportConverter::getOutport(std::int32_t port)
{
    return port == 0 ? resampler_->getOutport(0) : nullptr;
}

ProcessFunction EventOutportConverter::getProcessFunction()
{
    return resampler_->processFunction();
}

// --- Channels.

ChannelConverterProcessor::ChannelConverterProcessor(const ProcessorCreationRecord& record,
                                                     const ProcessorCreationParameters&)
    : output_(record.format.blockSize << record.rateShift,
              record.outputs.count > 0 ? std::max(audioChannels(record.outputs.kinds[0]), 1) : 1),
      inputChannels_(record.inputs.count > 0 ? audioChannels(record.inputs.kinds[0]) : 0)
{
}

ProcessFunction ChannelConverterProcessor::getProcessFunction()
{
    const std::int32_t outputChannels = output_.buffer()->channels;
    if (inputChannels_ == 1 && outputChannels == 2)
        return ProcessFunction::of<&ChannelConverterProcessor::monoToStereo>(this);
    if (inputChannels_ == 2 && outputChannels == 1)
        return ProcessFunction::of<&ChannelConverterProcessor::stereoToMono>(this);
    // Four channels to two, for instance, end here with an empty function, which the audio chain
    // skips.
    return {};
}

void ChannelConverterProcessor::monoToStereo(const BlockContext& context)
{
    // With no buffer behind the source the output is left as it was.
    if (const AudioBuffer* in = resolvedAudioBuffer(input_.source()))
        AudiobufferOperations::monoToStereo(output_.buffer(), in, std::uint32_t(context.frames));
}

void ChannelConverterProcessor::stereoToMono(const BlockContext& context)
{
    if (const AudioBuffer* in = resolvedAudioBuffer(input_.source()))
        AudiobufferOperations::stereoToMono(output_.buffer(), in, std::uint32_t(context.frames));
}

} // namespace engine
