#pragma once

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {

// The process-wide console streams, through which every program prints its messages a line at a
// time (writeLine) and reads the console. Text is UTF-16 little endian on the stream side and
// UTF-8 on the descriptors. standardOutput and standardError collect each thread's text apart and
// send it at each flush, so lines from several threads never mix (ThreadBufferedOutputStream over
// StdOutputStream); text never flushed is never shown. standardInput is unbuffered.
// They exist before any code that includes this header runs its static initialisation, and are
// never destroyed, so threads still printing while the process exits are safe.
extern SmartPtr<OutputStream>& standardOutput;
extern SmartPtr<OutputStream>& standardError;
extern SmartPtr<InputStream>& standardInput;

// For a library that carries a copy of this one into a process that loads and unloads it (a
// plug-in library): when it is unloaded, the copy's streams become unreachable, so it releases
// them here, after the last of its own code that may print. Nothing prints through the streams
// afterwards. A program never calls it.
void releaseStandardStreams() noexcept;

namespace detail {
// Builds the three streams when the first translation unit that includes this header starts its
// static initialisation.
struct StandardStreamsInitializer
{
    StandardStreamsInitializer();
};
static const StandardStreamsInitializer standardStreamsInitializer;
} // namespace detail

} // namespace base::core
