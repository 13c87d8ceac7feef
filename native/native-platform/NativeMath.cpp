// NativeMath: sample data of audio files into 16-bit Java samples, and waveform columns.
// Counts beyond the Java array or the direct buffers raise a Java IOException and do nothing.
#include "base/core/Exception.h"
#include "native/common/JavaBoundary.h"
#include "native/native-platform/SampleConversion.h"

#include <jni.h>

#include <cstdint>
#include <string>

using native::platform::SampleFormat;

namespace {

// Ends every refusal in this file with an IOException. Both callers run it inside
// raisingIOException, which turns it into the Java one. Being [[noreturn]], it needs no return
// after it.
[[noreturn]] void fail(const std::string& message)
{
    throw base::core::IOException(base::core::String(message.c_str()));
}

// The address and capacity of a direct buffer; a Java IOException for anything else.
std::pair<void*, std::int64_t> directBuffer(JNIEnv* env, jobject buffer, const char* what)
{
    // A null buffer skips both JNI calls and ends in the same message as a heap buffer, for which
    // JNI answers a null address and a capacity of -1.
    void* address = buffer ? env->GetDirectBufferAddress(buffer) : nullptr;
    const jlong capacity = buffer ? env->GetDirectBufferCapacity(buffer) : -1;
    if (!address || capacity < 0)
        fail(std::string("The ") + what + " is not a direct buffer");
    return {address, capacity};
}

// The common path of the five sample conversions. All checks come before the first sample is
// converted, so a refused call leaves the target as it was.
void convert(JNIEnv* env, SampleFormat format, jobject source, jshortArray target, jint count)
{
    native::raisingIOException(env, 0, [&] {
        // A count of zero or less returns before the source and target are looked at, so null ones
        // raise nothing then.
        if (count <= 0)
            return 0;
        const auto [address, capacity] = directBuffer(env, source, "sample source");
        if (!target)
            fail("The sample target is null");
        const jsize length = env->GetArrayLength(target);
        if (count > length)
            fail("Cannot convert " + std::to_string(count) + " samples into an array of " +
                 std::to_string(length));
        // Widened before multiplying: 600,000,000 samples of 4 bytes are 2,400,000,000 bytes,
        // which would overflow 32 bits and could slip under the capacity check.
        const std::int64_t bytes =
            std::int64_t{count} * static_cast<std::int64_t>(native::platform::bytesPerSample(format));
        if (bytes > capacity)
            fail("Cannot convert " + std::to_string(count) + " samples from a buffer of " +
                 std::to_string(capacity) + " bytes");
        // The converted samples arrive in runs of n values, and each run is copied to its own
        // offset in the Java array. The Java array is thus neither pinned nor held while the
        // conversion runs.
        native::platform::convertSamples(
            format, static_cast<const std::uint8_t*>(address), count,
            [&](std::int32_t offset, const std::int16_t* values, std::int32_t n) {
                env->SetShortArrayRegion(target, offset, n, values);
            });
        return 0;
    });
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMath_convertI8ToShort(JNIEnv* env, jclass,
                                                                                    jobject source,
                                                                                    jshortArray target,
                                                                                    jint count)
{
    // The source bytes are taken as unsigned8, whatever the I8 in the Java name suggests.
    convert(env, SampleFormat::unsigned8, source, target, count);
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMath_convertI16LEToShort(JNIEnv* env, jclass,
                                                                                       jobject source,
                                                                                       jshortArray target,
                                                                                       jint count)
{
    convert(env, SampleFormat::signed16LittleEndian, source, target, count);
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMath_convertI24LEToShort(JNIEnv* env, jclass,
                                                                                       jobject source,
                                                                                       jshortArray target,
                                                                                       jint count)
{
    convert(env, SampleFormat::signed24LittleEndian, source, target, count);
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMath_convertI32LEToShort(JNIEnv* env, jclass,
                                                                                       jobject source,
                                                                                       jshortArray target,
                                                                                       jint count)
{
    convert(env, SampleFormat::signed32LittleEndian, source, target, count);
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMath_convertF32LEToShort(JNIEnv* env, jclass,
                                                                                       jobject source,
                                                                                       jshortArray target,
                                                                                       jint count)
{
    convert(env, SampleFormat::float32LittleEndian, source, target, count);
}

// Fills a direct buffer with two native floats per pair. Null samples raise even when pairCount is
// 0, because that check comes first; the output is looked at only for a positive pairCount.
JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMath_calculateWaveformMinMaxPairsMono(
    JNIEnv* env, jclass, jfloatArray samples, jint pairCount, jobject output, jdouble start, jdouble step)
{
    native::raisingIOException(env, 0, [&] {
        if (!samples)
            fail("The waveform samples are null");
        if (pairCount <= 0)
            return 0;
        const auto [address, capacity] = directBuffer(env, output, "waveform output");
        // Each pair takes 8 bytes, so 100 pairs need a capacity of at least 800. The product is
        // taken in 64 bits, as a large pairCount times 8 does not fit in 32.
        if (std::int64_t{pairCount} * 2 * static_cast<std::int64_t>(sizeof(float)) > capacity)
            fail("Cannot write " + std::to_string(pairCount) + " waveform pairs into a buffer of " +
                 std::to_string(capacity) + " bytes");
        // The length is fetched before the array is pinned, since JNI allows no such call between
        // the critical get and its release.
        const jsize count = env->GetArrayLength(samples);
        // Pinned in place rather than copied out: a waveform is drawn from arrays of millions of
        // samples, and the scan between the two calls makes no JNI call and does not block.
        auto* values = static_cast<jfloat*>(env->GetPrimitiveArrayCritical(samples, nullptr));
        // The JVM may fail to hand out the array. This leaves with a type of its own rather than
        // through fail, so no IOException message is made here.
        if (!values)
            throw native::JavaExceptionPending{};
        // The result goes straight to the memory of the direct buffer, which needs no JNI call, so
        // it can be written while the samples are pinned.
        native::platform::waveformMinMaxPairs(values, count, pairCount, static_cast<float*>(address), start,
                                              step);
        // JNI_ABORT skips the copy back, should the JVM have given a copy instead of the array
        // itself; the samples are input only.
        env->ReleasePrimitiveArrayCritical(samples, values, JNI_ABORT);
        return 0;
    });
}

} // extern "C"
