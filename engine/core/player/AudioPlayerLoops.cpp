// The audio player's twelve frame loops: plain or four-subband signals, stereo or mono, read
// directly, through the 16-tap interpolator, or interpolated at twice the rate and decimated by the
// half-band filter. Each is its own instantiation, so no per-frame branch chooses between them.
#include "engine/core/dsp/ClearFloats.h"
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/media/SampleStream.h"
#include "engine/core/player/AudioPlayerProcessor.h"

#include <algorithm>

namespace engine {

namespace {

enum class Kind {
    direct,
    interpolated,
    twice,
};

// The source frames that a run of a voice reads, per channel and signal: at[c][s][k] is frame
// first + k (plus the signal's band offset).
struct RunReads
{
    const float* at[2][4];
    // For the interpolated kinds this is 7 frames before the lowest position of the run, so that
    // the first tap has a frame to read.
    std::int64_t first;
};

// The 16-tap interpolated sample at the 32.32 position.
[[gnu::always_inline]] inline float interpolate(const float* x, std::int64_t first, std::int64_t position,
                                                const float* table) noexcept
{
    // Tap 7 falls on the frame the position lies in, so the taps cover 7 frames before it to 8
    // after it. The top 8 bits of the fraction pick one of 256 rows and the next 16 move along the
    // row's slopes, which are stored after its coefficients; the lowest 8 are dropped. Position
    // 10.5 uses frames 3 to 18, row 128 and sub 0.
    const float* taps = x + ((position >> 32) - 7 - first);
    const auto fraction = std::uint32_t(position);
    const float* row = table + std::size_t(fraction >> 24) * sincRowFloats;
    const auto sub = float((fraction >> 8) & 0xFFFF);
    float sum = 0;
    for (std::int32_t t = 0; t < sincTaps; ++t)
        sum += taps[t] * (row[t] + row[sincTaps + t] * sub);
    return sum;
}

template <std::int32_t Signals, std::int32_t Channels, Kind K>
[[gnu::always_inline]] inline float sampleAt(const RunReads& r, std::int32_t c, std::int64_t position,
                                             const float* table) noexcept
{
    float sum = 0;
    for (std::int32_t s = 0; s < Signals; ++s) {
        if constexpr (K == Kind::direct)
            sum += r.at[c][s][(position >> 32) - r.first];
        else
            sum += interpolate(r.at[c][s], r.first, position, table);
    }
    return sum;
}

template <std::int32_t Signals, std::int32_t Channels, Kind K>
void renderRun(AudioPlayerVoice& v, const RunReads& r, float* out, std::int32_t count, bool add,
               std::int32_t fadeLen, const float* curve) noexcept
{
    const float* table = sincTable();
    for (std::int32_t i = 0; i < count; ++i) {
        // remaining counts on below zero once the voice's time is up, and each such frame steps
        // the fade back from wherever it had got to: a voice stopped at fadePos 10 goes on with
        // curve[9], without a jump in level.
        if (v.remaining <= 0)
            v.fadePos = std::max(0, v.fadePos - 1);
        const std::int64_t position = v.pos >> 32;
        std::int64_t index = v.fadePos;
        // Near the region end the index is limited by the distance left in source frames, so at
        // increment 2.5 a 64-entry fade is crossed in about 26 output frames. Past the end it
        // stays at 0.
        if (fadeLen + position >= v.regionEnd)
            index = std::min<std::int64_t>(v.fadePos, std::max<std::int64_t>(0, v.regionEnd - position));
        const float gain = index < fadeLen ? curve[index] : 1.0f;
        if (v.remaining > 0 && v.fadePos < fadeLen)
            ++v.fadePos;

        float left;
        float right;
        if constexpr (K == Kind::twice) {
            // The half step is computed now but enters the filter one frame later. previousInput
            // lives in the voice, which carries it over the borders between runs and slices.
            const std::int64_t half = v.pos + v.incr / 2;
            float lanes[4];
            lanes[0] = sampleAt<Signals, Channels, K>(r, 0, v.pos, table);
            lanes[1] = Channels == 2 ? sampleAt<Signals, Channels, K>(r, 1, v.pos, table) : lanes[0];
            lanes[2] = v.halfband.previousInput[0];
            lanes[3] = v.halfband.previousInput[1];
            v.halfband.previousInput[0] = sampleAt<Signals, Channels, K>(r, 0, half, table);
            v.halfband.previousInput[1] = Channels == 2 ? sampleAt<Signals, Channels, K>(r, 1, half, table)
                                                        : v.halfband.previousInput[0];
            v.halfband.run<2>(lanes);
            left = 0.5f * (lanes[0] + lanes[2]);
            right = 0.5f * (lanes[1] + lanes[3]);
        } else {
            left = sampleAt<Signals, Channels, K>(r, 0, v.pos, table);
            right = Channels == 2 ? sampleAt<Signals, Channels, K>(r, 1, v.pos, table) : left;
        }
        if (add) {
            out[2 * i] += left * gain;
            out[2 * i + 1] += right * gain;
        } else {
            out[2 * i] = left * gain;
            out[2 * i + 1] = right * gain;
        }
        v.pos += v.incr;
        --v.remaining;
    }
}

using RunFunction = void (*)(AudioPlayerVoice&, const RunReads&, float*, std::int32_t, bool, std::int32_t,
                             const float*) noexcept;

// Indexed by loop number - 1.
constexpr RunFunction loops[12] = {
    &renderRun<4, 2, Kind::twice>,        &renderRun<4, 2, Kind::direct>,
    &renderRun<4, 1, Kind::twice>,        &renderRun<4, 1, Kind::direct>,
    &renderRun<1, 2, Kind::twice>,        &renderRun<1, 2, Kind::direct>,
    &renderRun<1, 1, Kind::twice>,        &renderRun<1, 1, Kind::direct>,
    &renderRun<4, 2, Kind::interpolated>, &renderRun<4, 1, Kind::interpolated>,
    &renderRun<1, 2, Kind::interpolated>, &renderRun<1, 1, Kind::interpolated>,
};

} // namespace

std::int32_t AudioPlayerProcessor::loopOf(const AudioPlayerVoice& voice) noexcept
{
    const bool subbands = voice.mode == 4;
    const bool stereo = voice.channels == 2;
    if (voice.oversample)
        return subbands ? (stereo ? 1 : 3) : (stereo ? 5 : 7);
    if (voice.incr == std::int64_t(1) << 32)
        return subbands ? (stereo ? 2 : 4) : (stereo ? 6 : 8);
    return subbands ? (stereo ? 9 : 10) : (stereo ? 11 : 12);
}

void AudioPlayerProcessor::renderVoices(AudioPlayerVoice& v, float* out, std::int32_t first, std::int32_t n,
                                        bool add) noexcept
{
    float* o = out + 2 * first;
    if (!v.active || !v.stream) {
        // A voice that is inactive or has no stream still uses up its time, and is freed at zero
        // with no fade-out tail.
        v.remaining -= n;
        if (!add)
            clearFloats(o, std::uint32_t(2 * n));
        if (v.remaining <= 0) {
            v.inUse = false;
            v.stream = nullptr;
        }
        return;
    }
    const std::int32_t loop = loopOf(v);
    const RunFunction run = loops[loop - 1];
    const bool direct = loop == 2 || loop == 4 || loop == 6 || loop == 8;
    const bool twice = v.oversample;
    const std::int32_t signals = v.mode == 4 ? 4 : 1;
    const std::int32_t channels = v.channels == 2 ? 2 : 1;
    // Audible frames left in this slice, with the fade-out tail unless the voice is cut. With
    // remaining 100, a fade of 64 and n 700, h is 164.
    const std::int32_t h = std::clamp(v.cut ? v.remaining : v.remaining + fadeLen_, 0, n);
    const float* curve = fadeCurve(fadeLen_);
    SampleStream& stream = *v.stream;
    {
        SampleStream::Reading gate(stream);
        for (std::int32_t done = 0; done < h;) {
            // The source frames of the next run: halved until they fit the read window.
            std::int32_t count = h - done;
            std::int64_t low;
            std::int64_t span;
            // Both ends are measured because a negative increment makes the last position the
            // lowest. From position 0, 1000 frames at 2.5 in a twice loop end at 2498.75, so span
            // is 2498 + 16 = 2514; if that exceeds readWindow, 500 frames are tried. Rounding up
            // keeps count above 0, and the test for 1 ends the search.
            for (;;) {
                const std::int64_t a = v.pos;
                const std::int64_t b = v.pos + std::int64_t(count - 1) * v.incr + (twice ? v.incr / 2 : 0);
                low = std::min(a, b) >> 32;
                const std::int64_t high = std::max(a, b) >> 32;
                span = high - low + (direct ? 1 : sincTaps);
                if (span <= readWindow || count == 1)
                    break;
                count = (count + 1) / 2;
            }
            RunReads reads{};
            reads.first = direct ? low : low - 7;
            for (std::int32_t c = 0; c < channels; ++c) {
                for (std::int32_t s = 0; s < signals; ++s) {
                    // Each channel and signal has its own part of the buffer, so one read cannot
                    // overwrite another. The run uses the returned pointer, not window itself.
                    float* window = work_->windows.get() + std::size_t((c * 4 + s) * readWindow);
                    const std::int64_t from = reads.first + v.bandOffset[s];
                    reads.at[c][s] =
                        signals == 4
                            ? stream.readSubbandFrames(s, c, from, std::int32_t(span), window, nullptr)
                            : stream.readFrames(c, from, std::int32_t(span), window, nullptr);
                }
            }
            run(v, reads, o + 2 * done, count, add, fadeLen_, curve);
            done += count;
        }
    }
    if (!add && h < n)
        clearFloats(o + 2 * h, std::uint32_t(2 * (n - h)));
    // A tail is over when remaining reaches minus the fade length; for a fade from full level that
    // is just after index 0 was used.
    if (v.remaining <= (v.cut ? 0 : -fadeLen_)) {
        v.inUse = false;
        v.stream = nullptr;
    }
}

} // namespace engine
