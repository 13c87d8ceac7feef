#pragma once
// The nodes of the analysis atoms with one inport: the note observer and the one-value meters.
// Each runs while should-be-updated is set and its inport is connected (a connection change
// re-caches the routine), and writes its record in the meter memory.

#include "engine/core/port/Inport.h"
#include "engine/core/processors/analysis/MeterIndicators.h"
#include "engine/core/processors/analysis/NoteObserver.h"
#include "engine/mirror/analysis/AnalysisAtomNode.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

// The common part: one inport of a kind, and the routine `Process` of the class.
class SingleInportAnalysisNode : public SharedMemoryAnalysisAtomNode
{
public:
    SingleInportAnalysisNode(const AnalysisNodeSetup& setup, engine::PortKind kind);

    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    std::int32_t inportCount() override { return 1; }
    engine::PortKind inportKind(std::int32_t port) override
    {
        return port == 0 ? kind_ : engine::PortKind::none;
    }
    void refreshProcessFunction(engine::Processable* child) override;

protected:
    bool runs() const noexcept { return shouldBeUpdated() && input_->isConnected(); }
    // The routine was taken away; nothing by default.
    virtual void stopped() {}

    std::unique_ptr<engine::Inport> input_;

private:
    engine::PortKind kind_;
};

// Shows the held keys, choked keys, velocities and expressions of the notes that pass
// (engine::NoteObserver), delayed by the slice's processing delay less the absolute delay.
class NoteObserverAtomNode final : public SingleInportAnalysisNode
{
public:
    explicit NoteObserverAtomNode(const AnalysisNodeSetup& setup);

    engine::ProcessFunction getProcessFunction() override;
    // Forgets the node's own held keys; the record stays.
    void deactivate() override;
    void process(const engine::BlockContext& context) noexcept;

    const engine::NoteObserver& observer() const noexcept { return observer_; }

private:
    engine::NoteObserver observer_;
};

// 1 while any key of its note input is held; 0 written on deactivation.
class NoteLedAtomNode final : public SingleInportAnalysisNode
{
public:
    explicit NoteLedAtomNode(const AnalysisNodeSetup& setup);

    engine::ProcessFunction getProcessFunction() override;
    void deactivate() override;
    void process(const engine::BlockContext& context) noexcept;

private:
    void stopped() override { led_.clear(); }

    engine::NoteLed led_;
};

// Lit for 100 ms after the last trigger event.
class TriggerLedAtomNode final : public SingleInportAnalysisNode
{
public:
    explicit TriggerLedAtomNode(const AnalysisNodeSetup& setup);

    engine::ProcessFunction getProcessFunction() override;
    void process(const engine::BlockContext& context) noexcept;

private:
    engine::TriggerLed led_;
};

// The first frame of its mono input in meter-update slices, away from the rest value (0 for the
// value LED, 1 for the gain change meter); the rest value written on deactivation.
class ValueLedAtomNode final : public SingleInportAnalysisNode
{
public:
    ValueLedAtomNode(const AnalysisNodeSetup& setup, float restValue);

    // The one input takes a source given under any index.
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    engine::ProcessFunction getProcessFunction() override;
    void deactivate() override;
    void process(const engine::BlockContext& context) noexcept;

private:
    engine::ValueLed led_;
};

// The value of its integer parameter; 0 written on deactivation.
class IntObserverAtomNode final : public SingleInportAnalysisNode
{
public:
    explicit IntObserverAtomNode(const AnalysisNodeSetup& setup);

    engine::ProcessFunction getProcessFunction() override;
    void deactivate() override;
    void process(const engine::BlockContext& context) noexcept;
};

} // namespace kvl::mirror
