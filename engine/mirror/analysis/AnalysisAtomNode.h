#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/messages/kavel_core/AnalysisAtomLine.h"
#include "engine/mirror/messages/kavel_core/SharedMemoryAnalysisAtomLine.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvl::mirror {

// What the model hands an analysis node when it builds one (model thread): the atom, the node of
// its analysis helper (which the analysis node then owns; none for an atom without a helper) and
// the atom's absolute delay in frames.
struct AnalysisNodeSetup
{
    core::EngineObject* atom = nullptr;
    EngineAnalysisHelperNode* helper = nullptr;
    std::int32_t absoluteDelay = 0;
};

// The node of an analysis atom: it is itself what its parent runs once per slice (no processors,
// no outports). It owns its helper's node, attached below it, which forwards should-be-updated (and,
// for a shared-memory helper, the record offset) to it under the analysis atom's own messages.
// Messages: should-be-updated (re-caches the routine), the absolute delay.
//
// Built on the model thread while unreachable; everything else on the audio thread.
class AnalysisAtomNode : public ComponentNode, protected core::line::analysis_atom::Messages
{
public:
    explicit AnalysisAtomNode(const AnalysisNodeSetup& setup);
    ~AnalysisAtomNode() override;

    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    std::int32_t outportCount() override { return 0; }
    engine::PortKind outportKind(std::int32_t) override { return engine::PortKind::none; }

    bool shouldBeUpdated() const noexcept { return shouldBeUpdated_; }
    std::int32_t absoluteDelay() const noexcept { return absoluteDelay_; }
    EngineAnalysisHelperNode* helperNode() const noexcept { return helper_.get(); }

protected:
    // The second bit of the component flags mirrors should-be-updated.
    static constexpr std::uint8_t updatedFlag = 2;

    // Re-caches the routine and tells the parent when it changed.
    void recache() { refreshProcessFunction(this); }
    void onShouldBeUpdated(bool on) override;
    void onAbsoluteDelay(std::int32_t frames) override { absoluteDelay_ = frames; }

private:
    std::unique_ptr<EngineAnalysisHelperNode> helper_;
    bool shouldBeUpdated_ = false;
    std::int32_t absoluteDelay_;
};

// An analysis node with a record in the meter memory at the offset its helper gives (-1 none). A
// record that would not fit the mapping at that offset is not written.
class SharedMemoryAnalysisAtomNode : public AnalysisAtomNode,
                                     private core::line::shared_memory_analysis_atom::Messages
{
public:
    explicit SharedMemoryAnalysisAtomNode(const AnalysisNodeSetup& setup);

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    std::int32_t recordOffset() const noexcept { return offset_; }
    // The meter memory written to: the process's own unless a test gives another.
    void setMeterMemory(const engine::MeterMemory* memory) noexcept { meter_ = memory; }
    void useServices(engine::EngineServices& services) override { meter_ = &services.meterMemory(); }

protected:
    // The record's first byte when `bytes` bytes fit at the offset; else null.
    std::byte* record(std::int32_t bytes) const noexcept
    {
        return offset_ < 0 ? nullptr : static_cast<std::byte*>(meter_->at(offset_, bytes));
    }

private:
    void onOffset(std::int32_t offset) override { offset_ = offset; }

    const engine::MeterMemory* meter_ = &engine::meterMemoryOf(nullptr);
    std::int32_t offset_ = -1;
};

} // namespace kvl::mirror
