#pragma once

#include "engine/core/port/Inport.h"
#include "engine/core/processors/analysis/VuMeter.h"
#include "engine/mirror/analysis/AnalysisAtomNode.h"
#include "engine/mirror/messages/kavel_core/VuMeterAtomLine.h"

#include <cstdint>

namespace kvl::mirror {

// The node of a VU meter: measures inport 0 (stereo when the channel setting is 2, else mono)
// into its 24-byte record (engine::VuMeter). Besides the analysis messages: 3 resets the peak hold,
// 4 sets the channel setting (int32: 2, 1 or 0).
//
// Track, mixer-module and device-chain-meter nodes embed one as a member, built from their VU
// meter atom's setup, feed it their signal through connectInport and call setOption: with keep
// running when silent cleared (option 0), the meter stops by itself once its record has fallen
// to silence, and starts again on the next connection, option, should-be-updated or activation.
// Whenever its routine is taken away it writes its resting record.
//
// Built on the model thread; the rest on the audio thread.
class VuMeterNode final : public SharedMemoryAnalysisAtomNode, private core::line::vu_meter_atom::Messages
{
public:
    static constexpr std::int32_t keepRunningWhenSilentOption = 0;

    VuMeterNode(const AnalysisNodeSetup& setup, std::int32_t channelSetting);

    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;
    void refreshProcessFunction(engine::Processable* child) override;
    void activate() override;
    void deactivate() override;
    void resetState() override;
    std::int32_t inportCount() override { return 1; }
    engine::PortKind inportKind(std::int32_t port) override;
    void setOption(std::int32_t option, bool value);

    void process(const engine::BlockContext& context) noexcept;

    const engine::VuMeter& meter() const noexcept { return meter_; }

private:
    void onResetPeakHold() override;
    void onChannelSetting(std::int32_t setting) override;
    // Wakes the meter as well.
    void onShouldBeUpdated(bool on) override;

    // Clears silence and re-caches: the meter runs again if it may.
    void wake();
    void rest();

    engine::VuMeter meter_;
    engine::AudioInport input_;
    bool keepRunningWhenSilent_ = true;
};

} // namespace kvl::mirror
