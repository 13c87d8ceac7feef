#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"

#include <cstdint>

namespace kvl::core {

// Where in the meter memory an engine object's record lives: a byte offset that the application
// assigns, -1 while there is none. Message 0 (int32) sets it. The writers check every record
// against the mapping (engine::MeterMemory), since the offset comes from outside.
class EngineSharedMemoryHelperNode final : public EngineObjectNode
{
public:
    static constexpr std::int32_t offsetMessage = 0;

    EngineSharedMemoryHelperNode(EngineObject* object, std::int32_t offset) noexcept
        : EngineObjectNode(object), offset_(offset)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        if (messageId == offsetMessage && arguments && arguments->count() > 0 &&
            arguments->tag(0) == engine::Arguments::Tag::int32)
            offset_ = arguments->int32At(0);
    }

    std::int32_t offset() const noexcept { return offset_; }
    bool hasOffset() const noexcept { return offset_ >= 0; }

private:
    std::int32_t offset_;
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
