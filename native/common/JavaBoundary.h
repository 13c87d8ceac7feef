#pragma once

// The boundary of every native: no C++ exception unwinds into the virtual machine. The body runs
// inside a handler for everything; what reaches the boundary is handed to the native's failure
// routine as a message and the native returns its failure value (0, false, null or nothing). A
// Java exception already raised by the body (JavaExceptionPending) stays as it is.
#include "base/core/Exception.h"
#include "base/core/String.h"
#include "native/common/JavaExceptions.h"
#include "native/common/JniString.h"

#include <jni.h>

#include <new>
#include <utility>

namespace native {

namespace detail {

// Hands the message that makeMessage builds to onFailure; out of memory while reporting leaves the
// failure value alone to tell.
template <typename Failure, typename Message>
void reportFailure(Failure& onFailure, Message makeMessage) noexcept
{
    try {
        onFailure(makeMessage());
    } catch (...) {
    }
}

} // namespace detail

// Runs body; on an exception calls onFailure(message) and returns failure.
template <typename Result, typename Body, typename Failure>
Result guarded(Result failure, Body&& body, Failure&& onFailure) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const JavaExceptionPending&) {
    } catch (const base::core::Exception& exception) {
        detail::reportFailure(onFailure, [&] { return exception.getMessage(); });
    } catch (const base::core::AssertionFailedException& exception) {
        detail::reportFailure(onFailure, [&] { return exception.getMessage(); });
    } catch (const std::bad_alloc&) {
        detail::reportFailure(onFailure, [] { return base::core::String("Out of memory"); });
    } catch (...) {
        detail::reportFailure(onFailure,
                              [] { return base::core::String("Unexpected failure in native code"); });
    }
    return failure;
}

// The same for a native that returns nothing.
template <typename Body, typename Failure> void guardedVoid(Body&& body, Failure&& onFailure) noexcept
{
    guarded(
        0,
        [&] {
            std::forward<Body>(body)();
            return 0;
        },
        std::forward<Failure>(onFailure));
}

// native-platform's rule: what reaches the boundary becomes a java.io.IOException with its
// message.
template <typename Result, typename Body>
Result raisingIOException(JNIEnv* env, Result failure, Body&& body) noexcept
{
    return guarded(failure, std::forward<Body>(body),
                   [env](const base::core::String& message) { throwJavaIOException(env, message); });
}

// For natives that report failures only through their result.
template <typename Result, typename Body> Result quietly(Result failure, Body&& body) noexcept
{
    return guarded(failure, std::forward<Body>(body), [](const base::core::String&) {});
}

} // namespace native
