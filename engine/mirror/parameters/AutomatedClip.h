#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {
class EngineNode;
}

namespace kvl::mirror {

class AutomatedClip;
class EngineObjectNode;

// What keeps an automated clip from one slice to the next (a track's automation lanes processor
// while the clip plays). It holds the clip only while registered with it (AutomatedClip::hold), and
// lets go of it as it is told that the clip was removed: on the audio thread, as the batch that
// removes it applies, whether the holder runs in that slice or not (its track may be out of the
// document); the clip's nodes are freed once that slice has run.
class AutomatedClipHolder
{
public:
    virtual void automatedClipRemoved(AutomatedClip* clip) noexcept = 0;

protected:
    ~AutomatedClipHolder() = default;
};

// The clip a track plays, as its automation lanes processor asks it for automation: the clip's
// automation timeline of `kind` (1 absolute, 2 additive, 3 multiplicative) for the parameter whose
// node is `atom`, the first that automates it, or none. Implemented by the clip event nodes; audio
// thread.
class AutomatedClip
{
public:
    static constexpr std::size_t holderSlots = 8;

    virtual engine::EngineNode* findAutomationTimeline(const EngineObjectNode* atom, std::int32_t kind) = 0;

    // Registers `holder` (once however often it asks); false when every slot is taken: the holder
    // does not keep the clip then. Audio thread; allocates nothing.
    bool hold(AutomatedClipHolder* holder) noexcept
    {
        AutomatedClipHolder** free = nullptr;
        for (AutomatedClipHolder*& slot : holders_) {
            if (slot == holder)
                return true;
            if (!slot && !free)
                free = &slot;
        }
        if (!free)
            return false;
        *free = holder;
        return true;
    }
    void release(const AutomatedClipHolder* holder) noexcept
    {
        for (AutomatedClipHolder*& slot : holders_)
            if (slot == holder)
                slot = nullptr;
    }

protected:
    ~AutomatedClip() { tellHoldersRemoved(); }
    // The clip was removed (or goes without a removal, at the engine's end): every holder lets go.
    void tellHoldersRemoved() noexcept
    {
        for (AutomatedClipHolder*& slot : holders_) {
            if (AutomatedClipHolder* holder = slot) {
                slot = nullptr;
                holder->automatedClipRemoved(this);
            }
        }
    }

private:
    std::array<AutomatedClipHolder*, holderSlots> holders_{};
};

} // namespace kvl::mirror
