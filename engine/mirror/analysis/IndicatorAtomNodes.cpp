/*
 * Passes the note, trigger, audio or integer input of one inport to a small meter object, which
 * gets this node's record to write into. The shared base class owns the inport and re-caches the
 * routine after a connection change, whereupon getProcessFunction hands out process or an empty
 * function, depending on runs(). The process methods rely on that choice and do not test the
 * connection themselves. A node that overrides deactivate lets the base class deactivate first,
 * then clears its held keys or puts its record to rest.
 */
#include "engine/mirror/analysis/IndicatorAtomNodes.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

namespace kvl::mirror {
namespace {

// The routine is a template argument, so each node binds its own process at compile time, and only
// the condition and the node are passed at run time. The empty function is what
// refreshProcessFunction later recognises through isNone().
template <auto Routine, class Node> engine::ProcessFunction routineWhile(bool runs, Node* node)
{
    return runs ? engine::ProcessFunction::of<Routine>(node) : engine::ProcessFunction{};
}

} // namespace

SingleInportAnalysisNode::SingleInportAnalysisNode(const AnalysisNodeSetup& setup, engine::PortKind kind)
    : SharedMemoryAnalysisAtomNode(setup), input_(engine::Inport::create(kind)), kind_(kind)
{
}

void SingleInportAnalysisNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    // Another port leaves both the present connection and the cached routine as they were.
    if (port != 0)
        return;
    if (outport)
        input_->connect(outport);
    else
        input_->disconnect();
    // Has to follow the connect or disconnect, since runs() reads isConnected() and would
    // otherwise choose the routine from the old state.
    recache();
}

void SingleInportAnalysisNode::refreshProcessFunction(engine::Processable* child)
{
    // Read before the base class refreshes the routine, because afterwards the old state is gone.
    // Only a step from running to none calls stopped(); a second refresh while still disconnected
    // does nothing more.
    const bool wasRunning = !processFunction().isNone();
    SharedMemoryAnalysisAtomNode::refreshProcessFunction(child);
    if (wasRunning && processFunction().isNone())
        stopped();
}

NoteObserverAtomNode::NoteObserverAtomNode(const AnalysisNodeSetup& setup)
    : SingleInportAnalysisNode(setup, engine::PortKind::note)
{
}

engine::ProcessFunction NoteObserverAtomNode::getProcessFunction()
{
    return routineWhile<&NoteObserverAtomNode::process>(runs(), this);
}

void NoteObserverAtomNode::deactivate()
{
    SingleInportAnalysisNode::deactivate();
    observer_.clearHeld();
}

void NoteObserverAtomNode::process(const engine::BlockContext& context) noexcept
{
    const engine::EventsOf<engine::NoteEvent> events(input_.get());
    // The slice's delay is widened to 64 bits before the subtraction. A processing delay of 512
    // with an absolute delay of 128 passes 384.
    observer_.process(events.events, events.count, context.frames,
                      std::int64_t(context.processingDelay) - absoluteDelay(),
                      record(engine::NoteObserver::recordBytes));
}

NoteLedAtomNode::NoteLedAtomNode(const AnalysisNodeSetup& setup)
    : SingleInportAnalysisNode(setup, engine::PortKind::note)
{
}

engine::ProcessFunction NoteLedAtomNode::getProcessFunction()
{
    return routineWhile<&NoteLedAtomNode::process>(runs(), this);
}

void NoteLedAtomNode::deactivate()
{
    SingleInportAnalysisNode::deactivate();
    // stopped() only clears the LED's own state and touches no record, so the resting value has to
    // be written here.
    led_.rest(record(engine::NoteLed::recordBytes));
}

void NoteLedAtomNode::process(const engine::BlockContext&) noexcept
{
    const engine::EventsOf<engine::NoteEvent> events(input_.get());
    led_.process(events.events, events.count, record(engine::NoteLed::recordBytes));
}

TriggerLedAtomNode::TriggerLedAtomNode(const AnalysisNodeSetup& setup)
    : SingleInportAnalysisNode(setup, engine::PortKind::trigger)
{
}

engine::ProcessFunction TriggerLedAtomNode::getProcessFunction()
{
    return routineWhile<&TriggerLedAtomNode::process>(runs(), this);
}

void TriggerLedAtomNode::process(const engine::BlockContext& context) noexcept
{
    const engine::EventsOf<engine::Event> events(input_.get());
    // The slice length and sample rate let the LED time its 100 ms: at 48000 Hz that is 4800
    // frames, or ten slices of 480.
    led_.process(events.events, events.count, context.frames, context.sampleRate,
                 record(engine::TriggerLed::recordBytes));
}

ValueLedAtomNode::ValueLedAtomNode(const AnalysisNodeSetup& setup, float restValue)
    : SingleInportAnalysisNode(setup, engine::PortKind::audioMono), led_(restValue)
{
}

void ValueLedAtomNode::connectInport(std::int32_t, const engine::Outport* outport)
{
    // Replacing the index with 0 gets past the base class's port test, so a source given for port
    // 3 still reaches the inport instead of being ignored.
    SingleInportAnalysisNode::connectInport(0, outport);
}

engine::ProcessFunction ValueLedAtomNode::getProcessFunction()
{
    return routineWhile<&ValueLedAtomNode::process>(runs(), this);
}

void ValueLedAtomNode::deactivate()
{
    SingleInportAnalysisNode::deactivate();
    led_.rest(record(engine::ValueLed::recordBytes));
}

void ValueLedAtomNode::process(const engine::BlockContext& context) noexcept
{
    led_.process(engine::monoAt(*engine::audioInputOf(input_.get()), 0), context.meterUpdate,
                 record(engine::ValueLed::recordBytes));
}

IntObserverAtomNode::IntObserverAtomNode(const AnalysisNodeSetup& setup)
    : SingleInportAnalysisNode(setup, engine::PortKind::intParameter)
{
}

engine::ProcessFunction IntObserverAtomNode::getProcessFunction()
{
    return routineWhile<&IntObserverAtomNode::process>(runs(), this);
}

void IntObserverAtomNode::deactivate()
{
    SingleInportAnalysisNode::deactivate();
    engine::IntObserver::rest(record(engine::IntObserver::recordBytes));
}

void IntObserverAtomNode::process(const engine::BlockContext&) noexcept
{
    const engine::EventsOf<engine::IntEvent> events(input_.get());
    engine::IntObserver::process(events.events, events.count, record(engine::IntObserver::recordBytes));
}

} // namespace kvl::mirror
