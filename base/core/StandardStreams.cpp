#include "base/core/StandardStreams.h"

#include "base/core/StdInputStream.h"
#include "base/core/StdOutputStream.h"
#include "base/core/ThreadBufferedOutputStream.h"

#include <cstdio>

namespace base::core {

namespace {

// Storage that is ready before any static initialisation runs (constant initialisation) and whose
// content is never destroyed.
template <class T> union Slot {
    constexpr Slot() : value() {}
    ~Slot() {}
    T value;
};

constinit Slot<SmartPtr<OutputStream>> outputSlot;
constinit Slot<SmartPtr<OutputStream>> errorSlot;
constinit Slot<SmartPtr<InputStream>> inputSlot;

// Static initialisation runs on one thread, so a plain counter will do.
constinit int initializerCount = 0;

} // namespace

SmartPtr<OutputStream>& standardOutput = outputSlot.value;
SmartPtr<OutputStream>& standardError = errorSlot.value;
SmartPtr<InputStream>& standardInput = inputSlot.value;

detail::StandardStreamsInitializer::StandardStreamsInitializer()
{
    if (initializerCount++ != 0)
        return;
    outputSlot.value.assign(
        new ThreadBufferedOutputStream(SmartPtr<OutputStream>(new StdOutputStream(stdout))));
    errorSlot.value.assign(
        new ThreadBufferedOutputStream(SmartPtr<OutputStream>(new StdOutputStream(stderr))));
    inputSlot.value.assign(new StdInputStream(0));
}

void releaseStandardStreams() noexcept
{
    outputSlot.value.reset();
    errorSlot.value.reset();
    inputSlot.value.reset();
}

} // namespace base::core
