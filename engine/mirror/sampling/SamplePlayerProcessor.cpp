/*
 * Plays one voice by cutting each slice into segments at the note triggers and resampling a
 * streamed file into each segment. A note-on picks the sample, sets region, loop, fade and
 * increment and points the prime location at the stream; the rendering methods then move the
 * shared position_ frame by frame through advance. Segments that wrap or come near a loop point
 * are rendered frame by frame with taps from the loop buffer, the others from one contiguous read.
 * The end of a voice shows in the state (no stream, zero increment or zero gain), and process
 * turns it into silence and a false event at the next segment.
 */
#include "engine/mirror/sampling/SamplePlayerProcessor.h"

#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/media/MediaItem.h"
#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/media/SampleStream.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvl::mirror {

using engine::NoteTriggerEvent;
using engine::SampleStream;
using engine::SimpleSamplePrimeLocation;

namespace {

enum Inports {
    resourceInport,
    triggerInport,
    pitchInport,
    startOffsetInport,
    loopStartOffsetInport,
    loopLengthInport,
};

constexpr double scale = 4294967296.0; // 2^32
// Bounds that keep every sum of positions and segment advances inside int64: positions up to
// 2^29 frames (over three hours at 48 kHz), increments up to 256 file frames per output frame.
constexpr double positionLimit = 2305843009213693952.0; // 2^61
constexpr double incrementLimit = 1099511627776.0;      // 2^40

// Takes a value already multiplied by 2^32 and truncates it towards zero: 1.5 frames arrive as
// 6442450944.0. Clamping comes before the cast, because casting a double outside the range of
// int64 is undefined.
std::int64_t fixedPoint(double value, double limit) noexcept
{
    // True for NaN, which std::clamp would pass through to the cast.
    if (!(value == value))
        return 0;
    return std::int64_t(std::clamp(value, -limit, limit));
}

// The 16 coefficients at a fraction of a frame: row of phase f >> 24, moved towards the next row by
// bits 8 to 23.
inline void coefficientsAt(std::uint32_t fraction, float* c) noexcept
{
    // A row holds its 16 coefficients and then 16 differences per 1/65536 of the way to the next
    // row, so x is used unscaled. Fraction 0x80400000 takes row 128 and x = 16384, a quarter of
    // the way to row 129.
    const float* row = engine::sincTable() + std::size_t(fraction >> 24) * engine::sincRowFloats;
    const float x = float((fraction >> 8) & 65535u);
    for (std::int32_t t = 0; t < engine::sincTaps; ++t)
        c[t] = row[t] + row[engine::sincTaps + t] * x;
}

inline float dot16(const float* c, const float* taps) noexcept
{
    // Four partial sums are kept apart and added in pairs. Changing the grouping changes the
    // rounding of the result.
    float sum[4] = {0, 0, 0, 0};
    for (std::int32_t t = 0; t < engine::sincTaps; t += 4)
        for (std::int32_t k = 0; k < 4; ++k)
            sum[k] += c[t + k] * taps[t + k];
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

} // namespace

SamplePlayerProcessor::SamplePlayerProcessor(const engine::ProcessorCreationRecord& record,
                                             const engine::ProcessorCreationParameters& parameters)
    : location_(new SimpleSamplePrimeLocation), loopBuffer_(new float[2 * loopBufferFrames]()),
      scratch_(new float[2 * segmentReadFrames]()), primeWindow_(record.format.sampleRate << record.rateShift)
{
    createPorts(record, parameters);
    // Built here on the model thread, since coefficientsAt reads the table during processing
    // without a check.
    engine::buildInterpolationTables();
    // process uses both outports without checking them, so any other layout gets an empty process
    // function. The count is tested first because the kinds are indexed after it.
    supported_ = outportCount() >= 2 && engine::audioChannels(record.outputs.kinds[0]) == 2 &&
                 (record.outputs.kinds[1] == engine::PortKind::boolParameter ||
                  record.outputs.kinds[1] == engine::PortKind::boolAutomation);
    if (!supported_) {
        engine::reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
        return;
    }
    activityIsParameter_ = engine::isDiscreteParameterKind(record.outputs.kinds[1]);
    reportRunning(0, false);
}

SamplePlayerProcessor::~SamplePlayerProcessor()
{
    location_->release();
}

engine::ProcessFunction SamplePlayerProcessor::getProcessFunction()
{
    return supported_ ? engine::ProcessFunction::of<&SamplePlayerProcessor::process>(this)
                      : engine::ProcessFunction{};
}

// The one place that changes running_, so the flag matches the last event pushed. The time counts
// 1/256 frame.
void SamplePlayerProcessor::reportRunning(std::int32_t time, bool running) noexcept
{
    static_cast<engine::EventOutport&>(*outports_[1]).writable<engine::BoolEvent>().push({time, running});
    running_ = running;
}

float SamplePlayerProcessor::inputAt(std::int32_t port, std::int32_t frame, float otherwise) const noexcept
{
    if (port >= std::int32_t(inports_.size()) || !inports_[std::size_t(port)]->source())
        return otherwise;
    return engine::monoAt(*engine::audioInputOf(inports_[std::size_t(port)].get()), frame);
}

SamplePlayerProcessor::Offsets SamplePlayerProcessor::readOffsets() const noexcept
{
    return {inputAt(startOffsetInport, 0, 0), inputAt(loopStartOffsetInport, 0, 0),
            inputAt(loopLengthInport, 0, 1)};
}

// Without an event the resource stays as it was; an event with a null pointer takes it away.
// Dropping sample_ along with the old resource keeps the rule that a non-null sample_ was chosen
// from the present resource_, which process relies on when it asks for the removal count.
void SamplePlayerProcessor::updateResource() noexcept
{
    const engine::Inport* in =
        resourceInport < std::int32_t(inports_.size()) ? inports_[resourceInport].get() : nullptr;
    const engine::EventsOf<engine::PointerEvent<void>> events(in);
    auto* data = events.count > 0
                     ? static_cast<kvl::mirror::SamplerResourceData*>(events.events[events.count - 1].pointer)
                     : resource_;
    if (data == resource_)
        return;
    resource_ = data;
    // Without a stream process finds the voice inaudible, fills silence and reports its end.
    location_->setStream(nullptr);
    sample_ = nullptr;
}

// Sample points are in seconds, turned into file frames by the file rate. With a region of 0 to 4
// s, a loop of 1 to 3 s, loop start offset 0.25 and length factor 0.5, the loop runs from 1 + 4 *
// 0.25 = 2 s to 2 + 2 * 0.5 = 3 s. The start offset moves the start alone; the end stays.
// fileRate_ must already be that of the sample's stream.
bool SamplePlayerProcessor::computeRegion(const Offsets& o) noexcept
{
    const kvl::mirror::SingleSampleSettings& s = *sample_;
    const double rate = double(fileRate_) * scale;
    const double region = s.sampleEnd - s.sampleStart;
    start_ = fixedPoint((s.sampleStart + region * o.start) * rate, positionLimit);
    end_ = fixedPoint(s.sampleEnd * rate, positionLimit);
    const double loopStart = s.loopStart + region * o.loopStart;
    const std::int64_t newStart = fixedPoint(loopStart * rate, positionLimit);
    const std::int64_t newEnd =
        fixedPoint((loopStart + (s.loopEnd - s.loopStart) * o.loopLength) * rate, positionLimit);
    // An unmoved loop leaves loopEnabled_ untouched, and the true result tells process to refill
    // the loop buffer.
    if (newStart == loopStart_ && newEnd == loopEnd_)
        return false;
    loopStart_ = newStart;
    loopEnd_ = newEnd;
    loopEnabled_ = s.loopEnable && loopEnd_ > loopStart_;
    return true;
}

// File frames per output frame, negative in reverse. A 44.1 kHz file at 48 kHz, 12 semitones up,
// steps 0.91875 * 2 = 1.8375 frames. Needs fileRate_, pitchOffset_ and reverse_ of the current
// note and rateReciprocal_ of the current slice.
std::int64_t SamplePlayerProcessor::incrementFor(float pitch) const noexcept
{
    const double ratio = double(fileRate_) * rateReciprocal_ * std::exp2(double(pitch + pitchOffset_) / 12.0);
    return fixedPoint(ratio * (reverse_ ? -scale : scale), incrementLimit);
}

void SamplePlayerProcessor::process(const engine::BlockContext& context)
{
    auto& activity = static_cast<engine::EventOutport&>(*outports_[1]);
    if (activityIsParameter_)
        static_cast<engine::DiscreteParameterOutport&>(activity).carryLastValue();
    else
        activity.writableBuffer().clear();
    rateReciprocal_ = context.rateReciprocal;

    // Comes before the removal check, so that the count is compared within the resource that
    // sample_ was chosen from.
    updateResource();
    if (sample_ && resource_->removals() != removalsSeen_) {
        // A sample left the data since this voice chose it: it may be gone, so none of it is read.
        stop();
        sample_ = nullptr;
    }
    const Offsets offsets = readOffsets();
    engine::AudioBuffer& out = *engine::audioOutputOf(outports_[0]);
    if (!resource_) {
        if (running_)
            reportRunning(0, false);
        // Stride 0 goes with the few floats written here: the buffer is a constant and has no
        // frames to step through.
        std::fill(out.data(), out.data() + engine::AudioBuffer::constantFloats, 0.0f);
        out.stride = 0;
        return;
    }
    // Applies this slice's offsets to a sounding note. The order of the tests matters:
    // computeRegion reads sample_, and the buffer is refilled only if it reports a moved loop.
    if (sample_ && increment_ != 0 && computeRegion(offsets) && playing_ && loopEnabled_)
        fillLoopBuffer();
    out.stride = out.channels;
    float* o = out.data();

    const engine::Inport* in =
        triggerInport < std::int32_t(inports_.size()) ? inports_[triggerInport].get() : nullptr;
    const engine::EventsOf<NoteTriggerEvent> triggers(in);
    const std::int32_t frames = context.frames;
    std::int32_t i = 0;
    // Note-ons at frames 10 and 40 of a 64-frame slice give segments 0 to 10, 10 to 40 and 40 to
    // 64. Two note-ons on one frame give an empty segment between them, so the later one sounds;
    // the loop still ends, as i has advanced.
    for (std::int32_t y = 0; y < frames;) {
        // Note-offs at the head of the queue are taken whatever their time, as they change nothing
        // audible. What remains at i is a note-on or the end of the list.
        for (; i < triggers.count && triggers.events[i].gate == 0; ++i) {
            if (sample_)
                sample_->owner().changePlayCount(-1);
        }
        pitch_ = inputAt(pitchInport, y, 0);
        if (i < triggers.count && (triggers.events[i].time >> 8) <= y) {
            startNote(triggers.events[i], pitch_, offsets);
            ++i;
        }
        std::int32_t d = i < triggers.count ? (triggers.events[i].time >> 8) : frames;
        // Keeps a trigger time before y from moving backwards and one past the slice from writing
        // beyond the buffer.
        d = std::clamp(d, y, frames);
        const bool audible = playing_ && location_->stream() && increment_ != 0 && gain_ > 0;
        if (audible) {
            render(o, y, d);
        } else {
            // Timed at the segment, so that the outport's events stay in time order.
            if (running_)
                reportRunning(y << 8, false);
            std::fill(o + 2 * y, o + 2 * d, 0.0f);
        }
        y = d;
    }
}

void SamplePlayerProcessor::startNote(const NoteTriggerEvent& trigger, float pitch,
                                      const Offsets& offsets) noexcept
{
    key_ = trigger.key;
    // Read before the choice, so that a removal counted from here on makes the next slice drop the
    // sample.
    removalsSeen_ = resource_->removals();
    sample_ = resource_->select(trigger.key, trigger.velocity);
    // Raised before the stream is looked up: a sample without a stream stays in sample_, and its
    // note-off lowers the count again.
    if (sample_)
        sample_->owner().changePlayCount(1);
    engine::MediaItem* item = sample_ && sample_->mediaItem ? sample_->mediaItem->item : nullptr;
    SampleStream* stream = item ? item->getStream() : nullptr;
    if (!stream) {
        stop();
        return;
    }
    const kvl::mirror::SingleSampleSettings& s = *sample_;
    pitchOffset_ = s.keytrack ? float(trigger.key - s.rootKey) + s.fineTune : 0.0f;
    channels_ = stream->channels();
    fileRate_ = stream->sampleRate();
    location_->setStream(stream);
    playing_ = true;
    // Decibels to a linear factor: -6 dB gives about 0.501.
    gain_ = float(std::pow(10.0, double(s.gainDb) * 0.05));
    computeRegion(offsets);
    // Set again because computeRegion skips it when the new sample has the same loop points as the
    // last one, though its loop switch may differ.
    loopEnabled_ = s.loopEnable && loopEnd_ > loopStart_;
    fading_ = false;
    loopedOnce_ = false;
    const std::int64_t millisecond = fixedPoint(double(fileRate_) * 0.001 * scale, positionLimit);
    // At 48 kHz the fade begins 48 file frames before the end and takes 1/48 of the gain per
    // output frame. It starts by file position but is counted in output frames, so its duration
    // doesn't follow the pitch.
    fadeStart_ = end_ - millisecond;
    // Below 1 kHz a millisecond holds no whole frame: the fade then takes one.
    fadeStep_ = -gain_ / float(std::max<std::int64_t>(1, millisecond >> 32));
    reverse_ = s.reverse;
    position_ = reverse_ ? end_ : start_;
    // Needs the stream, channels_ and the loop points set above. Blocks not loaded yet mark the
    // buffer stale, and render tries again.
    if (loopEnabled_)
        fillLoopBuffer();
    increment_ = incrementFor(pitch);
    // A note that takes over a sounding voice adds no second true event.
    if (!running_)
        reportRunning(trigger.time, true);
}

// Leaves running_ alone, so that process can report the end at the time of the segment that finds
// the voice silent. The prime location is updated only if one of its fields differs from the idle
// state.
void SamplePlayerProcessor::stop() noexcept
{
    location_->setStream(nullptr);
    SimpleSamplePrimeLocation& l = *location_;
    const bool changed = l.flags != SimpleSamplePrimeLocation::wantsSamples || l.startFrame != 0 ||
                         l.endFrame != 0 || l.firstBlock != 0 || l.lastBlock != 0;
    l.flags = SimpleSamplePrimeLocation::wantsSamples;
    l.startFrame = l.endFrame = 0;
    l.firstBlock = l.lastBlock = 0;
    if (changed)
        l.update();
    playing_ = false;
}

void SamplePlayerProcessor::deactivate()
{
    if (!playing_)
        return;
    stop();
    if (running_)
        reportRunning(0, false);
    // A note-off that arrives later finds no sample and leaves the play counts alone.
    sample_ = nullptr;
}

// Asks for the blocks from the position to primeWindow_ frames ahead in the playing direction, cut
// off at frame 0. Were a block 1024 frames, a forward voice at frame 5000 with a window of 48000
// would ask for 5000 >> 10 = 4 up to 53000 rounded up to block 52. While the block range is
// unchanged the location isn't updated, so its frame fields may lag behind the position.
void SamplePlayerProcessor::updatePrimeWindow() noexcept
{
    const std::int64_t a = position_ >> 32;
    const std::int64_t b = std::max<std::int64_t>(0, reverse_ ? a - primeWindow_ : a + primeWindow_);
    const std::int64_t low = std::max<std::int64_t>(0, std::min(a, b));
    const std::int64_t high = std::max(a, b);
    const auto first = std::int32_t(low >> SampleStream::blockShift);
    const auto last = std::int32_t((high + SampleStream::blockFrames - 1) >> SampleStream::blockShift);
    SimpleSamplePrimeLocation& l = *location_;
    if (l.flags == SimpleSamplePrimeLocation::wantsSamples && l.firstBlock == first && l.lastBlock == last)
        return;
    l.flags = SimpleSamplePrimeLocation::wantsSamples;
    l.startFrame = low;
    l.endFrame = high;
    l.firstBlock = first;
    l.lastBlock = last;
    l.update();
}

// Lays the seam out as one run per channel: entries 0 to 15 are the 16 frames before the loop end,
// 16 to 31 the 16 from the loop start. Taps can then run across the jump without a branch. A mono
// file fills the first half only, and renderPerFrame reads that half for both sides.
void SamplePlayerProcessor::fillLoopBuffer() noexcept
{
    float* buffer = loopBuffer_.get();
    SampleStream* stream = location_->stream();
    if (!stream) {
        std::fill(buffer, buffer + 2 * loopBufferFrames, 0.0f);
        loopBufferStale_ = false;
        return;
    }
    const SampleStream::Reading gate(*stream);
    std::uint8_t underrun = 0;
    for (std::int32_t c = 0; c < std::min(channels_, 2); ++c) {
        float* entries = buffer + c * loopBufferFrames;
        const float* end = stream->readFrames(c, (loopEnd_ >> 32) - 16, 16, scratch_.get(), &underrun);
        // Copied before the next read, which is given the same scratch memory.
        std::memcpy(entries, end, 16 * sizeof(float));
        const float* start = stream->readFrames(c, loopStart_ >> 32, 16, scratch_.get(), &underrun);
        std::memcpy(entries + 16, start, 16 * sizeof(float));
    }
    loopBufferStale_ = underrun != 0;
}

void SamplePlayerProcessor::render(float* out, std::int32_t from, std::int32_t to) noexcept
{
    updatePrimeWindow();
    if (loopEnabled_ && loopBufferStale_)
        fillLoopBuffer();
    // Zero marks a reversed voice that ran past its start; recomputing it would set the voice
    // moving again.
    if (increment_ != 0)
        increment_ = incrementFor(pitch_);
    // Where the position would stand after the segment without a wrap. With a loop end at frame
    // 1000 and an increment of one frame, 64 frames from 900 reach 964 and don't cross, while from
    // 950 they reach 1014, past 999, and do.
    const std::int64_t reach = position_ + std::int64_t(to - from) * increment_;
    const bool crossing = loopEnabled_ && (reverse_ ? reach < loopStart_ : reach >= loopEnd_ - one);
    SampleStream& stream = *location_->stream();
    const SampleStream::Reading gate(stream);
    if (crossing)
        renderPerFrame(stream, out, from, to, true);
    else
        renderBulk(stream, out, from, to);
}

// Tests whether the segment overlaps the position ranges in which renderPerFrame takes the loop
// buffer. Both must change together, or the sound near the seam would depend on where segments
// fall.
bool SamplePlayerProcessor::touchesSeam(std::int64_t low, std::int64_t high) const noexcept
{
    if (!loopEnabled_)
        return false;
    const std::int64_t loopStartFrame = loopStart_ >> 32;
    const std::int64_t loopEndFrame = loopEnd_ >> 32;
    return (low <= loopEndFrame && high >= loopEndFrame - 7) ||
           (loopedOnce_ && low <= loopStartFrame + 7 && high >= loopStartFrame - 1);
}

// A segment that does not cross the loop point moves one way: its taps lie in one run of frames,
// read once per channel when the run fits the scratch memory and stays clear of the seam.
void SamplePlayerProcessor::renderBulk(SampleStream& stream, float* out, std::int32_t from,
                                       std::int32_t to) noexcept
{
    // Position of the last frame rendered, one increment short of the segment's end. The 16 taps
    // of position h cover h - 7 to h + 8, so 64 frames at increment one from frame 100 read 93 to
    // 171, 79 frames.
    const std::int64_t last = position_ + std::int64_t(to - from - 1) * increment_;
    const std::int64_t low = (std::min(position_, last) >> 32) - 7;
    const std::int64_t high = (std::max(position_, last) >> 32) + 8;
    // Adding 7 and taking 8 away turns the tap range back into positions. At 100 file frames per
    // output frame, 64 frames span 63 * 100 + 16 = 6316, more than the scratch memory holds per
    // channel.
    if (high - low + 1 > segmentReadFrames || touchesSeam(low + 7, high - 8)) {
        renderPerFrame(stream, out, from, to, false);
        return;
    }
    const auto count = std::int32_t(high - low + 1);
    const float* left = stream.readFrames(0, low, count, scratch_.get(), nullptr);
    const float* right =
        channels_ >= 2 ? stream.readFrames(1, low, count, scratch_.get() + segmentReadFrames, nullptr) : left;
    alignas(32) float c[engine::sincTaps];
    for (std::int32_t y = from; y < to; ++y) {
        // The low 32 bits are the fraction, and the shift below rounds down, so both agree for
        // negative positions too.
        coefficientsAt(std::uint32_t(position_), c);
        const std::int64_t tap = (position_ >> 32) - 7 - low;
        out[2 * y] = dot16(c, left + tap) * gain_;
        out[2 * y + 1] = dot16(c, right + tap) * gain_;
        advance(false);
    }
}

// Takes the taps anew for each output frame, so the position may jump between frames. crossing
// lets advance wrap; it is false for segments sent here for their length or for touching the seam.
void SamplePlayerProcessor::renderPerFrame(SampleStream& stream, float* out, std::int32_t from,
                                           std::int32_t to, bool crossing) noexcept
{
    const std::int32_t rightChannel = channels_ >= 2 ? 1 : 0;
    float* scratchLeft = scratch_.get();
    float* scratchRight = scratch_.get() + segmentReadFrames;
    alignas(32) float c[engine::sincTaps];
    for (std::int32_t y = from; y < to; ++y) {
        const std::int64_t h = position_ >> 32;
        coefficientsAt(std::uint32_t(position_), c);
        const float* left;
        const float* right;
        const std::int64_t loopStartFrame = loopStart_ >> 32;
        const std::int64_t loopEndFrame = loopEnd_ >> 32;
        // A wrap lands up to one frame before the loop start (frame loop start - 1 stands for loop
        // end - 1): its taps continue from the loop end too.
        if (loopEnabled_ && loopedOnce_ && h >= loopStartFrame - 1 && h <= loopStartFrame + 7) {
            // With a loop from 200 to 1000, position 199 starts at entry 8 and reads frames 992 to
            // 999, then 200 to 207. Position 999 starts at the same entry through the branch
            // below, so the wrap from one to the other is seamless.
            left = loopBuffer_.get() + (h - loopStartFrame + 9);
            right = loopBuffer_.get() + rightChannel * loopBufferFrames + (h - loopStartFrame + 9);
        } else if (loopEnabled_ && h >= loopEndFrame - 7 && h <= loopEndFrame) {
            left = loopBuffer_.get() + (h - loopEndFrame + 9);
            right = loopBuffer_.get() + rightChannel * loopBufferFrames + (h - loopEndFrame + 9);
        } else {
            left = stream.readFrames(0, h - 7, 16, scratchLeft, nullptr);
            right = rightChannel ? stream.readFrames(1, h - 7, 16, scratchRight, nullptr) : left;
        }
        out[2 * y] = dot16(c, left) * gain_;
        out[2 * y + 1] = dot16(c, right) * gain_;
        advance(crossing);
    }
}

// Moves one output frame on and settles what follows from the new position: a wrap, the start of
// the fade or the end of a reversed voice. It runs after the frame is written, so a changed gain
// is heard from the next frame.
void SamplePlayerProcessor::advance(bool crossing) noexcept
{
    position_ += increment_;
    if (!reverse_) {
        if (crossing) {
            if (position_ >= loopEnd_ - one) {
                loopedOnce_ = true;
                // Adds the loop length backwards instead of setting the loop start, so the
                // fraction survives: with a loop from 200 to 1000, 999.25 becomes 199.25.
                position_ += loopStart_ - loopEnd_;
            }
        } else if (!loopEnabled_ && position_ >= fadeStart_) {
            fading_ = true;
        }
    } else if (crossing && position_ < loopStart_) {
        position_ += loopEnd_ - loopStart_;
    } else if (position_ < start_) {
        // Past the start: silent from the next frame on, not held at the start until the slice ends.
        increment_ = 0;
        gain_ = 0;
    }
    if (fading_)
        gain_ = std::max(0.0f, gain_ + fadeStep_);
}

} // namespace kvl::mirror
