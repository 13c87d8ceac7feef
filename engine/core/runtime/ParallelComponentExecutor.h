#pragma once

#include "engine/core/graph/ComponentExecutor.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace kvl::core {

// Runs one slice's flattened list of components on the base library's worker pool while the
// audio thread waits: every component once, each after the components it depends on. A thread
// that finishes a component runs one newly ready dependant itself and hands the others to the
// pool, so a chain stays on one thread; workers are woken once per group of tasks. The tasks come
// from a fixed pool of 24-byte blocks and the entries live in a fixed table, so a run allocates
// nothing.
//
// Components run serially, in list order, instead of in parallel when the pool has no workers,
// when the list outgrows the table (more than `capacity` entries, or more than `dependencyCapacity`
// dependencies in all), or when the dependencies form a cycle, which no parallel order can honour.
// A dependency on a component that is not in the run (it has no process function this slice) is
// met already.
//
// Audio thread: add and run, one run at a time (ComponentExecutor::acquire). The components run on
// the audio thread's behalf on the workers.
class ParallelComponentExecutor final : public ComponentExecutor
{
public:
    static constexpr std::int32_t dependencyCapacity = 16 * capacity;

    // Large (a table of 1,024 entries on cache lines of their own): allocate it.
    ParallelComponentExecutor();
    ParallelComponentExecutor(const ParallelComponentExecutor&) = delete;
    ParallelComponentExecutor& operator=(const ParallelComponentExecutor&) = delete;

    void add(ComponentNode* component, const engine::BlockContext* context) override;
    // Returns when every added component has run; the table is empty again afterwards.
    void run() override;

    // Entries added since the last run.
    std::int32_t size() const noexcept { return count_; }

private:
    class ApplyComponentTask;

    struct alignas(64) Entry
    {
        ComponentNode* component;
        const engine::BlockContext* context;
        // Predecessors not yet finished in this run; counted down by whichever thread finishes one.
        std::atomic<std::int32_t> pending;
        std::span<ComponentNode* const> dependencies;
        // The predecessors found in this run: dependencySource_[firstDependency, dependencyEnd).
        std::int32_t firstDependency;
        std::int32_t dependencyEnd;
        // The entries that depend on this one, in table order: dependants_[first, first + count).
        std::int32_t firstDependant;
        std::int32_t dependantCount;
    };

    // Which entry holds a component, for one run: open addressing, valid while the stamp matches.
    struct IndexSlot
    {
        const ComponentNode* component;
        std::int32_t index;
        std::uint32_t stamp;
    };
    static constexpr std::int32_t indexSlots = 2 * capacity;

    static void runComponent(const Entry& entry);
    static std::int32_t firstSlot(const ComponentNode* component) noexcept;
    void remember(const ComponentNode* component, std::int32_t index) noexcept;
    std::int32_t find(const ComponentNode* component) const noexcept;
    // Counts each entry's predecessors in this run and lists each entry's dependants; false when
    // the run must go serially (too many dependencies, or a cycle).
    bool linkDependencies() noexcept;
    bool isAcyclic() noexcept;
    void runSerially();
    // The first task of a worker: the entry, then the chain of dependants run inline.
    void runFrom(Entry& entry);
    // Counts down the dependants of a finished entry; queues all newly ready ones but the first,
    // which it returns for the calling thread to run (null when none became ready).
    Entry* complete(const Entry& finished);
    void enqueue(Entry& entry);

    Entry entries_[capacity];
    std::int32_t count_ = 0;
    // Set when an add found the table full: the run is going serially, component by component.
    bool overflowed_ = false;
    // Per dependency found, in table order: the entry depended on.
    std::int16_t dependencySource_[dependencyCapacity];
    std::int16_t dependants_[dependencyCapacity];
    std::int16_t scratch_[2 * capacity];
    IndexSlot index_[indexSlots] = {};
    std::uint32_t stamp_ = 0;
};

} // namespace kvl::core
