// The audio player's grains: fade and grain lengths, the start of a grain with its alignment to the
// previous one, and the onset look-ahead.
#include "engine/core/graph/BlockContext.h"
#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/media/SampleStream.h"
#include "engine/core/player/AudioPlayerProcessor.h"
#include "engine/core/runtime/EngineServices.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Sets up the grains in which a stream is played, alternating between two voices so that a new one
// can fade in beside the old. scheduleOnsetResync looks ahead in a segment and, when an onset is
// near, sets resync_, the countdown framesUntilGrain_ and two offsets for the next grain.
// startGrain uses these up, fills the voice that is not current, primes the stream around it and
// has alignBand shift each band to match the old voice's waveform. The current voice changes only
// after that, since alignment needs the old one's position.
void AudioPlayerVoice::reset() noexcept
{
    *this = AudioPlayerVoice{};
    PolyphaseHalfbandFilter::configure(halfband, 3, false);
}

void AudioPlayerProcessor::updateFadeLength(bool fromSettings) noexcept
{
    // Without stretch mode or fromSettings the fade is a fixed 16 frames. A setting gives a
    // multiple of 4 from 4 to 2044: 5.1 ms at 44100 Hz is 224.91 frames, cut to 224.
    std::int32_t length = 16;
    if (fromSettings || isStretchMode()) {
        const double millis = settings_->fadeMillis.load(std::memory_order_relaxed);
        const double frames = millis * 0.001 * outputRate_;
        // Compared in double first: a huge or NaN setting must not overflow the conversion.
        length = !(frames >= 4) ? 4 : frames > 2044 ? 2044 : std::int32_t(frames) & ~3;
    }
    if (length == fadeLen_)
        return;
    // Fades under way keep their proportion, so the level does not jump: 8 of 16 becomes 240 of
    // 480. This must run before fadeLen_ changes, as it divides by the old length; a complete fade
    // stays exactly complete.
    for (AudioPlayerVoice& v : voices_) {
        if (!v.inUse)
            continue;
        if (v.fadePos == fadeLen_)
            v.fadePos = length;
        else if (v.fadePos > 0)
            v.fadePos = v.fadePos * length / fadeLen_;
    }
    fadeLen_ = length;
}

std::int32_t AudioPlayerProcessor::grainLength(bool resync) const noexcept
{
    std::int32_t length = 64;
    if (isStretchMode()) {
        // Milliseconds by grain size; a resync grain gets the onset extension on top. Normal size
        // at 48000 Hz gives 30 ms, or 1440 frames.
        const double base = grainSize_ == 0 ? 20.0 : grainSize_ == 2 ? 45.0 : 30.0;
        const double extra = resync ? settings_->onsetExtendMillis.load(std::memory_order_relaxed) : 0.0;
        const double frames = (base + std::clamp(extra, 0.0, 10000.0)) * outputRate_ * 0.001;
        length = std::int32_t(std::min(frames, 1.0e8));
    }
    // A grain must outlast its own fade, whatever the settings: a fade of 2044 frames forces at
    // least 2052.
    return std::max(length, fadeLen_ + 8);
}

void AudioPlayerProcessor::updateSearchLengths() noexcept
{
    searchLength_ = std::int32_t(0.030 * sourceRate_);
    // Higher bands search less far back: at 48000 Hz the four lengths are 1440, 1440, 480 and 240
    // frames.
    constexpr double bandSeconds[4] = {0.030, 0.030, 0.010, 0.005};
    for (std::size_t b = 0; b < 4; ++b)
        bandSearchLength_[b] = std::int32_t(bandSeconds[b] * sourceRate_);
}

void AudioPlayerProcessor::startGrain(const BlockContext& context, float transpose) noexcept
{
    if (!stream_)
        return;
    AudioPlayerVoice& old = voices_[std::size_t(current_)];
    AudioPlayerVoice& voice = voices_[std::size_t(1 - current_)];
    // Comes before grainLength, which depends on fadeLen_. Both fade flags are used up here and
    // count for one grain.
    updateFadeLength(fadeChanged_);
    fadeChanged_ = false;
    const bool skipFadeIn = skipFadeIn_;
    skipFadeIn_ = false;
    const bool resync = resync_;
    const std::int32_t length = grainLength(resync);

    double increment;
    // Source frames per output frame. Repitch follows the tempo through sourceFramesPerBeat_,
    // which scheduleOnsetResync keeps current; only the stretch modes apply the transposition,
    // where 12 semitones double the speed.
    if (warpMode_ == AudioNoteSource::repitch)
        increment = context.frames > 0
                        ? std::fabs(sourceFramesPerBeat_ * context.beatsInSlice / context.frames)
                        : 0.0;
    else if (warpMode_ == AudioNoteSource::raw)
        increment = sourceRate_ / outputRate_;
    else
        increment = sourceRate_ / outputRate_ * double(std::exp2(transpose / 12.0f));
    // Written as a negation so that NaN is caught too; NaN stops the voice's advance, anything too
    // large is capped.
    if (!(increment <= maxIncrement))
        increment = std::isnan(increment) ? 0.0 : maxIncrement;

    const double h = sourcePosition();
    // The cap keeps llround within 64 bits. The offsets left by scheduleOnsetResync are cleared
    // only once the position has been taken.
    const auto o = std::int64_t(std::llround(std::min(h, 4.0e18)));
    beatOffset_ = 0;
    frameOffset_ = 0;
    resync_ = false;
    primeAround(o);
    // Searches from the end of this grain, so the onset it was started for is not found again.
    if (resync)
        nextOnset_ = nextOnset(o + length, nextOnsetBeat_);

    voice.remaining = length;
    // Position in 32.32 fixed point, shifted as unsigned. Stretch grains start on a whole frame;
    // the others keep the fraction, which may be negative: 100.75 rounds to 101 and then loses a
    // quarter frame.
    voice.pos = std::int64_t(std::uint64_t(o) << 32);
    if (!isStretchMode())
        voice.pos += std::int64_t((h - double(o)) * 4294967296.0);
    voice.incr = std::int64_t(increment * 4294967296.0) * (reverse_ ? -1 : 1);
    voice.regionEnd = onsetMode_ == AudioNoteSource::onsetsHard
                          ? std::min(nextOnset_, AudioPlayerVoice::noRegionEnd)
                          : AudioPlayerVoice::noRegionEnd;
    voice.stream = stream_;
    voice.fadePos = skipFadeIn ? fadeLen_ : 0;
    voice.cut = false;
    voice.inUse = true;
    // Before a hard onset a grain needs room for more than two fades: with a fade of 16, an onset
    // 32 frames ahead leaves it inactive. A resync grain is exempt.
    voice.active = resync || (!previewOnsets_ && voice.regionEnd - o > 2 * std::int64_t(fadeLen_));
    voice.oversample = increment > 1.2;
    voice.halfband = old.halfband;
    voice.mode = subbands_ ? 4 : 1;
    voice.channels = stream_->channels();
    // Must precede alignBand, which never searches back past this position.
    if (resync)
        resyncPosition_ = o;
    for (std::int32_t b = 0; b < voice.mode; ++b)
        alignBand(voice, old, b, o, resync);
    framesUntilGrain_ = length;
    current_ = 1 - current_;
}

void AudioPlayerProcessor::primeAround(std::int64_t frame) noexcept
{
    // The window opens half an output second before the frame and spans two: at 48000 Hz, frame
    // 100000 gives 76000 to 172000. Near the file's start it begins at 0 and keeps its full
    // length.
    const std::int64_t start = std::max<std::int64_t>(0, frame - std::int64_t(0.5 * outputRate_));
    const std::int64_t end = start + std::int64_t(2 * outputRate_);
    const std::int32_t flags =
        subbands_ ? SimpleSamplePrimeLocation::wantsSamples | SimpleSamplePrimeLocation::wantsSubbands
                  : SimpleSamplePrimeLocation::wantsSamples;
    const auto first = std::int32_t(start >> SampleStream::blockShift);
    const auto last = std::int32_t((end + SampleStream::blockFrames - 1) >> SampleStream::blockShift);
    // Compared before the fields are overwritten. Moving within the same blocks with the same
    // flags requests no update.
    const bool changed =
        flags != location_->flags || first != location_->firstBlock || last != location_->lastBlock;
    location_->flags = flags;
    location_->startFrame = start;
    location_->endFrame = end;
    location_->firstBlock = first;
    location_->lastBlock = last;
    // A change the queue could not take yet (its ring full) goes with the next grain.
    if (changed || location_->isPending())
        location_->update();
    location_->setStream(stream_);
}

bool AudioPlayerProcessor::decimate(std::int32_t band, std::int64_t from, std::int32_t frames,
                                    float* into) noexcept
{
    const std::int32_t count = frames >> shift_;
    const bool stereo = stream_->channels() == 2;
    // Averages each group of 2^shift_ frames and, for stereo, both channels: with shift_ 2 each of
    // the 8 samples weighs 0.125. Frames short of a full group are dropped.
    const float scale = (stereo ? 0.5f : 1.0f) / float(1 << shift_);
    std::fill(into, into + count, 0.0f);
    std::uint8_t underrun = 0;
    for (std::int32_t c = 0; c < (stereo ? 2 : 1); ++c) {
        const float* x =
            subbands_ ? stream_->readSubbandFrames(band, c, from, frames, work_->reads.get(), &underrun)
                      : stream_->readFrames(c, from, frames, work_->reads.get(), &underrun);
        const std::int32_t group = 1 << shift_;
        for (std::int32_t k = 0; k < count; ++k) {
            float sum = 0;
            for (std::int32_t g = 0; g < group; ++g)
                sum += x[k * group + g];
            into[k] += sum * scale;
        }
    }
    return underrun == 0;
}

void AudioPlayerProcessor::alignBand(AudioPlayerVoice& voice, const AudioPlayerVoice& old, std::int32_t band,
                                     std::int64_t o, bool resync) noexcept
{
    voice.bandOffset[band] = 0;
    // Where the old voice is reading in this band; a voice without subbands has one offset for
    // all.
    const std::int64_t k = old.integerPosition() + (old.mode == 4 ? old.bandOffset[band] : old.bandOffset[0]);
    if (!isStretchMode())
        return;
    // A resync grain normally stays unshifted, to meet its onset on time.
    if (resync && !(subbands_ && band == 0 && old.inUse && onsetMode_ != AudioNoteSource::onsetsHard))
        return;
    std::int64_t length = subbands_ ? bandSearchLength_[std::size_t(band)] : searchLength_;
    // k and o keep both reads from starting before frame 0, and the last clamp keeps them within
    // the work buffers. For a resync grain o equals resyncPosition_, so the length is 0.
    length = std::min({length, k, o});
    length = std::min(length, o - resyncPosition_);
    length = std::clamp<std::int64_t>(length, 0, maxSearchLength(shift_));
    const std::int64_t distance = o - k;
    // Less than one decimated step apart, the two already coincide.
    if ((distance < 0 ? -distance : distance) >> shift_ == 0)
        return;
    const auto frames = std::int32_t(length + 512);
    SampleStream::Reading gate(*stream_);
    const bool targetRead = decimate(band, o - length, frames, work_->alignmentT.get());
    const bool sourceRead = decimate(band, k - length, frames, work_->alignmentS.get());
    std::int32_t j = 0;
    if (targetRead && sourceRead)
        j = findBestOffset(work_->alignmentT.get(), work_->alignmentS.get(), std::int32_t(length) >> shift_,
                           512 >> shift_);
    // Missing target data silences nothing by itself but marks the whole voice inactive; missing
    // source data only leaves the offset at 0.
    if (!targetRead)
        voice.active = false;
    // A match at j means the target resembles the old voice that many steps earlier, so the grain
    // moves back: j 37 with shift_ 2 gives -148. It never goes before frame 0.
    voice.bandOffset[band] = std::int32_t(std::max(-o, -(std::int64_t(j) << shift_)));
}

std::int32_t AudioPlayerProcessor::findBestOffset(const float* t, const float* s, std::int32_t count,
                                                  std::int32_t n) noexcept
{
    const std::int32_t taken = n & ~3;
    float energy = 0;
    for (std::int32_t k = 0; k < taken; ++k)
        energy += t[k] * t[k];
    // A distance under a ten-thousandth of the target's energy is good enough to stop; the floor
    // lets silence match at once. The first such offset is also the best so far, as all earlier
    // ones were above the limit.
    energy = std::max(energy * 0.0001f, 0.000001f);
    std::int32_t best = 0;
    float bestDistance = 0;
    for (std::int32_t j = 0; j < count; ++j) {
        float d = 0;
        for (std::int32_t k = 0; k < taken; ++k) {
            const float e = t[k] - s[j + k];
            d += e * e;
        }
        if (j == 0 || d < bestDistance) {
            bestDistance = d;
            best = j;
        }
        if (d < energy)
            break;
    }
    return best;
}

std::int64_t AudioPlayerProcessor::nextOnset(std::int64_t frame, double& beat) const noexcept
{
    // A beat far beyond reach, so that without an onset scheduleOnsetResync finds nothing due.
    beat = 100000000.0;
    if (onsetMode_ == AudioNoteSource::onsetsOff || !stream_ || reverse_ || !(sourceRate_ > 0))
        return noOnset;
    // The 2 ms margin skips an onset practically at the frame: from frame 48000 at 48000 Hz, one
    // at 1.001 s is passed over and one at 1.5 s returns 72000.
    const double after = double(frame) / sourceRate_ + 0.002;
    // The first onset past `after`, by halving the ascending list.
    std::int32_t low = 0;
    std::int32_t high = note_ ? note_->onsetCount() : 0;
    while (low < high) {
        const std::int32_t mid = low + (high - low) / 2;
        if (note_->onsetTime(mid) > after)
            high = mid;
        else
            low = mid + 1;
    }
    if (!note_ || low == note_->onsetCount())
        return noOnset;
    const double t = note_->onsetTime(low);
    beat = warpBeatAtTime(t);
    return std::int64_t(t * sourceRate_);
}

void AudioPlayerProcessor::scheduleOnsetResync(const BlockContext& context, std::int32_t segmentStart,
                                               std::int32_t& segmentEnd) noexcept
{
    if (warpMode_ == AudioNoteSource::raw || markerCount() == 0)
        return;
    // Updated before the returns below, because repitch needs it although it never resyncs.
    sourceFramesPerBeat_ = warpSlopeAtBeat(position_) * sourceRate_;
    if (resync_ || onsetMode_ == AudioNoteSource::onsetsOff || !isStretchMode() || reverse_)
        return;
    const double secondsPerFrame = 1.0 / outputRate_;
    const double fadeBeats = fadeLen_ * context.tempo / 60 * secondsPerFrame;
    const double lookAhead = context.tempo * 0.01 / 60;
    const double segmentBeats = context.beatsBetween(segmentStart * 256, segmentEnd * 256);
    // Acts only if the onset falls within this segment plus 10 ms and one fade; at 120 beats per
    // minute 10 ms are 0.02 beats.
    if (nextOnsetBeat_ >= position_ + segmentBeats + lookAhead + fadeBeats)
        return;
    // The frames from the segment start after which the fade-in must begin to be complete at the
    // onset; an onset closer than a fade starts the grain at once.
    const double untilOnset = (nextOnsetBeat_ - position_) * context.secondsPerBeat * context.sampleRate;
    // With a fade of 480, an onset 600 frames away gives 120, one 300 away gives 0. The inner
    // clamp keeps the conversion in range.
    const auto c = std::max(0, std::int32_t(std::clamp(untilOnset, -1.0e9, 1.0e9)) - fadeLen_);
    AudioPlayerVoice& current = voices_[std::size_t(current_)];
    // A grain is running: its end and the next start both move to c, and the segment is cut there.
    if (framesUntilGrain_ > 0) {
        resync_ = true;
        framesUntilGrain_ = c;
        if (current.remaining > 0)
            current.remaining = c;
        segmentEnd = std::min(segmentEnd, segmentStart + c);
    } else if (framesUntilGrain_ == 0) {
        // A grain is due right now but waits for c; voices that have just run out are prolonged to
        // cover the gap.
        for (AudioPlayerVoice& v : voices_) {
            if (v.inUse && v.remaining >= 0)
                v.remaining = c;
        }
        framesUntilGrain_ = c;
        resync_ = true;
        segmentEnd = std::min(segmentEnd, segmentStart + c);
    } else {
        resync_ = true;
    }
    // Aims the grain one fade past the present beat, then back by the fade's length in source
    // frames: at 24000 Hz source, 48000 Hz output and a fade of 480, by 240.
    beatOffset_ = fadeBeats;
    frameOffset_ = std::int32_t(-(sourceRate_ / outputRate_) * fadeLen_);
}

} // namespace engine
