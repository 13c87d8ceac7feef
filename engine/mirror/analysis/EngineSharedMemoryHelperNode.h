#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/kavel_core/EngineAnalysisHelperLine.h"
#include "engine/mirror/messages/kavel_core/EngineSharedMemoryHelperLine.h"

#include <cstdint>

namespace kvl::mirror {

// The node of an analysis helper: whether the application wants its analysis atom measured. The
// analysis node that owns it sets a forward id, under which the helper hands the same record on to
// it (its parent) once it took it; -1 keeps it here.
class EngineAnalysisHelperNode : public EngineObjectNode, private core::line::engine_analysis_helper::Messages
{
public:
    EngineAnalysisHelperNode(core::EngineObject* object, bool shouldBeUpdated) noexcept
        : EngineObjectNode(object), shouldBeUpdated_(shouldBeUpdated)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        if (core::line::engine_analysis_helper::dispatchMessage(*this, messageId, arguments))
            forwardTaken(arguments);
    }

    bool shouldBeUpdated() const noexcept { return shouldBeUpdated_; }
    void setShouldBeUpdatedForward(std::int32_t id) noexcept { shouldBeUpdatedForward_ = id; }

protected:
    // Hands a record that a handler took on to the parent, under the id the handler named in
    // `forwardTo_` (-1: nowhere).
    void forwardTaken(engine::Arguments* arguments)
    {
        const std::int32_t id = forwardTo_;
        forwardTo_ = -1;
        if (id != -1 && parent())
            parent()->applyAttribute(id, arguments);
    }

    std::int32_t forwardTo_ = -1;

private:
    void onShouldBeUpdatedByEngine(bool on) override
    {
        shouldBeUpdated_ = on;
        forwardTo_ = shouldBeUpdatedForward_;
    }

    bool shouldBeUpdated_;
    std::int32_t shouldBeUpdatedForward_ = -1;
};

// Where in the meter memory an engine object's record lives: a byte offset that the application
// assigns, -1 while there is none. The writers check every record against the mapping
// (engine::MeterMemory), since the offset comes from outside.
class EngineSharedMemoryHelperNode final : public EngineAnalysisHelperNode,
                                           private core::line::engine_shared_memory_helper::Messages
{
public:
    EngineSharedMemoryHelperNode(core::EngineObject* object, std::int32_t offset,
                                 bool shouldBeUpdated = false) noexcept
        : EngineAnalysisHelperNode(object, shouldBeUpdated), offset_(offset)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        if (core::line::engine_shared_memory_helper::dispatchMessage(*this, messageId, arguments))
            forwardTaken(arguments);
        else
            EngineAnalysisHelperNode::applyAttribute(messageId, arguments);
    }

    std::int32_t offset() const noexcept { return offset_; }
    bool hasOffset() const noexcept { return offset_ >= 0; }
    void setOffsetForward(std::int32_t id) noexcept { offsetForward_ = id; }

private:
    void onOffsetIntoSharedMemory(std::int32_t offset) override
    {
        offset_ = offset;
        forwardTo_ = offsetForward_;
    }

    std::int32_t offset_;
    std::int32_t offsetForward_ = -1;
};

// A ring in the meter memory that the engine fills one value per slice (the per-slice processing
// time of the document's "cpu_load_buffer"): where it is, whether it is written (mode 1) and how
// many values it holds.
class CyclicBufferAnalysisNode final : public EngineObjectNode
{
public:
    CyclicBufferAnalysisNode(core::EngineObject* object, std::int32_t offset, std::int32_t mode,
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

} // namespace kvl::mirror
