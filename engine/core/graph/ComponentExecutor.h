#pragma once

#include <cstdint>

namespace engine {
struct BlockContext;
}

namespace kvl::core {

class ComponentNode;

// What a flattening module hands its flattened list to when the engine processes on several
// cores: it runs every added component once, each after the components it depends on
// (ComponentNode::getDependencies), and returns when all have run. The engine installs its
// executor while multi-core processing is on; without one, modules run their lists serially.
class ComponentExecutor
{
public:
    // Entries one run can take; a longer flattened list runs serially.
    static constexpr std::int32_t capacity = 1024;

    virtual void add(ComponentNode* component, const engine::BlockContext* context) = 0;
    virtual void run() = 0;

    // Installs (or, with null, removes) the process's executor; never during a slice.
    static void install(ComponentExecutor* executor) noexcept;
    // The installed executor, reserved for one run; null when none is installed or a run is going
    // on already (a flattening module reached from inside a parallel run runs serially, as the
    // executor has one table). Give it back with release.
    static ComponentExecutor* acquire() noexcept;
    static void release() noexcept;

protected:
    ~ComponentExecutor() = default;
};

} // namespace kvl::core
