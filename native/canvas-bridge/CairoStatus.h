#pragma once

// The status check of canvas-bridge: a cairo status other than success becomes a pending
// com.tenvol.graphics.cairo.CairoException with the status's text.
#include <cairo.h>
#include <jni.h>

#include <string>

namespace canvas {

// The exception's text for a failed status. No memory keeps the fixed wording, with the calling
// thread's system error code (errno here) in place of the Windows one.
std::string cairoStatusMessage(cairo_status_t status, int systemErrorCode);

// Raises the exception for a failed status; success does nothing. The class is looked up at every
// use: when it cannot be found, the look-up's own error stays pending.
void throwCairoException(JNIEnv* env, cairo_status_t status) noexcept;

// Raises the exception with a text of our own.
void throwCairoException(JNIEnv* env, const char* message) noexcept;

} // namespace canvas
