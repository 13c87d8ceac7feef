#pragma once

namespace kvl::mirror {

class EngineCommandQueue;

// One change transaction of a document = one command batch of its engine: a transaction's begin
// opens the queue's batch unless this tie already holds one, and the next end commits it, so that
// the audio thread applies a transaction's changes together. Model thread.
class TransactionBatch
{
public:
    // `queue` null: no engine is attached, nothing is opened.
    void begin(EngineCommandQueue* queue);
    // Commits the batch that begin opened or adopt took; nothing when there is none or no queue.
    void end(EngineCommandQueue* queue);
    // Takes the queue's batch when one is already open (an engine's construction opens one): the
    // next end commits it. Null lets any batch go.
    void adopt(EngineCommandQueue* queue) noexcept;
    bool isOpen() const noexcept { return open_; }

private:
    bool open_ = false;
};

} // namespace kvl::mirror
