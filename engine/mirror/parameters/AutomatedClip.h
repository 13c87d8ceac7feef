#pragma once

#include <cstdint>

namespace engine {
class EngineNode;
}

namespace kvl::mirror {

class EngineObjectNode;

// The clip a track plays, as its automation lanes processor asks it for automation: the clip's
// automation timeline of `kind` (1 absolute, 2 additive, 3 multiplicative) for the parameter whose
// node is `atom`, the first that automates it, or none. Implemented by the clip event nodes; audio
// thread.
class AutomatedClip
{
public:
    virtual engine::EngineNode* findAutomationTimeline(const EngineObjectNode* atom, std::int32_t kind) = 0;

protected:
    ~AutomatedClip() = default;
};

} // namespace kvl::mirror
