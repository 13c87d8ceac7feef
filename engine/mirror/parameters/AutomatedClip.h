#pragma once

#include "engine/core/sequencing/Held.h"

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

    // What keeps the clip from one slice to the next (a track's automation lanes processor while
    // the clip plays): told as the clip is removed, on the audio thread as the batch that removes it
    // applies, whether the holder runs in that slice or not (its track may be out of the document);
    // the clip's nodes are freed once that slice has run.
    engine::Holders<AutomatedClip>& holders() noexcept { return holders_; }

protected:
    ~AutomatedClip() { tellHoldersRemoved(); }
    // The clip was removed (or goes without a removal, at the engine's end): every holder lets go.
    void tellHoldersRemoved() noexcept { holders_.tellRemoved(this); }

private:
    engine::Holders<AutomatedClip> holders_;
};

} // namespace kvl::mirror
