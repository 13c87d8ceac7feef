#pragma once

#include "kavel_core/VuMeterAtomBase.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a VU meter: a changed channel count goes to the node as message 4 (the
// channel setting), the application's peak hold reset as message 3. Model thread.
class VuMeterAtom : public VuMeterAtomBase
{
public:
    using VuMeterAtomBase::VuMeterAtomBase;

    // The input channel setting of a channel_count ordinal: 2 for "parent" and "stereo", 1 for
    // "scalar" and "mono", 0 for "quad", "surround_5_1" and anything else.
    static std::int32_t channelSettingOf(std::int32_t channelCount) noexcept;
    std::int32_t channelSetting() const;

    mirror::EngineObjectNode* createEngineNode() override;
    void applyChannelCount(::olvest::core::EnumValue* value) override;
    void tellEngineToResetPeakHoldValue() override;
};

} // namespace kvl::core
