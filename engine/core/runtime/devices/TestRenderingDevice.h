#pragma once

#include "base/core/String.h"

#include <functional>

namespace engine {

// A device that can play the engine into a file instead of to its outputs: a test's render. The
// blocks run on the calling thread while the device's own thread is held, then the device goes
// on as before.
class TestRenderingDevice
{
public:
    // Runs device blocks until pastEnd() holds after one, appending what the engine wrote to
    // output channels 0 and 1 to a new 16-bit stereo WAV file at the device's rate. held() (when
    // given) runs once the device's own thread is held, before the first block: what it hands the
    // engine reaches the file's first frame and no block outside the file. Throws
    // base::core::IOException when the engine is not running or the file cannot be made or
    // written (a file made here is then removed).
    virtual void renderToFile(const base::core::String& path, const std::function<void()>& held,
                              const std::function<bool()>& pastEnd) = 0;

protected:
    ~TestRenderingDevice() = default;
};

} // namespace engine
