#pragma once

#include "engine/devices/AudioHostApiIoDevice.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/Thread.h"
#include "base/core/WasapiEndpoints.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine::devices {

// The device of the WASAPI host interface: an event-driven render stream on the selected output
// endpoint (shared mode; exclusive when asked and the endpoint lacks the third audio-client
// interface) and two threads. "WASAPI callback" answers each buffer event by handing the finished
// half of a double buffer to the endpoint and waking "WASAPI process", which runs the engine for the
// next period into the other half: output lags the engine by one period, and the period start
// pre-rolls is silence. A half still being filled at a buffer event is not handed over: that period
// is silence and one overload. A thread that fails reports it once through the host's
// backendDied. open, start, stop and close on the model thread. Renders only.
class WindowsAudioIoDevice : public AudioHostApiIoDevice
{
public:
    // The session's display name.
    static constexpr const char* sessionName = "Tenvol Studio";

    // The endpoint of an identifier, or none; may throw base::core::IOException. Model thread.
    using EndpointLookup =
        std::function<std::shared_ptr<base::core::WasapiEndpoint>(const base::core::String& identifier)>;

    // `settings` are those of the output endpoint.
    WindowsAudioIoDevice(engine::Engine& engine, DeviceSettings settings, std::unique_ptr<DeviceHost> host,
                         bool exclusive, EndpointLookup findEndpoint);
    ~WindowsAudioIoDevice() override;

    void open() override;
    void start(std::int64_t time) override;
    void stop() override;
    void close() override;
    bool isOpen() const override { return open_; }
    double sampleRate() const override { return sampleRate_; }
    std::int32_t blockSize() const override { return period_; }
    std::int32_t inputLatency(std::int32_t) const override { return 0; }
    std::int32_t outputLatency() const override { return outputLatency_; }
    void readInputs(engine::AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                    std::int32_t frames, std::int32_t offset) override;
    void writeOutputs(const engine::AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                      std::int32_t frames, std::int32_t offset) override;
    std::int32_t inputChannelCount() const override { return 0; }
    std::int32_t outputChannelCount() const override { return outputChannelCount_; }
    bool isAlive() override { return true; }

    const base::core::WasapiFormat& format() const noexcept { return format_; }
    bool isRunning() const noexcept { return running_; }
    // Buffer events answered so far and the time spent answering them (for the benchmarks).
    std::int64_t handOvers() const noexcept { return handOvers_.load(std::memory_order_relaxed); }
    std::int64_t handOverNanos() const noexcept { return handOverNanos_.load(std::memory_order_relaxed); }

    // The ten formats proposed to the endpoint, in the order tried: two channels at `rate`.
    static std::array<base::core::WasapiFormat, 10> candidateFormats(std::uint32_t rate);
    // One line per field of the format; the extensible fields only for the extensible tag.
    static void formatDescription(base::core::StringBuilder& text, const base::core::WasapiFormat& format);
    // The exclusive buffer duration, 100 ns units, for a requested period in frames (0: the
    // minimum device period in 100 ns units, rounded up to 8 frames, plus 128 frames).
    static std::int64_t exclusiveBufferDuration(std::int32_t requestedPeriod, std::int32_t rate,
                                                std::int64_t minimumDevicePeriod);
    // The frames per event for an endpoint buffer of `bufferFrames` without the third interface.
    static std::int32_t periodFor(std::uint32_t bufferFrames, bool exclusive)
    {
        return exclusive ? std::int32_t(bufferFrames) : std::int32_t(bufferFrames / 2);
    }

private:
    enum class SampleKind { none, pcm16, pcm24, pcm32, float32 };
    class CallbackThread;
    class ProcessThread;

    base::core::WasapiFormat negotiateFormat();
    std::int64_t bufferDuration();
    // The callback thread's step: false ends the thread. Never allocates.
    bool renderPeriod();
    void reportUnavailable();
    // Runs a thread's loop; an exception ends it and is reported once as the host's
    // "audio_backend_died", never leaving the thread.
    template <typename Loop> void runGuarded(Loop loop) noexcept;
    void reportThreadFailure(const base::core::Exception& failure);
    void releaseClients();
    // writeOutputs for a channel map naming channels the format lacks: those are passed over.
    void writeChannelsInRange(const engine::AudioBuffer* buffer, const std::int32_t* channels,
                              std::uint8_t* destination, std::int32_t frames) noexcept;

    std::int32_t sampleRate_ = 0;
    std::int32_t period_ = 0;
    std::uint32_t bufferSize_ = 0;
    std::int32_t outputChannelCount_ = 0;
    std::int32_t outputLatency_ = 0;
    std::shared_ptr<base::core::WasapiAudioClient> audioClient_;
    std::shared_ptr<base::core::WasapiRenderClient> renderClient_;
    bool open_ = false;
    bool running_ = false;
    bool exclusive_;
    EndpointLookup findEndpoint_;
    std::unique_ptr<base::core::WasapiEvent> bufferEvent_;
    std::unique_ptr<CallbackThread> callbackThread_;
    std::unique_ptr<ProcessThread> processThread_;
    std::vector<std::uint8_t> doubleBuffer_; // two halves of halfBytes_
    std::size_t halfBytes_ = 0;
    // The half the process thread fills and the next buffer event hands over; written by the
    // callback thread only after the half is filled, read by the process thread after its wake-up.
    std::atomic<std::int32_t> currentHalf_{0};
    // Set by the process thread when its half is complete, taken by the callback thread.
    std::atomic<bool> halfFilled_{false};
    SampleKind kind_ = SampleKind::none;
    base::core::WasapiFormat format_{};
    std::atomic<bool> failureReported_{false};
    std::atomic<std::int64_t> handOvers_{0};
    std::atomic<std::int64_t> handOverNanos_{0};
};

} // namespace engine::devices
