#pragma once

#include "base/core/String.h"
#include "engine/core/runtime/OfflineRender.h"

#include <functional>

namespace engine {

// A device that can play the engine into a file instead of to its outputs: a test's render. The
// blocks run on the calling thread while the device's own thread is held, then the device goes
// on as before.
class TestRenderingDevice
{
public:
    // Blocks in a row over which the range may stay put before a test render gives up.
    static constexpr std::int32_t stalledBlocks = 2000;

    // Runs device blocks through an OfflineRender (no pre-roll, tail or dither; stalledBlocks) until
    // the range ends, appending what the engine wrote to output channels 0 and 1 to a new 16-bit
    // stereo WAV file at the device's rate; the range sees whole device blocks. held() (when given)
    // runs once the device's own thread is held, before the first block: what it hands the engine
    // reaches the file's first frame and no block outside the file. Returns the render's outcome (a
    // stalled render leaves no file). Throws base::core::IOException when the engine is not running
    // or the file cannot be made or written (a file made here is then removed).
    virtual OfflineRender::Outcome renderToFile(const base::core::String& path,
                                                const std::function<void()>& held, RenderRange& range) = 0;

protected:
    ~TestRenderingDevice() = default;
};

} // namespace engine
