#pragma once
// The per-sample arithmetic of every engine processor, on AudioBuffer records.
//
// Rules every kernel follows:
// - The first argument is the buffer written (the output, or the buffer changed in place), then the
//   operands, then the frame count of the slice, which no buffer's capacity falls below.
// - Constant operands (stride 0) stay cheap: when every operand is constant the result is constant
//   too (stride 0, its frame replicated over the first 8 floats, AudioBuffer::makeConstant);
//   otherwise the result is a signal and its stride becomes its channel count.
// - Results are computed a vector at a time from the start of the data; the floats after
//   channels x frames, up to the capacity, may be overwritten and mean nothing.
// - An out-of-place kernel must not be given an output that is also one of its constant inputs;
//   the in-place kernels serve that use. A signal input may be the output.
// - Minimum and maximum take the first operand only when it is strictly smaller (larger), so a NaN
//   in the first operand gives the second.
// - Booleans travel as 32-bit masks in float slots: all bits set for true, all clear for false.
// - Layouts a kernel has no vector path for (three channels with a constant operand, a one-channel
//   factor of four channels, ...) go through a plain per-element path: every kernel writes its
//   whole result.
//
// Kernels are reentrant and keep no state; they run on the audio thread and on the workers of the
// parallel executor, and never allocate, lock or call the system. Each has a body per processor
// level (see engine/core/dsp/KernelTable.h), chosen by the vector library's level (simdLevel).

#include "engine/core/dsp/AudioBuffer.h"

#include <cstdint>

namespace engine::AudiobufferOperations {

// --- Two inputs of one layout: mono (1 channel), stereo (2), or a stereo a with a mono b, whose
// value applies to both channels of its frame.
void addMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void addStereo(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void addStereoMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void multiplyMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void multiplyStereo(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void multiplyStereoMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void subtractMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void subtractStereo(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void subtractStereoMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void minMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void minStereo(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void minStereoMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void maxMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void maxStereo(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void maxStereoMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
// Bitwise, on masks.
void andMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void andStereo(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void andStereoMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void orMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void orStereo(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void orStereoMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void xorMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void xorStereo(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void xorStereoMono(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);

// --- Any layout: the output's channel count rules, and every input has the output's layout.
void add(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
// a x b; a one-channel input (a, when both are) scales every channel of a wider output.
void multiply(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void subtract(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void min(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
// Bitwise, on masks.
void bitwiseAnd(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void bitwiseOr(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void bitwiseXor(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
// a x b + c
void multiplyAdd(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, const AudioBuffer* c,
                 std::uint32_t frames);
// a x x + b
void multiplyScalarAdd(AudioBuffer* out, const AudioBuffer* a, float x, const AudioBuffer* b,
                       std::uint32_t frames);
// (a + b) x 2
void sumTimesTwo(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void max(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
// Bitwise: b where the mask m is set, a where it is clear.
void select(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, const AudioBuffer* m,
            std::uint32_t frames);
// Masks of a comparison. The plain relations are false where either element is NaN; the negated
// ones are their complements, so true there.
void equal(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void greaterThan(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void lessThan(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void greaterThanOrEqual(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void lessThanOrEqual(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void notEqual(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void notGreaterThan(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void notLessThan(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
void notGreaterThanOrEqual(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b,
                           std::uint32_t frames);
void notLessThanOrEqual(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);

// --- In place with buffer inputs: d is read and written. A constant d is read from a copy of its
// first frame while the result is written. Where a shortcut is named, a constant input whose every
// channel value equals the neutral value (a NaN counts as equal) leaves d untouched.
void addInPlace(AudioBuffer* d, const AudioBuffer* s, std::uint32_t frames); // shortcut: 0
// d x s; a one-channel s scales every channel of d. Shortcut: 1.
void multiplyInPlace(AudioBuffer* d, const AudioBuffer* s, std::uint32_t frames);
void multiplyAddInPlace(AudioBuffer* d, const AudioBuffer* a, const AudioBuffer* b, std::uint32_t frames);
// d + s x x
void addScaled(AudioBuffer* d, const AudioBuffer* s, float x, std::uint32_t frames);
void minInPlace(AudioBuffer* d, const AudioBuffer* s, std::uint32_t frames);
// d + s and d - s with s read as one value per frame (its first channel), on every channel of d.
// Shortcut: 0.
void addMonoInPlace(AudioBuffer* d, const AudioBuffer* s, std::uint32_t frames);
void subtractMonoInPlace(AudioBuffer* d, const AudioBuffer* s, std::uint32_t frames);

// --- In place on one buffer; a constant stays constant.
void addScalarInPlace(AudioBuffer* d, float x, std::uint32_t frames);      // nothing done for x 0 or NaN
void multiplyScalarInPlace(AudioBuffer* d, float x, std::uint32_t frames); // nothing done for x 1 or NaN
// d x a + b
void multiplyAddScalarInPlace(AudioBuffer* d, float a, float b, std::uint32_t frames);
void minScalarInPlace(AudioBuffer* d, float x, std::uint32_t frames);
void maxScalarInPlace(AudioBuffer* d, float x, std::uint32_t frames);
// max(d, lo), then min(hi, that): a NaN becomes lo, and lo above hi gives hi.
void clampInPlace(AudioBuffer* d, float lo, float hi, std::uint32_t frames);
void oneMinusInPlace(AudioBuffer* d, std::uint32_t frames);
// The processor's approximations (relative error at most 1.5 x 2^-12): 1/d and 1/sqrt(d).
void reciprocalInPlace(AudioBuffer* d, std::uint32_t frames);
void reciprocalSqrtInPlace(AudioBuffer* d, std::uint32_t frames);
// d^2 or d^3. Any other n is refused through the assertion facility ("Not implemented"), leaving d
// as it was.
void powerInPlace(AudioBuffer* d, std::int32_t n, std::uint32_t frames);
// To the nearest integer, ties to even; the stride is left alone.
void round(AudioBuffer* d, std::uint32_t frames);

// --- One input s, out of place.
void addScalar(AudioBuffer* out, const AudioBuffer* s, float x, std::uint32_t frames);
void subtractScalar(AudioBuffer* out, const AudioBuffer* s, float x, std::uint32_t frames);
// x - s
void scalarMinus(AudioBuffer* out, float x, const AudioBuffer* s, std::uint32_t frames);
void multiplyScalar(AudioBuffer* out, const AudioBuffer* s, float x, std::uint32_t frames);
// s x a + b
void multiplyAddScalar(AudioBuffer* out, const AudioBuffer* s, float a, float b, std::uint32_t frames);
void reciprocal(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames);
// s^2, s^3 or (s x s) x (s x s); any other n is refused like powerInPlace's.
void power(AudioBuffer* out, const AudioBuffer* s, std::int32_t n, std::uint32_t frames);
// max(s, 0.1)
void maxPointOne(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames);
// Bitwise: s AND the bits of x; NOT s.
void andScalar(AudioBuffer* out, const AudioBuffer* s, float x, std::uint32_t frames);
void logicalNot(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames);

// --- Whole buffers.
// Bytes of an AudioBuffer record: AudioBuffer::byteSize.
std::uint64_t byteSize(std::uint32_t frames, std::uint32_t channels);
// The destination takes the source's samples and form in its own layout: a one-channel source on
// every channel, a wider source's first channels, a narrower one's channels repeated; nothing past
// the source's frames is read.
void copy(AudioBuffer* destination, const AudioBuffer* source, std::uint32_t frames);
// out = stereo x mono per frame. A constant zero on either side (NaN counts as zero) gives the
// constant zero without reading the other.
void multiplyStereoByMono(AudioBuffer* out, const AudioBuffer* stereo, const AudioBuffer* mono,
                          std::uint32_t frames);
// d += stereo x mono
void multiplyAddStereoByMonoInPlace(AudioBuffer* d, const AudioBuffer* stereo, const AudioBuffer* mono,
                                    std::uint32_t frames);
// (left + right) x 0.5
void stereoToMono(AudioBuffer* out, const AudioBuffer* stereo, std::uint32_t frames);
// Each value on both channels.
void monoToStereo(AudioBuffer* out, const AudioBuffer* mono, std::uint32_t frames);
// out[i] = start + i x step clamped to 0..1 (a NaN gives 1); out becomes a one-channel signal (its
// channel count is left as the caller set it).
void fillRamp(AudioBuffer* out, float start, float step, std::uint32_t frames);

// --- Transcendental functions through the vector library's low-accuracy functions. A constant
// input runs its whole replicated first 8 floats through and gives a constant.
void exp(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames);
void ln(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames);
void log10(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames);
void sin(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames); // radians
void tanh(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames);
// In place: 20 x log10(max(d, 10^-15)); a NaN counts as below 10^-15 and gives -300.
void amplitudeToDecibels(AudioBuffer* d, std::uint32_t frames);

// --- Sample arrays outside the buffer model: interleaved device arrays with `deviceChannels`
// samples per frame (no alignment needed), written through `channelMap` (one device channel per
// buffer channel; device channels no entry names are not written). Exactly frames x deviceChannels
// samples are touched.
// Floats clamped to -1..1. Where the buffer's layout is the device's (same channel count, identity
// map) a NaN is stored as it is; through any other map it becomes -1.
void copyToInterleaved(const AudioBuffer* buffer, float* device, std::uint32_t frames,
                       std::uint32_t deviceChannels, const std::int32_t* channelMap);
// Integers: x times 32768, 8388608 or 2147483648, truncated toward zero, saturated to the format's
// range (so 1.0 gives the largest value); a NaN gives the smallest value. 24-bit samples are three
// bytes each, least significant first.
void copyToInt16Interleaved(const AudioBuffer* buffer, std::int16_t* device, std::uint32_t frames,
                            std::uint32_t deviceChannels, const std::int32_t* channelMap);
void copyToInt24Interleaved(const AudioBuffer* buffer, std::uint8_t* device, std::uint32_t frames,
                            std::uint32_t deviceChannels, const std::int32_t* channelMap);
void copyToInt32Interleaved(const AudioBuffer* buffer, std::int32_t* device, std::uint32_t frames,
                            std::uint32_t deviceChannels, const std::int32_t* channelMap);
// Per-channel float arrays (16-byte aligned, frames floats each) of plug-ins and of devices that want
// them. interleaveWithPeak fills a stereo buffer from arrays[0] (left) and arrays[1] (right) and
// returns the largest absolute value read (0 for no frames; NaNs are passed over).
float interleaveWithPeak(AudioBuffer* stereo, const float* const* arrays, std::uint32_t frames);
// One array per channel of the buffer; a constant gives its value in every frame.
void deinterleave(const AudioBuffer* buffer, float* const* arrays, std::uint32_t frames);

} // namespace engine::AudiobufferOperations
