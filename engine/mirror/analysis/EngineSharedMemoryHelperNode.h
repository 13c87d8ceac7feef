#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/KavelCoreMessages.h"

#include <cstdint>

namespace kvl::core {

// The node of an analysis helper: whether the application wants its analysis atom measured
// (message 0, bool). The analysis node that owns it sets a forward id, under which the helper hands
// the same arguments on to it (its parent); -1 keeps them here.
class EngineAnalysisHelperNode : public EngineObjectNode
{
public:
    static constexpr std::int32_t shouldBeUpdatedMessage =
        messages::engine_analysis_helper::shouldBeUpdatedByEngine;

    EngineAnalysisHelperNode(EngineObject* object, bool shouldBeUpdated) noexcept
        : EngineObjectNode(object), shouldBeUpdated_(shouldBeUpdated)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        if (messageId == shouldBeUpdatedMessage && arguments && arguments->count() > 0 &&
            arguments->tag(0) == engine::Arguments::Tag::boolean) {
            shouldBeUpdated_ = arguments->boolAt(0);
            forward(shouldBeUpdatedForward_, arguments);
        }
    }

    bool shouldBeUpdated() const noexcept { return shouldBeUpdated_; }
    void setShouldBeUpdatedForward(std::int32_t id) noexcept { shouldBeUpdatedForward_ = id; }

protected:
    void forward(std::int32_t id, engine::Arguments* arguments)
    {
        if (id != -1 && parent())
            parent()->applyAttribute(id, arguments);
    }

private:
    bool shouldBeUpdated_;
    std::int32_t shouldBeUpdatedForward_ = -1;
};

// Where in the meter memory an engine object's record lives: a byte offset that the application
// assigns, -1 while there is none. Message 1 (int32) sets it. The writers check every record
// against the mapping (engine::MeterMemory), since the offset comes from outside.
class EngineSharedMemoryHelperNode final : public EngineAnalysisHelperNode
{
public:
    static constexpr std::int32_t offsetMessage =
        messages::engine_shared_memory_helper::offsetIntoSharedMemory;

    EngineSharedMemoryHelperNode(EngineObject* object, std::int32_t offset,
                                 bool shouldBeUpdated = false) noexcept
        : EngineAnalysisHelperNode(object, shouldBeUpdated), offset_(offset)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        if (messageId == offsetMessage && arguments && arguments->count() > 0 &&
            arguments->tag(0) == engine::Arguments::Tag::int32) {
            offset_ = arguments->int32At(0);
            forward(offsetForward_, arguments);
        } else {
            EngineAnalysisHelperNode::applyAttribute(messageId, arguments);
        }
    }

    std::int32_t offset() const noexcept { return offset_; }
    bool hasOffset() const noexcept { return offset_ >= 0; }
    void setOffsetForward(std::int32_t id) noexcept { offsetForward_ = id; }

private:
    std::int32_t offset_;
    std::int32_t offsetForward_ = -1;
};

// A ring in the meter memory that the engine fills one value per slice (the per-slice processing
// time of the document's "cpu_load_buffer"): where it is, whether it is written (mode 1) and how
// many values it holds.
class CyclicBufferAnalysisNode final : public EngineObjectNode
{
public:
    CyclicBufferAnalysisNode(EngineObject* object, std::int32_t offset, std::int32_t mode,
                             std::int32_t capacity) noexcept
        : EngineObjectNode(object), offset_(offset), mode_(mode), capacity_(capacity)
    {
    }

    std::int32_t offset() const noexcept { return offset_; }
    std::int32_t mode() const noexcept { return mode_; }
    std::int32_t capacity() const noexcept { return capacity_; }

private:
    std::int32_t offset_;
    std::int32_t mode_;
    std::int32_t capacity_;
};

} // namespace kvl::core
