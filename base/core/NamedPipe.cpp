/*
 * Keeps a channel's two streams together and closes them when the pair is destroyed.
 */
#include "base/core/NamedPipe.h"

namespace base::core {

NamedPipe::NamedPipe(const String& name, const SmartPtr<BufferedInputStream>& inputStream,
                     const SmartPtr<BufferedOutputStream>& outputStream) noexcept
    : inputStream_(inputStream), outputStream_(outputStream), name_(name)
{
}

NamedPipe::~NamedPipe()
{
    if (inputStream_) {
        // Each close has its own try, so a failing input doesn't keep the output from being
        // closed.
        try {
            inputStream_->close();
        } catch (...) {
        }
    }
    if (outputStream_) {
        try {
            outputStream_->close();
        } catch (...) {
        }
    }
}

} // namespace base::core
