// WindowsPlatform: the DPI-awareness question. The launcher's process is aware of each display's
// DPI from the start, so the answer is yes, whatever is asked, and nothing changes.
#include <jni.h>

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_tenvol_native_1platform_WindowsPlatform_SetProcessDpiAwareness(JNIEnv*,
                                                                                                   jclass,
                                                                                                   jint)
{
    return JNI_TRUE;
}

} // extern "C"
