/*
 * Turns a track's MIDI parameter into packed channel messages while an automation chain is
 * attached. Values from setMidiValue or from the chain meet in baseValue_, which process converts
 * through messageFor and pushes when the message differs from the last one. With nothing to send
 * process goes idle, so a new value or chain has to resume the node.
 */
#include "engine/mirror/parameters/MidiPassthroughValueAtomNode.h"

#include <cmath>

namespace kvl::mirror {

MidiPassthroughValueAtomNode::MidiPassthroughValueAtomNode(ValueAtomSetup& setup, MidiPassthroughType type,
                                                           std::int32_t controller, double value)
    : FloatValueAtomNode(setup), type_(type), controller_(controller)
{
    manualValue_ = value;
    baseValue_ = value;
    targetValue_ = value;
}

std::uint32_t MidiPassthroughValueAtomNode::messageFor(MidiPassthroughType type, std::int32_t controller,
                                                       double value) noexcept
{
    // Clamped as doubles first: NaN and values past the range never reach the integer conversion.
    const auto clampTo = [](double x, double low, double high) {
        return x >= low ? (x <= high ? x : high) : low;
    };
    switch (type) {
    case MidiPassthroughType::pitchBend: {
        // NaN becomes 0, the centre, where the clamp alone would give -8192. A value of 1 scales
        // to 8192 and is cut to 8191.
        const double scaled = std::isnan(value) ? 0.0 : std::trunc(value * 8192);
        const auto v = static_cast<std::int32_t>(clampTo(scaled, -8192, 8191));
        // Status in the low byte, then the low and high seven bits: 0.5 gives 4096, offset to
        // 12288, so 0x6000E0.
        return 0xE0u | std::uint32_t(v & 0x7F) << 8 | std::uint32_t(((v + 8192) >> 7) & 0x7F) << 16;
    }
    case MidiPassthroughType::channelPressure:
    case MidiPassthroughType::channelController: {
        const double scaled = std::isnan(value) ? 0.0 : std::trunc(value * 127);
        const auto v = std::uint32_t(clampTo(scaled, 0, 127));
        if (type == MidiPassthroughType::channelPressure)
            return 0xD0u | v << 8;
        return 0xB0u | std::uint32_t(controller & 0x7F) << 8 | v << 16;
    }
    }
    // Each real message has status bits set, so process can read 0 as nothing to send.
    return 0;
}

void MidiPassthroughValueAtomNode::setMidiValue(double value) noexcept
{
    // Taken before the overwrite, since recordPoint needs the old value too.
    const double previous = normalised(manualValue_);
    manualValue_ = value;
    if (!hasTrackAutomation())
        baseValue_ = value;
    if (!(chain_ && chain_->isPlaying()))
        targetValue_ = value;
    if (recordingTarget())
        recordPoint(normalised(value), previous, chain_ && chain_->isPlaying(true) ? 1 : 0);
    resumeIfIdle();
}

void MidiPassthroughValueAtomNode::attachAutomationChain(AutomationLaneSequencerChainBase* chain)
{
    FloatValueAtomNode::attachAutomationChain(chain);
    resumeIfIdle();
}

bool MidiPassthroughValueAtomNode::laneDefault(float& value) const noexcept
{
    if (laneDefaultSet_)
        value = float(laneDefaultValue_);
    return laneDefaultSet_;
}

void MidiPassthroughValueAtomNode::process(const engine::BlockContext&)
{
    const std::uint32_t message = messageFor(type_, controller_, baseValue_);
    // Whole messages are compared, so steps too small to show send nothing: controller values 0.5
    // and 0.503 both give 63.
    if (!chain_ || message == 0 || (sent_ && message == lastSent_)) {
        goIdle();
        return;
    }
    if (midi_)
        midi_->push({0, message});
    lastSent_ = message;
    sent_ = true;
}

engine::ProcessFunction MidiPassthroughValueAtomNode::runningProcessFunction()
{
    return engine::ProcessFunction::of<&MidiPassthroughValueAtomNode::process>(this);
}

} // namespace kvl::mirror
