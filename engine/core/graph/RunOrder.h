#pragma once

#include "engine/core/graph/Processable.h"

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

struct BlockContext;

// A flattened list of processables in the order they run, with what a parallel run needs: how many
// entries each one waits for and which entries wait for it. A gate entry stands for a module whose
// descendants the list holds: while the module caches no process function, the entries it covers
// are skipped.
//
// Built and finished on the model thread, handed to the audio thread in a command batch and never
// changed afterwards; an old order goes back the same way and is deleted on the model thread.
class RunOrder
{
public:
    struct Entry
    {
        Processable* processable;
        // One past the last entry a gate covers; index + 1 for a plain entry.
        std::int32_t end;
        bool gate;
        // Entries this one waits for (dependencies in the order), and the entries waiting for it:
        // dependants()[firstDependant, firstDependant + dependantCount).
        std::int32_t dependencyCount;
        std::int32_t firstDependant;
        std::int32_t dependantCount;
    };

    // Model thread, before finish.

    // A processable run through its cached process function; returns its index.
    std::int32_t add(Processable* processable);
    // A gate over the entries added until closeGate; returns its index.
    std::int32_t openGate(Processable* module);
    void closeGate(std::int32_t gate);
    // Entry `entry` runs after entry `source` in a parallel run (both already added).
    void addDependency(std::int32_t entry, std::int32_t source);
    // Lists the dependants and checks that the dependencies form no cycle.
    void finish();

    // Any thread, once finished.

    std::int32_t size() const noexcept { return static_cast<std::int32_t>(entries_.size()); }
    const Entry& operator[](std::int32_t i) const noexcept { return entries_[static_cast<std::size_t>(i)]; }
    std::span<const std::int32_t> dependants() const noexcept { return dependants_; }
    // False when the dependencies form a cycle, which no parallel order can honour.
    bool isAcyclic() const noexcept { return acyclic_; }

    // Audio thread.

    // Every entry in order, skipping what closed gates cover.
    void runSerially(const BlockContext& context) const;
    // Whether runSerially would call no process function now (every entry is off or behind a
    // closed gate).
    bool runsNothing() const noexcept;
    // Whether each entry runs this slice (false for gates and for what closed gates cover); active
    // has room for size() flags.
    void markActive(bool* active) const noexcept;

private:
    std::vector<Entry> entries_;
    std::vector<std::pair<std::int32_t, std::int32_t>> links_; // {entry, source}, until finish
    std::vector<std::int32_t> dependants_;
    bool acyclic_ = true;
};

} // namespace engine
