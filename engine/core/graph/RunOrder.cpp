/*
 * Builds a flat run list with its dependency graph, then runs or inspects it by index. Entries and
 * links are added first; finish then turns the links into counts and dependant ranges and tests
 * for cycles. The serial run follows list order and reads gates, not dependencies: each walk jumps
 * to a gate's end when its module has no process function.
 */
#include "engine/core/graph/RunOrder.h"

#include "engine/core/graph/BlockContext.h"

#include <algorithm>

namespace engine {

std::int32_t RunOrder::add(Processable* processable)
{
    const auto index = size();
    entries_.push_back({processable, index + 1, false, 0, 0, 0});
    return index;
}

std::int32_t RunOrder::openGate(Processable* module)
{
    const auto index = size();
    entries_.push_back({module, index + 1, true, 0, 0, 0});
    return index;
}

void RunOrder::closeGate(std::int32_t gate)
{
    // Gate 0 followed by entries 1 and 2 gets end 3; gates opened and closed in between nest
    // inside it.
    entries_[static_cast<std::size_t>(gate)].end = size();
}

void RunOrder::addDependency(std::int32_t entry, std::int32_t source)
{
    links_.emplace_back(entry, source);
}

void RunOrder::finish()
{
    for (const auto& [entry, source] : links_) {
        ++entries_[static_cast<std::size_t>(entry)].dependencyCount;
        ++entries_[static_cast<std::size_t>(source)].dependantCount;
    }
    // Running sums give each entry its slice of dependants_. Links {1,0}, {2,0}, {2,1} give counts
    // 2, 1, 0, so the slices start at 0, 2 and 3.
    std::int32_t first = 0;
    for (Entry& entry : entries_) {
        entry.firstDependant = first;
        first += entry.dependantCount;
        // Back to zero to serve as the fill position below, which counts it up to the same total.
        entry.dependantCount = 0;
    }
    dependants_.assign(static_cast<std::size_t>(first), 0);
    // Stable: each entry's dependants in the order the links came, which is list order.
    std::stable_sort(links_.begin(), links_.end());
    for (const auto& [entry, source] : links_) {
        Entry& from = entries_[static_cast<std::size_t>(source)];
        dependants_[static_cast<std::size_t>(from.firstDependant + from.dependantCount++)] = entry;
    }
    links_.clear();
    links_.shrink_to_fit();

    // Finish the entries in a dry run, ready ones first; a cycle leaves some unfinished.
    std::vector<std::int32_t> pending(entries_.size());
    std::vector<std::int32_t> ready;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        pending[i] = entries_[i].dependencyCount;
        if (pending[i] == 0)
            ready.push_back(static_cast<std::int32_t>(i));
    }
    std::size_t finished = 0;
    while (!ready.empty()) {
        const Entry& entry = entries_[static_cast<std::size_t>(ready.back())];
        ready.pop_back();
        ++finished;
        for (std::int32_t d = 0; d < entry.dependantCount; ++d) {
            const std::int32_t dependant = dependants_[static_cast<std::size_t>(entry.firstDependant + d)];
            // A link added twice counts twice in pending and is taken off twice, so the entry
            // still becomes ready.
            if (--pending[static_cast<std::size_t>(dependant)] == 0)
                ready.push_back(dependant);
        }
    }
    // Entries on a cycle, or behind one, never reach zero pending and keep finished short of the
    // size.
    acyclic_ = finished == entries_.size();
}

void RunOrder::runSerially(const BlockContext& context) const
{
    for (std::int32_t i = 0; i < size();) {
        const Entry& entry = entries_[static_cast<std::size_t>(i)];
        if (entry.gate) {
            i = entry.processable->processFunction().isNone() ? entry.end : i + 1;
            continue;
        }
        entry.processable->processFunction()(context);
        ++i;
    }
}

bool RunOrder::runsNothing() const noexcept
{
    for (std::int32_t i = 0; i < size();) {
        const Entry& entry = entries_[static_cast<std::size_t>(i)];
        // Works for both kinds: a plain entry's end is the next index.
        if (entry.processable->processFunction().isNone())
            i = entry.end;
        else if (entry.gate)
            ++i;
        else
            return false;
    }
    return true;
}

void RunOrder::markActive(bool* active) const noexcept
{
    for (std::int32_t i = 0; i < size();) {
        const Entry& entry = entries_[static_cast<std::size_t>(i)];
        active[i] = false;
        if (entry.gate && entry.processable->processFunction().isNone()) {
            std::fill(active + i + 1, active + entry.end, false);
            i = entry.end;
            continue;
        }
        // A plain entry is marked even if its function is none; calling that does nothing.
        active[i] = !entry.gate;
        ++i;
    }
}

} // namespace engine
