#pragma once

#include "base/core/Thread.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/runtime/devices/IoDevice.h"
#include "engine/core/runtime/devices/TestRenderingDevice.h"

#include <atomic>
#include <memory>
#include <vector>

namespace engine {

class Engine;
class DummyAudioIoDevice;

// The dummy device's audio thread: every 10 ms one block for the engine, until told to stop.
class DummyAudioIoDeviceThread final : public base::core::Thread
{
public:
    explicit DummyAudioIoDeviceThread(DummyAudioIoDevice& device) : device_(device) {}
    ~DummyAudioIoDeviceThread() override { join(); }

    void run() override;
    void requestStop() noexcept { running_.store(false, std::memory_order_release); }

private:
    DummyAudioIoDevice& device_;
    std::atomic<bool> running_{true};
};

// The device of an engine without audio hardware (a test configuration): 44100 Hz, stereo output,
// no input; a plain thread feeds the engine a block of 256 frames about every 10 ms (a little over
// half of real time) and throws the output away, except while a test render writes it to a file.
class DummyAudioIoDevice final : public IoDevice, public TestRenderingDevice
{
public:
    static constexpr std::int32_t rate = 44100;
    static constexpr std::int32_t block = 256;
    static constexpr std::int32_t periodMillis = 10;

    explicit DummyAudioIoDevice(Engine& engine) noexcept : engine_(engine) {}
    // Stops the thread first when it still runs.
    ~DummyAudioIoDevice() override;

    void open() override { open_ = true; }
    void start(std::int64_t time) override;
    void stop() override;
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    double sampleRate() const override { return rate; }
    std::int32_t blockSize() const override { return block; }
    std::int32_t inputLatency(std::int32_t) const override { return 0; }
    std::int32_t outputLatency() const override { return 0; }
    void readInputs(AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                    std::int32_t frames, std::int32_t offset) override;
    // Ignored, but during a test render channels 0 and 1 go to the capture buffer.
    void writeOutputs(const AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                      std::int32_t frames, std::int32_t offset) override;
    std::int32_t inputChannelCount() const override { return 0; }
    std::int32_t outputChannelCount() const override { return 2; }
    // Alive while started: its thread cannot fail on its own, so a late block only means a slow
    // machine.
    bool isAlive() override { return started_; }

    OfflineRender::Outcome renderToFile(const base::core::String& path, const std::function<void()>& held,
                                        RenderRange& range) override;

    bool isStarted() const noexcept { return started_; }
    Engine& engine() const noexcept { return engine_; }

private:
    Engine& engine_;
    bool open_ = false;
    bool started_ = false;
    std::unique_ptr<DummyAudioIoDeviceThread> thread_;
    // One block of the engine's channels 0 and 1; only during a test render.
    std::unique_ptr<AudioOutport> capture_;
};

} // namespace engine
