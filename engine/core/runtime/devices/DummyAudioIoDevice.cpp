#include "engine/core/runtime/devices/DummyAudioIoDevice.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/runtime/Engine.h"

#include <chrono>
#include <cstring>
#include <thread>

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
    thread_->start();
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

void DummyAudioIoDevice::readInput(AudioBuffer* buffer, const std::int32_t*, std::int32_t count,
                                   std::int32_t frames, std::int32_t)
{
    if (!buffer || count <= 0 || frames <= 0)
        return;
    // No inputs: the buffer becomes silence.
    std::memset(buffer->data(), 0, AudioBuffer::constantFloats * sizeof(float));
    buffer->stride = 0;
}

} // namespace engine
