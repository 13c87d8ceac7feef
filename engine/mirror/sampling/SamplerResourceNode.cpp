/*
 * Holds the sample settings and zone lists that players read, and applies the model's commands to
 * them. A player asks a resource's data for a note's sample: a single sample answers with itself,
 * while a multisample searches its zones and passes the question on to the matching zone's
 * resource. Zone removals also move a counter in the data, which tells players to drop samples
 * they took earlier. Media items are exchanged through the message that brings them, so the old
 * one is released away from the audio thread.
 */
#include "engine/mirror/sampling/SamplerResourceNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/MultisampleResourceLine.h"
#include "engine/mirror/sampling/SamplerMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace kvl::mirror {

namespace sampler = core::messages::sampler;
namespace single = kvl::core::messages::single_sample_resource;

namespace {

using Tag = engine::Arguments::Tag;

// A number message as the hooks post it (bool, int32 or double), widened to double; false when
// the message carries none.
bool numberOf(const engine::Arguments* arguments, double& value) noexcept
{
    if (!arguments || arguments->count() == 0)
        return false;
    // Only the first argument is read. When the tag is not a number, value keeps what the caller
    // put there.
    switch (arguments->tag(0)) {
    case Tag::boolean:
        value = arguments->boolAt(0) ? 1 : 0;
        return true;
    case Tag::int32:
        value = arguments->int32At(0);
        return true;
    case Tag::int64:
        value = double(arguments->int64At(0));
        return true;
    case Tag::float32:
        value = arguments->floatAt(0);
        return true;
    case Tag::float64:
        value = arguments->doubleAt(0);
        return true;
    default:
        return false;
    }
}

void reportUnknownRelation(const char* what, std::int32_t relation)
{
    std::fprintf(stderr, "Multisample resource: a child %s of unknown relation %d is ignored\n", what,
                 int(relation));
}

} // namespace

// Single-sample resources --------------------------------------------------------------------------

SingleSampleResourceNode::SingleSampleResourceNode(core::EngineObject* object,
                                                   const SingleSampleSettings& settings,
                                                   engine::MediaItemSource* media,
                                                   engine::MediaItemReference* mediaItem,
                                                   EngineSharedMemoryHelperNode* helper) noexcept
    : SamplerResourceNode(object), data_(*this, settings), media_(media), helper_(helper),
      meter_(&engine::meterMemoryOf(nullptr))
{
    data_.mediaItem = mediaItem;
}

SingleSampleResourceNode::~SingleSampleResourceNode()
{
    // media_ is swapped together with the item, so it is the source this reference was acquired
    // from, even after later media messages.
    if (data_.mediaItem && media_)
        media_->releaseReference(data_.mediaItem);
    delete helper_;
}

void SingleSampleResourceNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    // Messages with their own handler, such as the media item and the root key, end here; only the
    // rest are read as plain numbers.
    if (core::line::single_sample_resource::dispatchMessage(*this, messageId, arguments))
        return;
    double v = 0;
    if (!numberOf(arguments, v))
        return;
    // A reference to the settings base of data_, not a copy: the assignments below change what
    // players read.
    SingleSampleSettings& s = data_;
    switch (messageId) {
    case single::loopEnable:
        s.loopEnable = v != 0;
        break;
    case single::reverse:
        s.reverse = v != 0;
        break;
    case single::keytrack:
        s.keytrack = v != 0;
        break;
    case single::fineTune:
        s.fineTune = float(v);
        break;
    case single::gainDb:
        s.gainDb = float(v);
        break;
    case single::sampleStart:
        s.sampleStart = v;
        break;
    case single::sampleEnd:
        s.sampleEnd = v;
        break;
    case single::loopStart:
        s.loopStart = v;
        break;
    case single::loopEnd:
        s.loopEnd = v;
        break;
    case single::loopCrossfadeLength:
        s.loopCrossfadeLength = v;
        break;
    default:
        break;
    }
}

void SingleSampleResourceNode::onMediaItem(engine::OwnedObject* object)
{
    auto* item = dynamic_cast<sampler::MediaItemArgument*>(object);
    // Reference and source move as a pair, because each must be released through the other.
    // Afterwards the message owns the old pair and releases it in its destructor. A message with a
    // null reference leaves this node without an item.
    if (item && item->reference() != data_.mediaItem)
        item->swap(data_.mediaItem, media_);
}

void SingleSampleResourceNode::onRootKey(std::int32_t key)
{
    data_.rootKey = std::clamp(key, 0, 127);
}

void SingleSampleResourceNode::changePlayCount(std::int32_t delta) noexcept
{
    // At count 0 a delta of -1 leaves 0, so an unmatched decrement can't make the count negative.
    playCount_ = std::max(0, playCount_ + delta);
    if (!helper_ || !helper_->hasOffset() || !meter_)
        return;
    // The offset comes from the application: written only where four bytes fit in the mapping.
    if (void* cell = meter_->at(helper_->offset(), sizeof playCount_))
        std::memcpy(cell, &playCount_, sizeof playCount_);
}

// Zones --------------------------------------------------------------------------------------------

void MultisampleZoneNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::multisample_zone::dispatchMessage(*this, messageId, arguments);
}

void MultisampleZoneNode::onZoneResource(EngineObjectNode* resource)
{
    // A zone with a null resource stays in its list and still matches notes; findZone then returns
    // null for them.
    resource_ = dynamic_cast<SamplerResourceNode*>(resource);
}

// Multisamples -------------------------------------------------------------------------------------

SingleSampleResourceData* MultisampleResourceData::select(std::int32_t key, std::int32_t velocity) noexcept
{
    return owner_.findZone(key, velocity);
}

MultiSampleResourceNode::MultiSampleResourceNode(core::EngineObject* object)
    : SamplerResourceNode(object), data_(std::make_unique<MultisampleResourceData>(*this)),
      zones_(std::make_unique<MultisampleZoneNode*[]>(maxZones))
{
}

SingleSampleResourceData* MultiSampleResourceNode::findZone(std::int32_t key, std::int32_t velocity) noexcept
{
    // The first zone that contains the note decides. If it has no resource the search ends with
    // null, and later overlapping zones are not tried. The resource may itself be a multisample,
    // whose select then searches its own zones.
    for (std::int32_t i = 0; i < count_; ++i) {
        const MultisampleZoneNode* z = zones_[std::size_t(i)];
        if (!z->contains(key, velocity))
            continue;
        SamplerResourceNode* resource = z->resource();
        SamplerResourceData* data = resource ? resource->getSamplerResourceData() : nullptr;
        return data ? data->select(key, velocity) : nullptr;
    }
    return nullptr;
}

void MultiSampleResourceNode::resetForSync()
{
    count_ = 0;
    // The new object has another address and its removal count starts at 0 again. A player still
    // holding the old pointer would read freed memory, hence the need for an unreachable node.
    data_ = std::make_unique<MultisampleResourceData>(*this);
}

void MultiSampleResourceNode::planChildInserted(std::int32_t relation, EngineObjectNode*, std::int64_t)
{
    // Only reports; the list itself changes in childInserted, which ignores such a relation
    // silently and so prints nothing on the audio thread.
    if (relation != core::line::multisample_resource::relation::zones)
        reportUnknownRelation("insertion", relation);
}

void MultiSampleResourceNode::planChildRemoved(std::int32_t relation, EngineObjectNode*, std::int64_t)
{
    if (relation != core::line::multisample_resource::relation::zones)
        reportUnknownRelation("removal", relation);
}

void MultiSampleResourceNode::childInserted(std::int32_t relation, EngineObjectNode* child,
                                            std::int64_t index)
{
    auto* zone = dynamic_cast<MultisampleZoneNode*>(child);
    if (relation != core::line::multisample_resource::relation::zones || !zone)
        return;
    if (count_ == maxZones) {
        ++refused_;
        return;
    }
    // With 3 zones, index 9 becomes 3 and appends, and index -1 becomes 0.
    const std::int64_t at = std::clamp<std::int64_t>(index, 0, count_);
    MultisampleZoneNode** z = zones_.get();
    // Copies from the end because the ranges overlap. With 3 zones and at = 1, slot 2 moves to 3,
    // then slot 1 to 2, which frees slot 1. The check against maxZones guarantees the extra slot.
    std::copy_backward(z + at, z + count_, z + count_ + 1);
    z[at] = zone;
    ++count_;
}

void MultiSampleResourceNode::childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation != core::line::multisample_resource::relation::zones)
        return;
    MultisampleZoneNode** z = zones_.get();
    // The zone at the index, else the same node wherever it is: a stale index removes no other zone.
    std::int64_t at = index;
    if (at < 0 || at >= count_ || z[at] != child)
        at = std::find(z, z + count_, child) - z;
    // When the node is not in the list, as after a refused insert, find yields count_: nothing is
    // removed and the removal count stays still.
    if (at >= count_)
        return;
    std::copy(z + at + 1, z + count_, z + at);
    --count_;
    // Tells players that a sample may have left. The data can't say which one, so the count moves
    // even if the zone had no resource.
    data_->zoneRemoved();
}

void MultiSampleResourceNode::relationCleared(std::int32_t relation)
{
    if (relation != core::line::multisample_resource::relation::zones || count_ == 0)
        return;
    count_ = 0;
    // One step covers the whole list, since players only need to see that the count moved. An
    // already empty list returned above without touching it.
    data_->zoneRemoved();
}

} // namespace kvl::mirror
