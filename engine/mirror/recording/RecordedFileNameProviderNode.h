#pragma once

#include "engine/mirror/ComponentNode.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kvl::mirror {

// A provider of recorded files' names, kept in the document root's list for the recorders; it
// takes no part in processing. Its base name and file counter are taken when the node is made and
// never follow later changes of the model (a changed name or number takes effect with a new node).
// Each recording takes the next number (the counter after an atomic increment, so the first file of
// a provider whose number is 0 is number 1); recorders of several tracks share the counter.
class RecordedFileNameProviderNode final : public ComponentNode
{
public:
    RecordedFileNameProviderNode(core::EngineObject* object, std::string baseName,
                                 std::int32_t recordingNumber)
        : ComponentNode(object), baseName_(std::make_shared<const std::string>(std::move(baseName))),
          counter_(recordingNumber)
    {
    }

    // Shared, so that a recording's open job keeps the name even when the node goes first.
    const std::shared_ptr<const std::string>& baseName() const noexcept { return baseName_; }
    // Any thread.
    std::int32_t takeRecordingNumber() noexcept
    {
        // Wraps past the largest int32 like the counter itself.
        const auto taken = static_cast<std::uint32_t>(counter_.fetch_add(1, std::memory_order_relaxed));
        return static_cast<std::int32_t>(taken + 1u);
    }

private:
    std::shared_ptr<const std::string> baseName_;
    std::atomic<std::int32_t> counter_;
};

} // namespace kvl::mirror
