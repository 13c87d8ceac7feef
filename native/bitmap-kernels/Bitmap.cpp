// Bitmap: convolution of 8-bit images and moving rectangles of 32-bit images, in direct buffers.
// No Java exceptions: a call whose sizes do not fit its buffers does nothing.
#include "native/bitmap-kernels/BitmapKernels.h"

#include <jni.h>

namespace {

native::bitmap::GreyImage imageOf(JNIEnv* env, jobject buffer)
{
    if (!buffer)
        return {nullptr, 0};
    auto* address = static_cast<std::uint8_t*>(env->GetDirectBufferAddress(buffer));
    const jlong capacity = env->GetDirectBufferCapacity(buffer);
    if (!address || capacity < 0)
        return {nullptr, 0};
    return {address, static_cast<std::size_t>(capacity)};
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_tenvol_graphics_Bitmap_convolute(JNIEnv* env, jclass, jobject destination,
                                                                 jobject source, jint width, jint height,
                                                                 jint stride, jint kernelWidth,
                                                                 jint kernelHeight, jint shift,
                                                                 jshortArray kernel, jint mode, jint originX,
                                                                 jint originY, jfloat gamma)
{
    if (!kernel)
        return;
    const auto target = imageOf(env, destination);
    const auto from = imageOf(env, source);
    const jsize length = env->GetArrayLength(kernel);
    jshort* taps = env->GetShortArrayElements(kernel, nullptr);
    if (!taps)
        return;
    try {
        const native::bitmap::Kernel filter{
            taps, static_cast<std::size_t>(length), kernelWidth, kernelHeight, originX, originY};
        native::bitmap::convolute(target, from, width, height, stride, filter, shift, mode, gamma);
    } catch (...) {
        // No memory for the copy of an overlapping source: nothing is written.
    }
    env->ReleaseShortArrayElements(kernel, taps, JNI_ABORT);
}

JNIEXPORT void JNICALL Java_com_tenvol_graphics_Bitmap_shiftArea(JNIEnv* env, jclass, jobject buffer, jint dx,
                                                                 jint dy, jint width, jint height,
                                                                 jint stride, jint rows)
{
    const auto image = imageOf(env, buffer);
    native::bitmap::shiftArea(image.pixels, image.capacity, dx, dy, width, height, stride, rows);
}

} // extern "C"
