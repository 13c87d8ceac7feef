/*
 * Chains a transaction's commands through their own links and deletes them with the batch.
 */
#include "engine/core/runtime/EngineCommandBatch.h"

#include <utility>

namespace kvl::core {

EngineCommandBatch::~EngineCommandBatch()
{
    // The next link is read before its command is deleted.
    for (EngineCommand* command = first_; command;)
        delete std::exchange(command, command->next);
}

void EngineCommandBatch::append(EngineCommand* command) noexcept
{
    command->next = nullptr;
    (last_ ? last_->next : first_) = command;
    last_ = command;
    ++size_;
}

} // namespace kvl::core
