// The clipboard and drag natives of Win32Display. The application publishes a copy in one sequence on the
// event thread: openClipboard, clearClipboard, copyTextToClipboard and/or
// setClipboardToInternalFormat, closeClipboard; closing takes the clipboard, which the event loop
// then serves to other programs until one of them takes it.
#include "native/common/JniString.h"
#include "native/desktop-windowing/ClipboardData.h"
#include "native/desktop-windowing/NativeDisplay.h"
#include "native/desktop-windowing/SystemMetrics.h"

#include <jni.h>

using windowing::currentDisplay;

namespace {

// The copy being gathered between openClipboard and closeClipboard (event thread only).
struct PendingCopy
{
    bool open = false;
    bool written = false; // cleared or written since it was opened
    windowing::ClipboardOffer offer;
};
PendingCopy pending;

} // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_openClipboard(JNIEnv*, jobject,
                                                                                         jlong)
{
    if (!currentDisplay() || pending.open)
        return JNI_FALSE;
    pending = PendingCopy{};
    pending.open = true;
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_clearClipboard(JNIEnv*, jobject)
{
    if (!pending.open)
        return JNI_FALSE;
    pending.offer = {};
    pending.written = true;
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_copyTextToClipboard(JNIEnv* env,
                                                                                               jobject,
                                                                                               jstring text)
{
    if (!pending.open)
        return JNI_FALSE;
    // The text as a zero-terminated clipboard text: it ends at its first U+0000.
    const std::optional<base::core::String> value = native::optionalText(env, text);
    if (env->ExceptionCheck())
        return JNI_FALSE;
    pending.offer.utf8Text = value ? value->toUtf8() : std::string();
    pending.written = true;
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_setClipboardToInternalFormat(JNIEnv*,
                                                                                                    jobject)
{
    if (!pending.open)
        return;
    pending.offer.internal = true;
    pending.written = true;
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_closeClipboard(JNIEnv*, jobject)
{
    if (!pending.open)
        return JNI_FALSE;
    pending.open = false;
    windowing::NativeDisplay* display = currentDisplay();
    if (!pending.written)
        return JNI_TRUE;
    return display && display->connection().offerClipboard(pending.offer) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_GetSystemMetrics(JNIEnv*, jobject,
                                                                                        jint index)
{
    windowing::NativeDisplay* display = currentDisplay();
    return display ? windowing::systemMetric(index, display->connection().monitors()) : 0;
}

// Offers the text and/or the file list (each path followed by one zero unit, one more at the end)
// to other programs and to the application's own windows, with the marker first, and runs the
// drag to its end on the event thread; "finishedDrop" tells the outcome.
JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_startDragAndDrop(
    JNIEnv* env, jobject, jlong, jlong, jstring text, jstring files, jboolean touch)
{
    windowing::NativeDisplay* display = currentDisplay();
    if (!display)
        return;
    windowing::ClipboardOffer offer;
    offer.internal = true;
    const std::optional<base::core::String> value = native::optionalText(env, text);
    if (env->ExceptionCheck())
        return;
    if (value)
        offer.utf8Text = value->toUtf8();
    if (files) {
        std::u16string units(static_cast<std::size_t>(env->GetStringLength(files)), u'\0');
        env->GetStringRegion(files, 0, static_cast<jsize>(units.size()),
                             reinterpret_cast<jchar*>(units.data()));
        if (env->ExceptionCheck())
            return;
        offer.uriList = windowing::uriListOf(units);
    }
    display->runOutgoingDrag(offer, touch);
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_finishedDrop(JNIEnv*, jobject, jlong,
                                                                                    jlong, jint)
{
}

} // extern "C"
