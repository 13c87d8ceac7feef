#pragma once

namespace kvl::core {

class EngineCommandQueue;

// The model thread's way to the engine that runs a document: the command queue its engine objects
// post to, there while an engine exists. The document's object manager holds one
// (EngineContextSource) and the engine attaches its queue to it, so that documents with engines of
// their own live side by side in one process. Model thread only.
class EngineContext
{
public:
    EngineContext() = default;
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // Null while no engine runs the document.
    EngineCommandQueue* queue() const noexcept { return queue_; }
    bool engineExists() const noexcept { return queue_ != nullptr; }
    // The engine's queue, from its construction to its destruction.
    void attach(EngineCommandQueue* queue) noexcept { queue_ = queue; }
    void detach(const EngineCommandQueue* queue) noexcept
    {
        if (queue_ == queue)
            queue_ = nullptr;
    }

private:
    EngineCommandQueue* queue_ = nullptr;
};

// What holds the context of a tree of engine objects: the document's object manager. An engine
// object finds it through the manager of its tree. It must outlive the engine objects' nodes.
class EngineContextSource
{
public:
    virtual EngineContext& engineContext() = 0;

protected:
    ~EngineContextSource() = default;
};

} // namespace kvl::core
