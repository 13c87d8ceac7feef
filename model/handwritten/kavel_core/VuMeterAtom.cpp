/*
 * Turns a meter's channel count into the node's channel setting, both when the node is made and
 * each time a count is applied, and forwards peak hold resets.
 */
#include "kavel_core/VuMeterAtom.h"

#include "engine/mirror/analysis/VuMeterNode.h"

namespace kvl::core {

std::int32_t VuMeterAtom::channelSettingOf(std::int32_t channelCount) noexcept
{
    switch (channelCount) {
    case 0: // parent
    case 3: // stereo
        return 2;
    case 1: // scalar
    case 2: // mono
        return 1;
    default:
        return 0;
    }
}

std::int32_t VuMeterAtom::channelSetting() const
{
    const olvest::core::EnumValue* count = getChannelCount();
    // A missing count is treated as ordinal 0, "parent", and so gives 2.
    return channelSettingOf(count ? count->getValueId() : 0);
}

mirror::EngineObjectNode* VuMeterAtom::createEngineNode()
{
    return new mirror::VuMeterNode(analysisSetup(), channelSetting());
}

void VuMeterAtom::applyChannelCount(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(channelCount_, value);
    // channelSetting() reads the count back from the model, so the store must come first. Going
    // from stereo to parent posts 2 again.
    line::vu_meter_atom::postChannelSetting(*this, channelSetting());
}

void VuMeterAtom::tellEngineToResetPeakHoldValue()
{
    line::vu_meter_atom::postResetPeakHold(*this);
}

} // namespace kvl::core
