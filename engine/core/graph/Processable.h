#pragma once

#include "engine/core/graph/ProcessFunction.h"

#include <cstdint>

namespace engine {

class Arguments;
class Outport;

// Base of everything the audio thread calls: nodes and processors. A processable caches the
// process function its parent calls once per slice; while it is disabled the cached function is
// "none", so the parent skips it. Every processable is 64-byte aligned, which keeps each object on
// cache lines of its own.
//
// Construction happens on the model thread while the object is not yet reachable; everything else
// runs on the audio thread (or, in a parallel run, on the worker running the owning component).
class alignas(64) Processable
{
public:
    Processable() = default;
    Processable(const Processable&) = delete;
    Processable& operator=(const Processable&) = delete;
    virtual ~Processable();

    virtual const Outport* getOutport(std::int32_t port) = 0;
    // Connects (outport given) or disconnects (null) the inport with this index.
    virtual void connectInport(std::int32_t port, const Outport* outport) = 0;
    // Applies a message command; the command keeps ownership of the arguments (may be null).
    virtual void applyAttribute(std::int32_t messageId, Arguments* arguments) = 0;
    // Stores the parent (null detaches) and caches the process function.
    virtual void attach(Processable* parent);
    // Re-caches the process function and, when it changed, tells the parent. `child` is the child
    // whose function changed; the base does not use it.
    virtual void refreshProcessFunction(Processable* child);
    // The function this object wants to be called with; the base wants none.
    virtual ProcessFunction getProcessFunction();

    const ProcessFunction& processFunction() const noexcept { return processFunction_; }
    Processable* parent() const noexcept { return parent_; }
    bool isDisabled() const noexcept { return disabled_; }
    // Takes the object out of processing or back in; call refreshProcessFunction afterwards so
    // that the parent stops or resumes calling it.
    void setDisabled(bool disabled) noexcept { disabled_ = disabled; }

private:
    ProcessFunction currentFunction() { return disabled_ ? ProcessFunction{} : getProcessFunction(); }

    ProcessFunction processFunction_;
    Processable* parent_ = nullptr;
    bool disabled_ = false;
};

} // namespace engine
