/*
 * Turns a failed cairo status into a pending CairoException: the status overload picks the text
 * and hands it to the message overload, which raises it.
 */
#include "native/canvas-bridge/CairoStatus.h"

#include "native/common/JavaExceptions.h"

#include <cerrno>
#include <cstdio>

namespace canvas {

std::string cairoStatusMessage(cairo_status_t status, int systemErrorCode)
{
    if (status == CAIRO_STATUS_NO_MEMORY) {
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, "CAIRO_STATUS_NO_MEMORY umbrella win32 error code: %i",
                      systemErrorCode);
        return buffer;
    }
    return cairo_status_to_string(status);
}

void throwCairoException(JNIEnv* env, cairo_status_t status) noexcept
{
    if (status == CAIRO_STATUS_SUCCESS)
        return;
    // Saved first, because building the message may itself change errno.
    const int errorCode = errno;
    try {
        throwCairoException(env, cairoStatusMessage(status, errorCode).c_str());
    } catch (...) {
        // Building the string can throw; this text is cairo's own and needs no allocation.
        throwCairoException(env, cairo_status_to_string(status));
    }
}

void throwCairoException(JNIEnv* env, const char* message) noexcept
{
    native::throwJavaException(env, "com/tenvol/graphics/cairo/CairoException", message);
}

} // namespace canvas
