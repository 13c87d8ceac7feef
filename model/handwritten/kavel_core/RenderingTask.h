#pragma once

#include "kavel_core/RenderingTaskBase.h"

#include <cstddef>
#include <cstdint>

namespace engine {
class MeterMemory;
}

namespace kvl::core {

// Where a task's progress meets the application: 12 bytes of the meter memory at the offset that
// the task's shared-memory helper gives, the progress at byte 0 (float64, 0 to 1) and the cancel
// flag at byte 8 (int32, non-zero: stop). The offset comes from outside the engine, so the cell
// exists only when all 12 bytes lie inside the memory; neither value is assumed aligned. Without a
// cell nothing is written and nothing counts as cancelled. Model thread; the application reads and
// writes the same bytes from its own process.
class RenderProgressCell
{
public:
    static constexpr std::int64_t bytes = 12;

    RenderProgressCell() noexcept = default;
    explicit RenderProgressCell(std::byte* at) noexcept : at_(at) {}

    // The cell at `offset` of `memory`, or none (-1: the task has none; any other offset whose 12
    // bytes do not lie inside the memory is reported on standard error, once per call).
    static RenderProgressCell at(const engine::MeterMemory& memory, std::int64_t offset);

    explicit operator bool() const noexcept { return at_ != nullptr; }
    void writeProgress(double progress) const noexcept;
    bool isCancelled() const noexcept;

private:
    std::byte* at_ = nullptr;
};

// A queued render of the document. The engine marks it finished once it has reported the end of
// the task, successful or not, so that a later pass over the queue leaves it alone.
class RenderingTask : public RenderingTaskBase
{
public:
    using RenderingTaskBase::RenderingTaskBase;

    // Sends "finished_rendering" to the application, then marks the task finished.
    void finishedRendering(bool wasSuccessful) override;
    bool isFinished() const noexcept { return finished_; }

    // The task's progress cell in the engine process's meter memory (see RenderProgressCell).
    RenderProgressCell progressCell() const;
    RenderProgressCell progressCellIn(const engine::MeterMemory& memory) const;

private:
    bool finished_ = false;
};

} // namespace kvl::core
