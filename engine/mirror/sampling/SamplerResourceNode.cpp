#include "engine/mirror/sampling/SamplerResourceNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/sampling/SamplerMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace kvl::core {

namespace sampler = messages::sampler;
namespace single = kvl::core::messages::single_sample_resource;

namespace {

using Tag = engine::Arguments::Tag;

bool hasValue(const engine::Arguments* arguments, Tag tag) noexcept
{
    return arguments && arguments->count() > 0 && arguments->tag(0) == tag;
}

// A number message as the hooks post it (bool, int32 or double), widened to double; false when
// the message carries none.
bool numberOf(const engine::Arguments* arguments, double& value) noexcept
{
    if (!arguments || arguments->count() == 0)
        return false;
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

SingleSampleResourceNode::SingleSampleResourceNode(EngineObject* object, const SingleSampleSettings& settings,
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
    if (data_.mediaItem && media_)
        media_->releaseReference(data_.mediaItem);
    delete helper_;
}

void SingleSampleResourceNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId == sampler::mediaItem) {
        if (!hasValue(arguments, Tag::ownedObject))
            return;
        auto* item = dynamic_cast<sampler::MediaItemArgument*>(arguments->ownedObjectAt(0));
        if (item && item->reference() != data_.mediaItem)
            item->swap(data_.mediaItem, media_);
        return;
    }
    double v = 0;
    if (!numberOf(arguments, v))
        return;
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
    case sampler::rootKey:
        s.rootKey = std::int32_t(std::clamp(v, 0.0, 127.0));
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

void SingleSampleResourceNode::changePlayCount(std::int32_t delta) noexcept
{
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
    if (messageId == sampler::zoneResource) {
        if (hasValue(arguments, Tag::nodeRef))
            resource_ = dynamic_cast<SamplerResourceNode*>(arguments->nodeRefAt(0));
        return;
    }
    if (!hasValue(arguments, Tag::int32))
        return;
    const std::int32_t v = arguments->int32At(0);
    switch (messageId) {
    case sampler::lowKey:
        range_.lowKey = v;
        break;
    case sampler::highKey:
        range_.highKey = v;
        break;
    case sampler::lowVelocity:
        range_.lowVelocity = v;
        break;
    case sampler::highVelocity:
        range_.highVelocity = v;
        break;
    default:
        break;
    }
}

// Multisamples -------------------------------------------------------------------------------------

SingleSampleResourceData* MultisampleResourceData::select(std::int32_t key, std::int32_t velocity) noexcept
{
    return owner_.findZone(key, velocity);
}

MultiSampleResourceNode::MultiSampleResourceNode(EngineObject* object)
    : SamplerResourceNode(object), data_(std::make_unique<MultisampleResourceData>(*this)),
      zones_(std::make_unique<MultisampleZoneNode*[]>(maxZones))
{
}

SingleSampleResourceData* MultiSampleResourceNode::findZone(std::int32_t key, std::int32_t velocity) noexcept
{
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
    data_ = std::make_unique<MultisampleResourceData>(*this);
}

void MultiSampleResourceNode::planChildInserted(std::int32_t relation, EngineObjectNode*, std::int64_t)
{
    if (relation != sampler::zonesRelation)
        reportUnknownRelation("insertion", relation);
}

void MultiSampleResourceNode::planChildRemoved(std::int32_t relation, EngineObjectNode*, std::int64_t)
{
    if (relation != sampler::zonesRelation)
        reportUnknownRelation("removal", relation);
}

void MultiSampleResourceNode::childInserted(std::int32_t relation, EngineObjectNode* child,
                                            std::int64_t index)
{
    auto* zone = dynamic_cast<MultisampleZoneNode*>(child);
    if (relation != sampler::zonesRelation || !zone)
        return;
    if (count_ == maxZones) {
        ++refused_;
        return;
    }
    const std::int64_t at = std::clamp<std::int64_t>(index, 0, count_);
    MultisampleZoneNode** z = zones_.get();
    std::copy_backward(z + at, z + count_, z + count_ + 1);
    z[at] = zone;
    ++count_;
}

void MultiSampleResourceNode::childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation != sampler::zonesRelation)
        return;
    MultisampleZoneNode** z = zones_.get();
    // The zone at the index, else the same node wherever it is: a stale index removes no other zone.
    std::int64_t at = index;
    if (at < 0 || at >= count_ || z[at] != child)
        at = std::find(z, z + count_, child) - z;
    if (at >= count_)
        return;
    std::copy(z + at + 1, z + count_, z + at);
    --count_;
    data_->zoneRemoved();
}

void MultiSampleResourceNode::relationCleared(std::int32_t relation)
{
    if (relation != sampler::zonesRelation || count_ == 0)
        return;
    count_ = 0;
    data_->zoneRemoved();
}

} // namespace kvl::core
