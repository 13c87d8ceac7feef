/*
 * Provides the processors of the sample atoms. The sample reference processor takes media
 * references from messages, announces them as pointer events at the next slice and sends replaced
 * ones back in later messages. It moves each reference through three handles, pending, current and
 * retired, by swapping, so processing neither acquires nor releases one. The sample data processor
 * only keeps its event outport in order from slice to slice, and the others create their ports and
 * bind their process functions.
 */
#include "engine/mirror/sampling/SampleAtomProcessors.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/port/Event.h"
#include "engine/core/port/EventOutport.h"

namespace kvl::mirror {

namespace {

// The source of handles that hold no reference: it is never asked for anything.
class NoMedia final : public engine::MediaItemSource
{
public:
    engine::MediaItemReference* acquireSampleMediaItem(const base::core::String&, std::uint64_t) override
    {
        return nullptr;
    }
    void releaseReference(engine::MediaItemReference*) override {}
};

// A handle needs a source even when it holds nothing, so empty ones share this static object. The
// given source is used only when it comes with a reference.
engine::MediaItemSource& sourceOf(const SampleReferenceSettings& settings)
{
    static NoMedia none;
    return settings.source && settings.reference ? *settings.source : none;
}

// Starts an event outport's slice: a discrete parameter keeps its last event, carried; any other
// event outport starts empty.
void startSlice(engine::Outport& outport, engine::PortKind kind) noexcept
{
    auto& events = static_cast<engine::EventOutport&>(outport);
    // The kind must match the outport's real type, since both casts here are unchecked. Outports
    // without a buffer are left alone.
    if (engine::isDiscreteParameterKind(kind))
        static_cast<engine::DiscreteParameterOutport&>(events).carryLastValue();
    else if (events.buffer())
        events.writableBuffer().clear();
}

} // namespace

// Sample reference -----------------------------------------------------------------------------------

SampleReferenceAtomProcessor::SampleReferenceAtomProcessor(
    const engine::ProcessorCreationRecord& record, const engine::ProcessorCreationParameters& parameters,
    SampleReferenceSettings settings)
    : pending_(sourceOf(settings), settings.reference), current_(sourceOf({}), nullptr),
      retired_(sourceOf({}), nullptr)
{
    createPorts(record, parameters);
    // A reference given at construction is not announced here. It waits as pending and goes out in
    // the first processed slice, just like one from a message.
    hasPending_ = settings.reference != nullptr;
    // The port count is tested first, so the kind of output 0 is read only when that port exists.
    supported_ = outportCount() >= 1 && record.outputs.kinds[0] == engine::PortKind::pointerParameter;
    if (!supported_) {
        engine::reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
        return;
    }
    // Puts a null pointer in the outport before any slice has run, so that a reader finds an event
    // there and takes it as no media.
    static_cast<engine::EventOutport&>(*outports_[0])
        .writable<engine::PointerEvent<void>>()
        .push({0, nullptr});
}

SampleReferenceAtomProcessor::~SampleReferenceAtomProcessor() = default;

engine::ProcessFunction SampleReferenceAtomProcessor::getProcessFunction()
{
    // An unsupported record gets an empty function, which keeps process from treating a missing or
    // different port as a pointer outport.
    return supported_ ? engine::ProcessFunction::of<&SampleReferenceAtomProcessor::process>(this)
                      : engine::ProcessFunction{};
}

void SampleReferenceAtomProcessor::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    common_atoms::line::sample_reference_atom::dispatchMessage(*this, messageId, arguments);
}

void SampleReferenceAtomProcessor::onMediaItem(engine::OwnedObject* object)
{
    auto* handle = dynamic_cast<engine::MediaItemHandle*>(object);
    // An object of another type, or none, leaves the pending reference and its flag untouched.
    if (!handle)
        return;
    // The replaced pending reference goes back in the message; an empty return slot takes the
    // reference that the last announcement replaced.
    pending_.swap(*handle);
    // Set even when the new handle holds no reference, so that a message can also announce that
    // the media is gone.
    hasPending_ = true;
    // Say A is retired, B is current and C arrives: pending was empty, so the message's handle is
    // empty after the first swap and carries A home. If D arrives before the next slice, it takes
    // C back, which was never announced.
    if (!handle->reference() && retired_.reference())
        retired_.swap(*handle);
}

void SampleReferenceAtomProcessor::process(const engine::BlockContext&)
{
    startSlice(*outports_[0], engine::PortKind::pointerParameter);
    // With a reference still waiting for its way back, the announcement waits for the next message
    // to take it; the commands of one slice leave at most one behind.
    if (!hasPending_ || retired_.reference())
        return;
    // The order matters. Retired is empty at this point, so the first swap empties current and the
    // second leaves pending empty: from current A and pending B to retired A, current B. Reversing
    // the swaps would retire B unannounced and bring A back as current.
    retired_.swap(current_);
    current_.swap(pending_);
    hasPending_ = false;
    static_cast<engine::EventOutport&>(*outports_[0])
        .writable<engine::PointerEvent<void>>()
        .push({0, current_.reference()});
}

// The inert processors ---------------------------------------------------------------------------------

SampleDataProcessor::SampleDataProcessor(const engine::ProcessorCreationRecord& record,
                                         const engine::ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    if (outportCount() > 0)
        kind_ = record.outputs.kinds[0];
}

engine::ProcessFunction SampleDataProcessor::getProcessFunction()
{
    // Kinds that are neither events nor discrete parameters get no function, because process
    // treats port 0 as an event outport. This choice also guards the case without a matching port
    // kind.
    return engine::isEventKind(kind_) || engine::isDiscreteParameterKind(kind_)
               ? engine::ProcessFunction::of<&SampleDataProcessor::process>(this)
               : engine::ProcessFunction{};
}

void SampleDataProcessor::process(const engine::BlockContext&)
{
    // No event is ever added: a discrete parameter repeats its last value and an event stream
    // stays empty.
    startSlice(*outports_[0], kind_);
}

MediaLengthProcessor::MediaLengthProcessor(const engine::ProcessorCreationRecord& record,
                                           const engine::ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

engine::ProcessFunction MediaLengthProcessor::getProcessFunction()
{
    // Bound without looking at the ports that the record asked for, unlike the sample data
    // processor.
    return engine::ProcessFunction::of<&MediaLengthProcessor::process>(this);
}

MediaSamplerateProcessor::MediaSamplerateProcessor(const engine::ProcessorCreationRecord& record,
                                                   const engine::ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

engine::ProcessFunction MediaSamplerateProcessor::getProcessFunction()
{
    return engine::ProcessFunction::of<&MediaSamplerateProcessor::process>(this);
}

SampleRecorderProcessor::SampleRecorderProcessor(const engine::ProcessorCreationRecord& record,
                                                 const engine::ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

} // namespace kvl::mirror
