/*
 * Tracks in open_ whether this tie holds a batch, so end commits only what begin or adopt recorded
 * and leaves another holder's batch open.
 */
#include "engine/mirror/TransactionBatch.h"

#include "engine/mirror/EngineCommandQueue.h"

namespace kvl::mirror {

void TransactionBatch::begin(EngineCommandQueue* queue)
{
    if (queue && !open_) {
        queue->beginBatch();
        open_ = true;
    }
}

void TransactionBatch::end(EngineCommandQueue* queue)
{
    if (!open_)
        return;
    // Cleared even without a queue, so a later begin can open again.
    open_ = false;
    if (queue)
        queue->commitBatch();
}

void TransactionBatch::adopt(EngineCommandQueue* queue) noexcept
{
    open_ = queue && queue->isBatchOpen();
}

} // namespace kvl::mirror
