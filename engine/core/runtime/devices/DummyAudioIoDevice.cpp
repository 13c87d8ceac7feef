#include "engine/core/runtime/devices/DummyAudioIoDevice.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/runtime/Engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace engine {

void DummyAudioIoDeviceThread::run()
{
    while (running_.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(DummyAudioIoDevice::periodMillis));
        try {
            device_.engine().process(device_.blockSize());
        } catch (const base::core::Exception& e) {
            // The engine cannot take this block size: the device stops delivering, and the
            // watchdog reports it.
            base::core::standardOutput->writeLine(e.getMessage());
            return;
        }
    }
}

DummyAudioIoDevice::~DummyAudioIoDevice()
{
    stop();
}

void DummyAudioIoDevice::start(std::int64_t)
{
    stop();
    started_ = true;
    thread_ = std::make_unique<DummyAudioIoDeviceThread>(*this);
    if (!thread_->tryStart()) {
        thread_.reset();
        started_ = false;
        throw base::core::IOException(
            "Couldn't start the dummy device's thread: the system refuses a new thread");
    }
}

void DummyAudioIoDevice::stop()
{
    if (thread_) {
        thread_->requestStop();
        thread_->join();
        thread_.reset();
    }
    started_ = false;
}

void DummyAudioIoDevice::readInputs(AudioBuffer* buffer, const std::int32_t*, std::int32_t count,
                                    std::int32_t frames, std::int32_t)
{
    if (!buffer || count <= 0 || frames <= 0)
        return;
    // No inputs: the buffer becomes silence.
    std::memset(buffer->data(), 0, AudioBuffer::constantFloats * sizeof(float));
    buffer->stride = 0;
}

void DummyAudioIoDevice::writeOutputs(const AudioBuffer* buffer, const std::int32_t* channels,
                                      std::int32_t count, std::int32_t frames, std::int32_t offset)
{
    if (!capture_ || !buffer || count != buffer->channels || frames <= 0 || offset < 0 ||
        frames > block - offset)
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        if (channels[i] < 0 || channels[i] > 1)
            return;
    }
    AudioBuffer* target = capture_->buffer();
    target->stride = 2;
    AudiobufferOperations::copyToInterleaved(buffer, target->data() + 2 * offset, std::uint32_t(frames), 2,
                                             channels);
}

// The blocks run here, on the caller's thread, with the device's own thread held; the blocks are
// those of the device (256 frames, already a multiple of 8) and each reaches the file whole.
OfflineRender::Outcome DummyAudioIoDevice::renderToFile(const base::core::String& path,
                                                        const std::function<void()>& held, RenderRange& range)
{
    if (engine_.state() != Engine::running)
        throw base::core::IOException(base::core::String("The engine is not running."));
    const bool resume = thread_ != nullptr;
    if (thread_) {
        thread_->requestStop();
        thread_->join();
        thread_.reset();
    }
    struct Resume
    {
        DummyAudioIoDevice& device;
        bool resume;
        ~Resume()
        {
            device.capture_.reset();
            if (!resume)
                return;
            device.thread_ = std::make_unique<DummyAudioIoDeviceThread>(device);
            // Nothing may leave a destructor: a refused thread leaves the device stopped, which
            // the engine's watchdog reports as a device that stopped responding.
            if (!device.thread_->tryStart()) {
                device.thread_.reset();
                device.started_ = false;
                base::core::standardOutput->writeLine(
                    "Couldn't resume the dummy device's thread: the system refuses a new thread");
            }
        }
    } resumeAfter{*this, resume};

    capture_ = std::make_unique<AudioOutport>(block, 2);
    OfflineRender::Settings settings;
    settings.format = PCM16;
    settings.settleFrames = 0;
    settings.stalledSlices = stalledBlocks;
    settings.sliceRunner = [this](std::int32_t frames) {
        // Channels the engine leaves unwritten are silent.
        AudioBuffer* captured = capture_->buffer();
        std::fill_n(captured->data(), 2 * block, 0.0f);
        captured->stride = 2;
        engine_.process(frames);
    };
    OfflineRender render(engine_, std::move(settings));
    if (held)
        held();
    const RenderOutput output{path, capture_.get(), 0};
    return render.run({&output, 1}, range);
}

} // namespace engine
