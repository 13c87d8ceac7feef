#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/core/memory/BlockPoolAllocated.h"
#include "engine/core/memory/EngineBlockPool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kvl::mirror {

class EngineCommandQueue;
class ModelActionTarget;

// An audio-to-model action: run target->handleEngineAction(code, arguments) on the model thread.
// Made on any thread, consumed on the model thread. A record made with `new` comes from the
// engine's 32-byte block pool and owns its arguments; a record of a ModelActionPool carries its
// argument list inline and goes back to its pool.
struct ModelAction : engine::BlockPoolAllocated
{
    ModelAction(ModelActionTarget* target, std::int32_t code, engine::Arguments* arguments) noexcept
        : target(target), code(code), arguments(arguments)
    {
    }
    ModelAction(const ModelAction&) = delete;
    ModelAction& operator=(const ModelAction&) = delete;
    // Deletes the arguments.
    ~ModelAction();

    ModelActionTarget* target;
    std::int32_t code;
    engine::Arguments* arguments; // may be null; owned
};

// A fixed set of action records, each with an argument list of its own, made on the model thread
// with the engine: the threads that must not allocate (the audio thread and the workers that run
// its slices) take their actions from here. Taking never touches the heap: with every record out,
// the action is dropped and counted. The model thread gives each record back once it has run it.
//
// Lock-free; take on any thread, giveBack on the model thread (or any thread that owns the record).
class ModelActionPool
{
public:
    static constexpr std::int32_t defaultCapacity = 4096;

    // capacity: a positive multiple of 32.
    explicit ModelActionPool(std::int32_t capacity = defaultCapacity);
    ModelActionPool(const ModelActionPool&) = delete;
    ModelActionPool& operator=(const ModelActionPool&) = delete;

    // A record for target and code with an empty argument list; null when every record is out (the
    // action counts as dropped).
    ModelAction* take(ModelActionTarget* target, std::int32_t code) noexcept;
    // Whether the record is one of this pool's.
    bool owns(const ModelAction* action) const noexcept { return blocks_.owns(action); }
    // Clears the record's arguments (an owned block or string in them is freed here) and returns
    // it to the pool.
    void giveBack(ModelAction* action) noexcept;

    std::int32_t capacity() const noexcept { return blocks_.capacity(); }
    std::int32_t used() const noexcept { return blocks_.used(); }
    // Actions dropped because every record was out.
    std::int64_t droppedCount() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Slot
    {
        Slot(ModelActionTarget* target, std::int32_t code) noexcept : action(target, code, &arguments) {}
        ModelAction action;
        engine::Arguments arguments;
    };

    engine::EngineBlockPool blocks_;
    std::atomic<std::int64_t> dropped_{0};
};

// An action taken from a queue's pool and not yet posted: the values appended go into its argument
// list in order, post() hands it to the model thread. An empty one (the pool had no record) takes
// the appends and the post without effect. Never posted, it goes back to the pool when destroyed.
// One thread at a time.
class PendingModelAction
{
public:
    PendingModelAction() noexcept = default;
    PendingModelAction(EngineCommandQueue* queue, ModelAction* action) noexcept
        : queue_(queue), action_(action)
    {
    }
    PendingModelAction(PendingModelAction&& other) noexcept
        : queue_(other.queue_), action_(std::exchange(other.action_, nullptr))
    {
    }
    PendingModelAction& operator=(PendingModelAction&&) = delete;
    ~PendingModelAction();

    explicit operator bool() const noexcept { return action_ != nullptr; }

    void append(std::int32_t value) noexcept
    {
        with([&](engine::Arguments& a) { a.appendInt32(value); });
    }
    void append(std::int64_t value) noexcept
    {
        with([&](engine::Arguments& a) { a.appendInt64(value); });
    }
    void append(bool value) noexcept
    {
        with([&](engine::Arguments& a) { a.appendBool(value); });
    }
    void append(float value) noexcept
    {
        with([&](engine::Arguments& a) { a.appendFloat(value); });
    }
    void append(double value) noexcept
    {
        with([&](engine::Arguments& a) { a.appendDouble(value); });
    }
    // A node reference (engine nodes and what derives from them) or a plain pointer, neither owned.
    void append(engine::EngineNode* node) noexcept
    {
        with([&](engine::Arguments& a) { a.appendNodeRef(node); });
    }
    void append(void* pointer) noexcept
    {
        with([&](engine::Arguments& a) { a.appendPointer(pointer); });
    }

    // Hands the action to the model thread; false when it was dropped (empty, or the action ring
    // was full: the record then goes back to the pool and the queue counts the refusal).
    bool post() noexcept;

private:
    template <typename Fill> void with(Fill&& fill) noexcept
    {
        if (action_)
            fill(*action_->arguments);
    }

    EngineCommandQueue* queue_ = nullptr;
    ModelAction* action_ = nullptr;
};

} // namespace kvl::mirror
