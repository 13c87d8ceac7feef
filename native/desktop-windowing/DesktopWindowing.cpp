// The initialising native of desktop-windowing: the callback table, before any other native runs.
#include "native/desktop-windowing/CallbackTable.h"

#include <jni.h>

extern "C" JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_DesktopWindowing_init(JNIEnv* env,
                                                                                           jclass)
{
    windowing::initCallbackTable(env);
}
