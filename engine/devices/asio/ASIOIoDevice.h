#pragma once

#include "engine/devices/AudioHostApiIoDevice.h"
#include "engine/devices/asio/AsioDriver.h"

#include "base/core/String.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace engine::devices {

class AsioDriverRegistry;

// The engine's device on the loaded ASIO driver: negotiates the rate, block size and buffers with
// the driver at open, and runs the engine once per buffer switch, converting between the driver's
// sample types and the engine's floats (AsioSampleConverter). The driver's callbacks carry no
// context, so the one device of the process is found through current(); only one exists at a time.
// Destroying the device releases the driver.
//
// Threads: construction, open, start, stop, close, restart and destruction on the model thread;
// the buffer switch and message callbacks on the driver's thread, where they touch only the
// current device, its engine and the current half, and never lock.
class ASIOIoDevice final : public AudioHostApiIoDevice
{
public:
    // Takes the identifier, the selected rate and buffer size of the settings, and the driver's
    // channel counts; IOException "ASIOGetChannels returned error code: " + the text when it has
    // none. Then it is the current device, and the registry's driver is held by a device.
    ASIOIoDevice(engine::Engine& engine, DeviceSettings settings, std::unique_ptr<DeviceHost> host,
                 AsioDriverRegistry& registry);
    ~ASIOIoDevice() override;

    // The device of the process, or none.
    static ASIOIoDevice* current() noexcept { return current_.load(std::memory_order_acquire); }

    void open() override;
    void start(std::int64_t time) override;
    void stop() override;
    void close() override;
    bool isOpen() const override { return open_; }
    double sampleRate() const override { return rate_; }
    std::int32_t blockSize() const override { return blockSize_; }
    std::int32_t inputLatency(std::int32_t) const override { return inputLatency_; }
    std::int32_t outputLatency() const override { return outputLatency_; }
    void readInputs(engine::AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                    std::int32_t frames, std::int32_t offset) override;
    void writeOutputs(const engine::AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                      std::int32_t frames, std::int32_t offset) override;
    std::int32_t inputChannelCount() const override { return inputs_; }
    std::int32_t outputChannelCount() const override { return outputs_; }
    bool isAlive() override { return true; }

    // The driver asked for a reset (through the host's requestReset): closes and reopens the device with the
    // driver's current rate and preferred buffer size, restarting the engine if it ran. Failures are printed
    // on standard output ("Exception thrown: " and the message). Model thread.
    void restart();

    const base::core::String& identifier() const noexcept { return identifier_; }
    // Driver overload messages seen.
    std::int64_t overloads() const noexcept { return overloads_.load(std::memory_order_relaxed); }

    // The callbacks the driver is given; public for the driver layer's tests.
    static void bufferSwitch(std::int32_t index, std::int32_t directProcess) noexcept;
    static void sampleRateDidChange(double) noexcept {}
    static std::int32_t message(std::int32_t selector, std::int32_t value, void* data,
                                double* optional) noexcept;
    static void* bufferSwitchTimeInfo(void* time, std::int32_t index, std::int32_t directProcess) noexcept;

private:
    void check(AsioError code, const char* call) const;
    void requestReset() noexcept;

    static std::atomic<ASIOIoDevice*> current_;

    AsioDriverRegistry& registry_;
    AsioDriver& driver_;
    base::core::String identifier_;
    double rate_;
    std::int32_t blockSize_;
    std::int32_t inputs_ = 0;
    std::int32_t outputs_ = 0;
    std::int32_t inputLatency_ = 0;
    std::int32_t outputLatency_ = 0;
    bool open_ = false;
    bool started_ = false;
    AsioCallbacks callbacks_{};
    std::vector<AsioBufferInfo> buffers_;       // inputs, then outputs
    std::vector<AsioChannelInfo> channelInfos_; // the same order
    std::atomic<std::int32_t> half_{0};
    bool postOutput_ = false;
    std::atomic<std::int64_t> overloads_{0};
    std::atomic<bool> resetQueued_{false};
};

} // namespace engine::devices
