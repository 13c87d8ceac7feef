#pragma once

namespace kvl::mirror {

// Something made on the model thread for a node that the audio thread swaps in when it applies a
// command batch (a list's larger storage, a module's run order): the swap leaves the node's old one
// in this record, which goes back to the model thread with the batch and is deleted there.
class PreparedSwap
{
public:
    PreparedSwap() = default;
    PreparedSwap(const PreparedSwap&) = delete;
    PreparedSwap& operator=(const PreparedSwap&) = delete;
    // Model thread: frees what the swap took out (or, never applied, what it brought).
    virtual ~PreparedSwap() = default;

    // Audio thread, or the model thread while the node is not reachable. Allocates nothing.
    virtual void swapIn() noexcept = 0;

    PreparedSwap* next = nullptr; // the batch's next swap
    bool afterCommands = false;   // applied after the batch's commands, else before
};

} // namespace kvl::mirror
