/*
 * Gathers two audio signals, their display and trigger settings and note events into one slice
 * description per block, and hands it to the oscilloscope together with the node's record. Signals
 * A and B must be connected for the routine to run at all; the other inports are optional, and
 * flags or a count tell the oscilloscope which of them delivered something. Connection changes of
 * the two signals and the frozen state re-cache the routine, and a refresh that finds the node
 * unable to run restarts the capture.
 */
#include "engine/mirror/analysis/OscilloscopeNode.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

namespace kvl::mirror {
namespace {

using engine::PortKind;

// Indexed by port number, so the order has to match the Port enumerators below. The constructor
// creates the inports from this table and inportKind answers from it, which keeps the two in
// agreement.
constexpr PortKind kinds[OscilloscopeNode::inports] = {
    PortKind::audioMono,    PortKind::audioMono,    PortKind::audioMono, PortKind::audioMono,
    PortKind::audioMono,    PortKind::intParameter, PortKind::audioMono, PortKind::audioMono,
    PortKind::intParameter, PortKind::intParameter, PortKind::note};

enum Port : std::int32_t {
    signalA,
    signalB,
    timeBase,
    scaleA,
    scaleB,
    mode,
    level,
    holdOff,
    slope,
    showB,
    notes
};

// The first frame of an audio inport, when it is connected.
bool firstFrame(const engine::Inport* inport, float& value) noexcept
{
    // An unconnected inport leaves value untouched, so the caller must look at the returned flag
    // before using it.
    if (!inport->isConnected())
        return false;
    value = engine::monoAt(*engine::audioInputOf(inport), 0);
    return true;
}

// The last value of an integer parameter, when it has one.
bool lastValue(const engine::Inport* inport, std::int32_t& value) noexcept
{
    const engine::EventsOf<engine::IntEvent> events(inport);
    if (events.count == 0)
        return false;
    // The last event of the slice wins: values 2, 5 and 1 yield 1. The test for an empty list
    // above also keeps the index from becoming -1.
    value = events.events[events.count - 1].value;
    return true;
}

} // namespace

OscilloscopeNode::OscilloscopeNode(const AnalysisNodeSetup& setup, bool frozen)
    : SharedMemoryAnalysisAtomNode(setup), frozen_(frozen)
{
    for (std::int32_t i = 0; i < inports; ++i)
        inports_[i] = engine::Inport::create(kinds[i]);
}

OscilloscopeNode::~OscilloscopeNode()
{
    // The array holds plain pointers that the node owns, so each inport created in the constructor
    // is deleted here.
    for (engine::Inport* inport : inports_)
        delete inport;
}

void OscilloscopeNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port < 0 || port >= inports)
        return;
    if (outport)
        inports_[port]->connect(outport);
    else
        inports_[port]->disconnect();
    // Only these two connections enter into runs(). The remaining inports are examined anew in
    // every slice, so a change there needs no new routine.
    if (port == signalA || port == signalB)
        recache();
}

void OscilloscopeNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::oscilloscope_atom::dispatchMessage(*this, messageId, arguments))
        SharedMemoryAnalysisAtomNode::applyAttribute(messageId, arguments);
}

void OscilloscopeNode::onIsFrozen(bool frozen)
{
    // Stored before re-caching, because runs() reads the flag when the routine is chosen.
    frozen_ = frozen;
    recache();
}

bool OscilloscopeNode::runs() const noexcept
{
    return shouldBeUpdated() && inports_[signalA]->isConnected() && inports_[signalB]->isConnected() &&
           !frozen_;
}

engine::ProcessFunction OscilloscopeNode::getProcessFunction()
{
    return runs() ? engine::ProcessFunction::of<&OscilloscopeNode::process>(this) : engine::ProcessFunction{};
}

void OscilloscopeNode::refreshProcessFunction(engine::Processable* child)
{
    SharedMemoryAnalysisAtomNode::refreshProcessFunction(child);
    if (!runs())
        restart();
}

void OscilloscopeNode::activate()
{
    SharedMemoryAnalysisAtomNode::activate();
    restart();
}

void OscilloscopeNode::resetState()
{
    restart();
}

engine::PortKind OscilloscopeNode::inportKind(std::int32_t port)
{
    return port >= 0 && port < inports ? kinds[port] : PortKind::none;
}

void OscilloscopeNode::process(const engine::BlockContext& context) noexcept
{
    engine::Oscilloscope::Slice slice;
    // Dereferenced by no check here: runs() has already required both signals to be connected.
    slice.a = engine::audioInputOf(inports_[signalA]);
    slice.b = engine::audioInputOf(inports_[signalB]);
    slice.frames = context.frames;
    slice.rate = context.sampleRate;
    slice.hasTimeBase = firstFrame(inports_[timeBase], slice.timeBase);
    slice.hasScaleA = firstFrame(inports_[scaleA], slice.scaleA);
    slice.hasScaleB = firstFrame(inports_[scaleB], slice.scaleB);
    slice.hasLevel = firstFrame(inports_[level], slice.level);
    slice.hasHoldOff = firstFrame(inports_[holdOff], slice.holdOffSeconds);
    slice.hasMode = lastValue(inports_[mode], slice.mode);
    slice.hasSlope = lastValue(inports_[slope], slice.slope);
    std::int32_t show = 0;
    // Events that are merely carried do not count as a change. The second operand is then skipped
    // and show stays 0, so showB means something only when showBChanged is set: a new event of
    // value 1 gives true for both, a carried 1 gives false for both.
    slice.showBChanged = !engine::EventsOf<engine::IntEvent>(inports_[showB]).onlyCarried() &&
                         lastValue(inports_[showB], show);
    slice.showB = show != 0;
    // The slice borrows the event pointer, so this view stays in scope until the oscilloscope has
    // processed the slice.
    const engine::EventsOf<engine::NoteEvent> noteEvents(inports_[notes]);
    slice.notes = noteEvents.events;
    slice.noteCount = noteEvents.count;
    scope_.process(slice, record(engine::Oscilloscope::recordBytes));
}

void OscilloscopeNode::restart()
{
    scope_.restart(record(engine::Oscilloscope::recordBytes));
}

} // namespace kvl::mirror
