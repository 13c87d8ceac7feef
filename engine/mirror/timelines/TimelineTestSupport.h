#pragma once
// Test doubles for the timeline and event nodes: a sequencer that records what the nodes tell it
// (into fixed room, so that it may run under an AllocationTrap), and a media source that counts
// the references it hands out.

#include "engine/core/media/MediaItemSource.h"
#include "engine/core/sequencing/SequencerProcessor.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvl::mirror::timeline_test {

// One notification a sequencer received.
struct Told
{
    enum Kind { unmute, mute, muteAll, timeChanged, removed } kind;
    const engine::SequencedEvent* event = nullptr;
    bool force = false;

    bool operator==(const Told&) const = default;
};

class RecordingSequencer final : public engine::EventSequencerProcessor
{
public:
    void timelineRemoved() override { record({Told::removed}); }
    void unmuteEvent(engine::SequencedEvent* event) override { record({Told::unmute, event}); }
    void muteEvent(engine::SequencedEvent* event) override { record({Told::mute, event}); }
    void muteAllEvents() override { record({Told::muteAll}); }
    void eventTimeChanged(engine::SequencedEvent* event, bool force) override
    {
        record({Told::timeChanged, event, force});
    }
    engine::ProcessFunction getProcessFunction() override { return {}; }
    engine::Inport* getInport(std::int32_t) override { return nullptr; }
    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const engine::Outport*) override {}
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 0; }

    std::vector<Told> told() const { return {calls_.begin(), calls_.begin() + count_}; }
    void clear() noexcept { count_ = 0; }

private:
    void record(const Told& told) noexcept
    {
        if (count_ < static_cast<std::int32_t>(calls_.size()))
            calls_[static_cast<std::size_t>(count_++)] = told;
    }
    std::array<Told, 64> calls_{};
    std::int32_t count_ = 0;
};

// Hands out references to items it never makes, and counts what is held.
class CountingMedia final : public engine::MediaItemSource
{
public:
    ~CountingMedia() = default;
    engine::MediaItemReference* acquireSampleMediaItem(const base::core::String& path,
                                                       std::uint64_t offset) override
    {
        acquired.push_back(path.toUtf8() + "@" + std::to_string(offset));
        ++held;
        return new engine::MediaItemReference{};
    }
    void releaseReference(engine::MediaItemReference* handle) override
    {
        --held;
        delete handle;
    }

    std::vector<std::string> acquired;
    std::int32_t held = 0;
};

} // namespace kvl::mirror::timeline_test
