#pragma once

#include <cstdint>

namespace engine {

struct BlockContext;
class RunOrder;

// What a flattening node hands its run order to when the engine processes on several cores
// (BlockContext::executor): it runs every active entry once, each after the entries it depends on,
// and returns when all have run. Without one, nodes run their orders serially.
class ComponentExecutor
{
public:
    // Entries one run can take; a longer order runs serially.
    static constexpr std::int32_t capacity = 1024;

    // Runs the order and returns true; false, having run nothing, when it cannot take the order
    // (too long, a cycle, no workers, or a run is going on already: the executor has one table and
    // the worker pool one batch). The caller then runs the order serially. Audio thread.
    virtual bool tryRun(const RunOrder& order, const BlockContext& context) = 0;

protected:
    ~ComponentExecutor() = default;
};

} // namespace engine
