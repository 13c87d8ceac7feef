#pragma once
// The engine side of the sampler's resources: what a sample player reads of the sample to play
// (SamplerResourceData), the nodes of single-sample and multisample resources and of multisample
// zones. The nodes are built on the model thread from the model's values and changed afterwards
// only by commands applied on the audio thread, so a player sees one consistent state per slice.
//
// Ownership: every node here belongs to its own model object, which hands it to the command queue
// when it goes and so has it deleted on the model thread once the audio thread has let go (or
// deletes it itself when the engine has already let go). Zones and the sampler component only refer
// to the resource nodes they play; they never delete them. A single-sample node owns its helper's.

#include "engine/core/runtime/EngineServices.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/kavel_core/MultisampleZoneLine.h"
#include "engine/mirror/messages/kavel_core/SingleSampleResourceLine.h"

#include <cstdint>
#include <memory>

namespace engine {
class MediaItemSource;
class MeterMemory;
struct MediaItemReference;
} // namespace engine

namespace kvl::mirror {

class EngineSharedMemoryHelperNode;
class MultiSampleResourceNode;
class SingleSampleResourceData;
class SingleSampleResourceNode;

// What a sample player asks of the current resource: the single sample to play for a note.
// Audio thread.
class SamplerResourceData
{
public:
    virtual ~SamplerResourceData() = default;
    // The sample for key and velocity, or null when nothing plays for them.
    virtual SingleSampleResourceData* select(std::int32_t key, std::int32_t velocity) noexcept = 0;

    // Counts the samples this data stopped reaching (a multisample's zone removed or its zones
    // cleared). A sample that left may be deleted on the model thread as soon as the batch that
    // removed it is applied, so a player that took its sample from this data before the count moved
    // drops it before reading anything of it. Audio thread.
    std::uint32_t removals() const noexcept { return removals_; }

protected:
    void countRemoval() noexcept { ++removals_; }

private:
    std::uint32_t removals_ = 0;
};

// The playback settings of one sample, as the model holds them (times in seconds of the file).
struct SingleSampleSettings
{
    double sampleStart = 0;
    double sampleEnd = 0;
    double loopStart = 0;
    double loopEnd = 0;
    double loopCrossfadeLength = 0; // kept; playback does not use it
    bool keytrack = false;
    std::int32_t rootKey = 60;
    float fineTune = 0; // semitones
    float gainDb = 0;
    bool loopEnable = false;
    bool reverse = false;
};

// One sample's settings and media item, embedded in its node. Audio thread after construction.
class SingleSampleResourceData final : public SamplerResourceData, public SingleSampleSettings
{
public:
    SingleSampleResourceData(SingleSampleResourceNode& owner, const SingleSampleSettings& settings) noexcept
        : SingleSampleSettings(settings), owner_(owner)
    {
    }

    SingleSampleResourceData* select(std::int32_t, std::int32_t) noexcept override { return this; }

    SingleSampleResourceNode& owner() const noexcept { return owner_; }

    engine::MediaItemReference* mediaItem = nullptr; // owned by the node; null for none

private:
    SingleSampleResourceNode& owner_;
};

// Base of the resource nodes: the data a player reads.
class SamplerResourceNode : public EngineObjectNode
{
public:
    using EngineObjectNode::EngineObjectNode;
    virtual SamplerResourceData* getSamplerResourceData() noexcept = 0;
};

// The node of a single-sample resource. Messages (line::single_sample_resource): the media item (an
// owned MediaItemArgument; the reference held before goes back in the message, so it is released on
// the model thread after the new one was acquired), the root key, and the settings of the schema. It counts
// the note-ons that play its sample and mirrors the count as an int32 into the meter memory at its helper's
// offset, when the helper has one and the four bytes lie inside the mapping.
class alignas(64) SingleSampleResourceNode final : public SamplerResourceNode,
                                                   private core::line::single_sample_resource::Messages
{
public:
    // Takes `mediaItem` (acquired from `media`, null for none) and `helper` (may be null), which
    // gives the meter offset of the play count.
    SingleSampleResourceNode(core::EngineObject* object, const SingleSampleSettings& settings,
                             engine::MediaItemSource* media, engine::MediaItemReference* mediaItem,
                             EngineSharedMemoryHelperNode* helper) noexcept;
    // Releases the media item and deletes the helper (model thread).
    ~SingleSampleResourceNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    SamplerResourceData* getSamplerResourceData() noexcept override { return &data_; }

    SingleSampleResourceData& data() noexcept { return data_; }
    std::int32_t playCount() const noexcept { return playCount_; }
    // Adds delta to the play count, never below 0, and mirrors it. Audio thread.
    void changePlayCount(std::int32_t delta) noexcept;
    // The meter memory written to: the process's own unless a test gives another.
    void setMeterMemory(const engine::MeterMemory* memory) noexcept { meter_ = memory; }
    void useServices(engine::EngineServices& services) override { meter_ = &services.meterMemory(); }

private:
    void onMediaItem(engine::OwnedObject* item) override;
    void onRootKey(std::int32_t key) override;

    SingleSampleResourceData data_;
    engine::MediaItemSource* media_;
    EngineSharedMemoryHelperNode* helper_;
    const engine::MeterMemory* meter_;
    std::int32_t playCount_ = 0;
};

// The node of a multisample zone: its key and velocity ranges (line::multisample_zone, inclusive
// bounds) and the node of its sample (not owned; null for none). A zone's sample is
// replaced while the zone is out of its multisample's list, so that voices playing the old one end.
class MultisampleZoneNode final : public EngineObjectNode, private core::line::multisample_zone::Messages
{
public:
    struct Range
    {
        std::int32_t lowKey = 0;
        std::int32_t highKey = 127;
        std::int32_t lowVelocity = 1;
        std::int32_t highVelocity = 127;
    };

    MultisampleZoneNode(core::EngineObject* object, const Range& range,
                        SamplerResourceNode* resource) noexcept
        : EngineObjectNode(object), range_(range), resource_(resource)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    bool contains(std::int32_t key, std::int32_t velocity) const noexcept
    {
        return range_.lowKey <= key && key <= range_.highKey && range_.lowVelocity <= velocity &&
               velocity <= range_.highVelocity;
    }
    const Range& range() const noexcept { return range_; }
    SamplerResourceNode* resource() const noexcept { return resource_; }

private:
    void onLowKey(std::int32_t key) override { range_.lowKey = key; }
    void onHighKey(std::int32_t key) override { range_.highKey = key; }
    void onLowVelocity(std::int32_t velocity) override { range_.lowVelocity = velocity; }
    void onHighVelocity(std::int32_t velocity) override { range_.highVelocity = velocity; }
    void onZoneResource(EngineObjectNode* resource) override;

    Range range_;
    SamplerResourceNode* resource_;
};

// A multisample's answer to select: the first matching zone of its node.
class MultisampleResourceData final : public SamplerResourceData
{
public:
    explicit MultisampleResourceData(MultiSampleResourceNode& owner) noexcept : owner_(owner) {}
    SingleSampleResourceData* select(std::int32_t key, std::int32_t velocity) noexcept override;
    // A zone left the owner's list.
    void zoneRemoved() noexcept { countRemoval(); }

private:
    MultiSampleResourceNode& owner_;
};

// The node of a multisample resource: the nodes of its zones in model order (relation zones; not
// owned). The list has room for maxZones zones, made at construction, so the audio thread never
// grows it; an insert past that is refused and counted. A child command of another relation
// (the model has none) is reported on the model thread as it is posted and ignored here.
class MultiSampleResourceNode final : public SamplerResourceNode
{
public:
    static constexpr std::int32_t maxZones = 4096;

    explicit MultiSampleResourceNode(core::EngineObject* object);

    SamplerResourceData* getSamplerResourceData() noexcept override { return data_.get(); }

    // The resource data of the first zone, in list order, whose ranges hold key and velocity
    // (all bounds inclusive); null when none does. Overlapping zones never layer.
    SingleSampleResourceData* findZone(std::int32_t key, std::int32_t velocity) noexcept;

    // Empties the list and makes fresh resource data, before the model's zones are read again
    // (model thread, while the node is not reachable).
    void resetForSync();

    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void relationCleared(std::int32_t relation) override;

    std::int32_t zoneCount() const noexcept { return count_; }
    MultisampleZoneNode* zone(std::int32_t index) const noexcept { return zones_[std::size_t(index)]; }
    std::int32_t refusedInserts() const noexcept { return refused_; }

private:
    std::unique_ptr<MultisampleResourceData> data_;
    std::unique_ptr<MultisampleZoneNode*[]> zones_;
    std::int32_t count_ = 0;
    std::int32_t refused_ = 0;
};

} // namespace kvl::mirror
