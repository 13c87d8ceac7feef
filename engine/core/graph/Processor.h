#pragma once

#include "engine/core/graph/Processable.h"

#include "base/core/String.h"

#include <cstdint>

namespace engine {

class Inport;

// Base of every unit of signal work inside a node: a processable with inports and outports that a
// processor creator builds from a creation record. Connecting an inport tells the processor
// (inportConnected) so that it can re-select its routine or become ready.
//
// Built on the model thread while unreachable; everything else runs on the thread that runs the
// owning node.
class Processor : public Processable
{
public:
    // Connects the inport to the outport (null disconnects it) and tells the processor when that
    // changed anything. An index without an inport is ignored.
    void connectInport(std::int32_t port, const Outport* outport) override;
    // Messages a processor does not know are ignored.
    void applyAttribute(std::int32_t, Arguments*) override {}

    // Whether the processor may run: every inport it needs is connected.
    virtual bool isReady() { return true; }
    // Splits one input into per-voice outputs.
    virtual bool isVoiceExpander() { return false; }
    // Combines per-voice inputs into one output.
    virtual bool isVoiceReducer() { return false; }
    // The inport with this index; null past the last.
    virtual Inport* getInport(std::int32_t port) = 0;
    virtual void inportConnected(std::int32_t) {}
    virtual void inportDisconnected(std::int32_t) {}
    // Whether the processor can run while this inport is unconnected.
    virtual bool isInportOptional(std::int32_t) { return false; }
    // The component was switched on or off.
    virtual void activate() {}
    virtual void deactivate() {}
    // Takes what the processor keeps from slice to slice and that changes what it outputs (phases,
    // filter memories, envelopes, voices, delay lines, ramps, random sequences) back to what it was
    // when the processor was built; its settings, ports and connections stay. On the thread that
    // runs the processor, between slices: allocates nothing, locks nothing.
    virtual void reset() noexcept {}
    virtual std::int32_t inportCount() = 0;
    virtual std::int32_t outportCount() = 0;
};

// Prints the assertion report of a processor that meets something it cannot do ("Not implemented",
// a text it cannot parse) and goes on: the report is the ordinary assertion's, but the failure is
// not thrown to the caller, which keeps its previous state. Nothing while assertions are off.
// Model thread only: the report is built and printed.
void reportProcessorFault(const base::core::String& message, const char* sourcePath, std::int32_t line);

} // namespace engine
