/*
 * Turns the transport's tick records into audible clicks. The waveforms are computed once at
 * construction, so processing only scales and copies samples. A playing slice puts its records
 * into a ring queue, lets a single voice start and play them frame by frame, then moves the
 * waiting times back by one slice length. Queue and voice position outlive the slice, so a delay
 * or a long click can reach into later ones.
 */
#include "engine/mirror/transport/MetronomeProcessor.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/runtime/EngineServices.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvl::mirror {

namespace {

constexpr double defaultLevel = -12.0; // dB

// An amplitude ratio, hence the factor 1/20: 0 dB gives 1, -20 dB gives 0.1 and the default -12 dB
// about 0.25.
float gainOf(double decibels) noexcept
{
    return static_cast<float>(std::pow(10.0, decibels * 0.05));
}

} // namespace

MetronomeProcessor::MetronomeProcessor(const engine::ProcessorCreationRecord& record,
                                       const engine::ProcessorCreationParameters& parameters)
    : settings_(&engine::settingsOf(record.format.services)), gain_(gainOf(defaultLevel))
{
    createPorts(record, parameters);
    // Each rateShift step doubles the rate. length_ has to be set before the buildClick calls,
    // which size and shape their buffers by it; 48000 Hz gives 557 samples.
    const double rate = double(record.format.sampleRate) * double(1 << record.rateShift);
    // 512 samples at 44.1 kHz, in single precision.
    length_ = static_cast<std::uint32_t>(static_cast<float>(rate) * 512.0f / 44100.0f);
    buildClick(accent, 1200.0, 0.0, rate);
    buildClick(beat, 600.0, 0.0, rate);
    buildClick(tick, 600.0, -20.0, rate);
}

// g × (1 + cos(π n / L)) / 2 × s(n), s a square wave that is −1 while sin(2π f n / R) >= 0. The
// sine and the cosine come from two single-precision phasors turned once per sample.
void MetronomeProcessor::buildClick(Kind kind, double frequency, double decibels, double rate)
{
    std::vector<float>& samples = clicks_[std::size_t(kind)];
    // Rounded up to a multiple of 8, with zeros after the click: 557 samples get 560 floats.
    samples.assign((length_ + 7u) & ~7u, 0.0f);
    const float g = gainOf(decibels);
    const auto wave = static_cast<float>(2.0 * std::numbers::pi * frequency / rate);
    const auto fade = static_cast<float>(std::numbers::pi / double(std::max(1u, length_)));
    const float waveCos = std::cos(wave), waveSin = std::sin(wave);
    const float fadeCos = std::cos(fade), fadeSin = std::sin(fade);
    float sc = 1.0f, ss = 0.0f; // the square wave's phasor
    float fc = 1.0f, fs = 0.0f; // the fade's phasor
    for (std::uint32_t n = 0; n < length_; ++n) {
        const float square = ss >= 0.0f ? -1.0f : 1.0f;
        // The fade factor falls from 1 at n = 0 to one half midway and nearly 0 at the end.
        samples[n] = g * (1.0f + fc) * 0.5f * square;
        const float nsc = sc * waveCos - ss * waveSin;
        ss = ss * waveCos + sc * waveSin;
        sc = nsc;
        const float nfc = fc * fadeCos - fs * fadeSin;
        fs = fs * fadeCos + fc * fadeSin;
        fc = nfc;
    }
}

void MetronomeProcessor::setLevel(double decibels) noexcept
{
    gain_ = gainOf(decibels);
}

void MetronomeProcessor::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::metronome::dispatchMessage(*this, messageId, arguments);
}

engine::ProcessFunction MetronomeProcessor::getProcessFunction()
{
    return engine::ProcessFunction::of<&MetronomeProcessor::process>(this);
}

void MetronomeProcessor::queue(const QueuedClick& click) noexcept
{
    constexpr std::int32_t mask = queueSize - 1;
    // One slot stays free so that equal indices can only mean an empty queue; 512 slots hold 511
    // clicks.
    if (((write_ + 1) & mask) == read_) {
        read_ = (read_ + 1) & mask;
        ++dropped_;
    }
    queue_[write_] = click;
    write_ = (write_ + 1) & mask;
}

void MetronomeProcessor::process(const engine::BlockContext& context)
{
    engine::AudioBuffer* out = engine::ownAudioBuffer(ownOutport(0));
    if (!out)
        return;
    const bool preRollClicks =
        settings_->alwaysPlayMetronomeDuringPreRoll.load(std::memory_order_relaxed) && context.preRollRunning;
    if (!context.isPlaying || !(enabled_ || preRollClicks)) {
        out->stride = 0;
        std::fill_n(out->data(), engine::AudioBuffer::constantFloats, 0.0f);
        // Clicks still waiting are discarded, so they cannot sound when playing resumes.
        read_ = write_;
        return;
    }

    for (std::int32_t r = 0; r < context.tickRecordCount; ++r) {
        const engine::TickRecord& record = context.tickRecords[r];
        Kind kind;
        if (record.tickInBeat != 0) {
            if (!playTicks_)
                continue;
            kind = tick;
        } else {
            kind = record.beatInBar == 0 ? accent : beat;
        }
        // A groove offset of 0.4 raises the level to 1.2, one of -0.4 lowers it to 0.8.
        queue({record.time, kind, 1.0f + 0.5f * record.grooveOffset});
    }

    constexpr std::int32_t mask = queueSize - 1;
    const std::int32_t channels = out->channels;
    const std::int32_t frames = std::min(context.frames, out->frames);
    out->stride = channels;
    float* data = out->data();
    for (std::int32_t i = 0; i < frames; ++i) {
        // With no delay a record at frame 10 starts its click at i = 11; a delay of 100 makes that
        // 111. A new click cuts off the one sounding, as there is one voice, and its level is
        // fixed here, so later level changes leave it alone.
        if (read_ != write_ && queue_[read_].time / 256 < i - delay_) {
            const QueuedClick& click = queue_[read_];
            level_ = click.level * gain_;
            kind_ = click.kind;
            position_ = 0;
            read_ = (read_ + 1) & mask;
        }
        if (kind_ != none && position_ >= std::int32_t(length_))
            kind_ = none;
        float sample = 0.0f;
        if (kind_ != none)
            sample = clicks_[std::size_t(kind_)][std::size_t(position_++)] * level_;
        for (std::int32_t c = 0; c < channels; ++c)
            data[i * channels + c] = sample;
    }
    // A click held back by a long alignment delay stops at a floor instead of wrapping around.
    constexpr std::int32_t floor = INT32_MIN / 2;
    // A click at frame 250 of a 256-frame slice with a delay of 100 is kept as frame -6 and starts
    // at frame 95 of the next slice.
    for (std::int32_t q = read_; q != write_; q = (q + 1) & mask)
        queue_[q].time =
            queue_[q].time - floor > context.frames * 256 ? queue_[q].time - context.frames * 256 : floor;
}

} // namespace kvl::mirror
