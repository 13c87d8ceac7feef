#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/mirror/messages/kavel_core/MetronomeLine.h"

#include <array>
#include <cstdint>
#include <vector>

namespace engine {
struct ProcessSettings;
struct AudioBuffer;
struct BlockContext;
} // namespace engine

namespace kvl::mirror {

// Renders the metronome's clicks at the transport's tick records into its stereo outport: an
// accent on the first beat of a bar, a beat click on the others and, with play ticks on, a quiet
// tick on the grid's other ticks. Clicks are queued with their record's time and started one per
// frame once their time (less the time alignment delay) has passed, so a click runs on across
// slice boundaries. The queue never overruns: a full queue drops its oldest click and counts it.
//
// The click sounds are built for the processor's rate when it is constructed (model thread);
// messages and processing run on the audio thread.
class MetronomeProcessor final : public engine::DynamicPortsProcessor, private core::line::metronome::Messages
{
public:
    enum Kind : std::int32_t { none = 0, accent = 1, beat = 2, tick = 3 };
    static constexpr std::int32_t queueSize = 512;

    MetronomeProcessor(const engine::ProcessorCreationRecord& record,
                       const engine::ProcessorCreationParameters& parameters);

    // The metronome's messages (line::metronome): enabled, level in dB, play ticks and the time
    // alignment delay in frames; a value of another type is dropped.
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;
    void process(const engine::BlockContext& context);

    // The click of a kind (accent, beat or tick) and its length in samples.
    const float* click(Kind kind) const noexcept { return clicks_[std::size_t(kind)].data(); }
    std::uint32_t clickLength() const noexcept { return length_; }
    float gain() const noexcept { return gain_; }
    void setEnabled(bool enabled) noexcept { enabled_ = enabled; }
    void setPlayTicks(bool playTicks) noexcept { playTicks_ = playTicks; }
    void setLevel(double decibels) noexcept;
    void setTimeAlignmentDelay(std::int32_t frames) noexcept { delay_ = frames; }
    std::int64_t droppedClicks() const noexcept { return dropped_; }

private:
    void onMetronomeEnabled(bool value) override { setEnabled(value); }
    void onLevel(double value) override { setLevel(value); }
    void onPlayTicks(bool value) override { setPlayTicks(value); }
    void onTimeAlignmentDelay(std::int32_t frames) override { setTimeAlignmentDelay(frames); }

    struct QueuedClick
    {
        std::int32_t time; // frame × 256
        std::int32_t kind;
        float level;
    };

    void buildClick(Kind kind, double frequency, double decibels, double rate);
    void queue(const QueuedClick& click) noexcept;

    std::array<std::vector<float>, 4> clicks_; // by kind; none stays empty
    std::uint32_t length_ = 0;
    bool enabled_ = false;
    bool playTicks_ = false;
    // The engine's settings (the pre-roll clicks); read on the audio thread.
    const engine::ProcessSettings* settings_;
    float gain_;
    float level_ = 0;
    std::int32_t kind_ = none;
    std::int32_t position_ = 0;
    std::int32_t delay_ = 0;
    std::int32_t read_ = 0;
    std::int32_t write_ = 0;
    std::int64_t dropped_ = 0;
    QueuedClick queue_[queueSize];
};

} // namespace kvl::mirror
