/*
 * Connects a render task to its progress cell and records its end. A task finds the meter memory
 * through its tree manager and the offset through its shared-memory helper; RenderProgressCell::at
 * turns the two into a cell, which may be empty.
 */
#include "kavel_core/RenderingTask.h"

#include "kavel_core/EngineSharedMemoryHelper.h"

#include "engine/core/runtime/EngineServices.h"
#include "engine/mirror/EngineContext.h"

#include "olvest/core/objects/TreeManager.h"

#include <cstdio>
#include <cstring>

namespace kvl::core {

RenderProgressCell RenderProgressCell::at(const engine::MeterMemory& memory, std::int64_t offset)
{
    // No cell was asked for, so nothing is reported.
    if (offset == -1)
        return {};
    // All 12 bytes must fit: in a memory of 4096 bytes offset 4084 is the last that does, and 4085
    // gives null.
    auto* cell = static_cast<std::byte*>(memory.at(offset, bytes));
    if (!cell)
        std::fprintf(
            stderr,
            "Rendering task: no progress cell at offset %lld of the meter memory (%llu bytes); the task "
            "renders without progress\n",
            static_cast<long long>(offset), static_cast<unsigned long long>(memory.size()));
    return RenderProgressCell(cell);
}

void RenderProgressCell::writeProgress(double progress) const noexcept
{
    // Copied bytewise because the cell may lie at an unaligned address.
    if (at_)
        std::memcpy(at_, &progress, sizeof progress);
}

bool RenderProgressCell::isCancelled() const noexcept
{
    if (!at_)
        return false;
    std::int32_t flag = 0;
    // The flag follows the 8 bytes of the progress.
    std::memcpy(&flag, at_ + 8, sizeof flag);
    return flag != 0;
}

void RenderingTask::finishedRendering(bool wasSuccessful)
{
    // The report goes first, so isFinished() turns true only once this call has returned.
    RenderingTaskBase::finishedRendering(wasSuccessful);
    finished_ = true;
}

RenderProgressCell RenderingTask::progressCell() const
{
    // The meter memory of the engine that runs the task's document; a closed one without one.
    auto* source = dynamic_cast<mirror::EngineContextSource*>(olvest::core::TreeManager::of(this));
    return progressCellIn(source ? source->engineContext().services().meterMemory()
                                 : engine::meterMemoryOf(nullptr));
}

RenderProgressCell RenderingTask::progressCellIn(const engine::MeterMemory& memory) const
{
    // A task without a helper gets an empty cell, with no message on standard error.
    EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper();
    return helper ? RenderProgressCell::at(memory, helper->getOffsetIntoSharedMemory())
                  : RenderProgressCell();
}

} // namespace kvl::core
