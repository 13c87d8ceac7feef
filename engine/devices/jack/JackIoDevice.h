#pragma once

#include "engine/devices/AudioHostApiIoDevice.h"

#include "engine/core/graph/BlockContext.h"

#include <jack/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace engine::devices {

class JackIoDevice;

// The bar, beat and tick of a beat position (quarter notes) in a time signature, as the JACK
// timebase reports them: 960 ticks per beat of the signature's denominator.
struct JackBarBeatTick
{
    std::int32_t bar;
    std::int32_t beat;
    std::int32_t tick;
    double barStartTick;
};
JackBarBeatTick jackBarBeatTick(double quarters, std::int32_t numerator, std::int32_t denominator) noexcept;

// How the engine's transport follows JACK's: the process callback hands over each cycle's state,
// the sync callback JACK's slow-sync question. Real-time thread, apart from `ready`, which the
// engine's transport sets when it started.
class JackTransportFollower
{
public:
    struct Cycle
    {
        bool starting = false; // post transport_starting
        bool start = false;    // start playback, post transport_started
        bool stop = false;     // stop playback, post transport_stopped
    };

    // What a cycle in `state` does: Rolling after anything but Rolling starts (announced as
    // starting unless JACK went through Starting), Stopped after anything else stops.
    Cycle cycle(jack_transport_state_t state) noexcept;
    // The answer to JACK's sync call; `starting` is set when transport_starting is to be posted
    // (the first Starting call of a start).
    bool sync(jack_transport_state_t state, bool& starting) noexcept;
    void setReady() noexcept { ready_.store(true, std::memory_order_release); }

private:
    jack_transport_state_t last_ = JackTransportStopped;
    bool startRequested_ = false;
    std::atomic<bool> ready_{false};
};

// Where a JACK device gets its client: the one client of the server that the JACK host interface
// holds. Model thread.
class JackClientSource
{
public:
    // The client, opened when none is held; none when the library or the server cannot be had.
    virtual jack_client_t* openClient() = 0;
    // The device now open on the client, or none (`device` closed or went).
    virtual void deviceOpened(JackIoDevice& device) = 0;
    virtual void deviceClosed(JackIoDevice& device) = 0;

protected:
    ~JackClientSource() = default;
};

// The engine's device on a JACK server: one port per channel of each user-defined bus of its
// settings (a mono bus one port named after it, a stereo bus "-L" and "-R"), connected to the ports
// the user chose; the JACK process callback runs the engine, and the engine's transport follows
// JACK's (Engine::transportSync).
//
// Threads: the process, sync and timebase callbacks on JACK's real-time thread (no allocation, no
// lock); everything else on the model thread.
class JackIoDevice final : public AudioHostApiIoDevice
{
public:
    static constexpr std::int32_t channels = 256;
    static constexpr const char* portType = "32 bit float mono audio";
    // A process callback seen within this many milliseconds keeps the device alive.
    static constexpr std::int64_t aliveMillis = 6000;

    // `transportMaster`: whether the device registers as JACK's timebase master while activated.
    JackIoDevice(JackClientSource& source, engine::Engine& engine, DeviceSettings settings,
                 std::unique_ptr<DeviceHost> host, bool transportMaster);
    // Stops and closes the device if needed.
    ~JackIoDevice() override;

    void setBlockContext(const engine::BlockContext* context) override;
    void open() override;
    void start(std::int64_t time) override;
    void stop() override;
    void close() override;
    bool isOpen() const override { return client_ != nullptr; }
    double sampleRate() const override { return sampleRate_; }
    std::int32_t blockSize() const override { return bufferSize_; }
    bool isInputPhysical(std::int32_t channel) const override;
    std::int32_t inputLatency(std::int32_t channel) const override;
    std::int32_t outputLatency() const override;
    void readInputs(engine::AudioBuffer* buffer, const std::int32_t* channelList, std::int32_t count,
                    std::int32_t frames, std::int32_t offset) override;
    void writeOutputs(const engine::AudioBuffer* buffer, const std::int32_t* channelList, std::int32_t count,
                      std::int32_t frames, std::int32_t offset) override;
    std::int32_t inputChannelCount() const override { return channels; }
    std::int32_t outputChannelCount() const override { return channels; }
    // Alive while it holds a client and JACK called the process callback within aliveMillis.
    bool isAlive() override;
    // The server calls the process callback once per period.
    bool cyclesInRealTime() const override { return true; }

    // The transport follows JACK's: a start request starts JACK's transport (the sync callback
    // then announces transport_starting), ready lets the sync handshake answer, stop stops JACK's
    // transport; playback starts and stops when the process callback sees JACK's state change.
    void requestTransportStart(engine::TransportRequestTarget& transport) override;
    void stopTransport(engine::TransportPlayback& node) noexcept override;
    void startTransport(engine::TransportPlayback& node) noexcept override;
    void busAdded(Direction direction, const AudioBusSettings& bus) override;
    void busRemoved(Direction direction, const AudioBusSettings& bus) override;
    void busRenamed(Direction direction, const AudioBusSettings& bus) override;
    void connectionAdded(Direction direction, std::size_t index) override;
    void connectionRemoved(Direction direction, const AudioConnectionSettings& connection) override;

    // Connects every connection of the settings (only while activated), reporting each one's state.
    void reconnectAll();
    // Registers or releases the timebase while activated, when the flag changes.
    void setTransportMaster(bool master);
    // The server shut the client down: no client, not activated, and the engine hears that its
    // device is lost. Model thread.
    void clientShutDown();
    // The server's period is no longer the one read at open: the engine stops the device, opens
    // it again at the new size and starts it if it ran. The cycles in between are silent. Model
    // thread.
    void restartOnNewBufferSize();
    bool isActivated() const noexcept { return activated_; }
    jack_port_t* port(std::int32_t index) const noexcept { return ports_[std::size_t(index)]; }
    // Process callbacks whose frame count differed from the size read at open: silence was written.
    std::int64_t resizedCycles() const noexcept { return resizedCycles_.load(std::memory_order_relaxed); }
    // Process callbacks so far, and the steady-clock nanoseconds they took together.
    std::int64_t cycles() const noexcept { return cycles_.load(std::memory_order_relaxed); }
    std::int64_t cycleNanos() const noexcept { return cycleNanos_.load(std::memory_order_relaxed); }
    // Process callbacks that took longer than their period (frames at the device's rate).
    std::int64_t lateCycles() const noexcept { return lateCycles_.load(std::memory_order_relaxed); }
    // The longest process callback since the last call (nanoseconds), which starts the next
    // count; any thread.
    std::int64_t takeLongestCycleNanos() noexcept
    {
        return longestCycleNanos_.exchange(0, std::memory_order_relaxed);
    }

private:
    static int processCallback(jack_nframes_t frames, void* self);
    static int syncCallback(jack_transport_state_t state, jack_position_t* position, void* self);
    static void timebaseCallback(jack_transport_state_t state, jack_nframes_t frames,
                                 jack_position_t* position, int newPosition, void* self);

    // The process callback's body: process, timed and counted.
    int timedProcess(jack_nframes_t frames) noexcept;
    int process(jack_nframes_t frames) noexcept;
    // The timebase callback's body: the bar, beat and tick of the last slice's context.
    void writePosition(jack_position_t& position) const noexcept;
    void registerBus(const AudioBusSettings& bus, std::int32_t base, unsigned long flags);
    void unregisterBus(const AudioBusSettings& bus, std::int32_t base);
    void renameBus(const AudioBusSettings& bus, std::int32_t base);
    void connectInput(std::size_t index);
    void connectOutput(std::size_t index);
    void silenceOutputs(jack_nframes_t frames) noexcept;
    // The first output bus's first channel, whose latency outputLatency reports; model thread.
    void rememberOutputLatencyChannel();

    JackClientSource& source_;
    double sampleRate_ = 0;
    std::int32_t bufferSize_ = 0;
    jack_client_t* client_ = nullptr;
    std::array<jack_port_t*, 2 * channels> ports_{};
    std::array<bool, channels> inputPhysical_{};
    std::atomic<std::int32_t> outputLatencyChannel_{-1};
    bool activated_ = false;
    std::vector<float> silentInput_;
    std::vector<float> scratchOutput_;
    engine::BlockContext blockContext_;
    bool hasBlockContext_ = false;
    JackTransportFollower follower_;
    bool transportMaster_;
    std::atomic<std::int64_t> lastCycleMillis_{0};
    std::atomic<std::int64_t> resizedCycles_{0};
    std::atomic<std::int64_t> cycles_{0};
    std::atomic<std::int64_t> cycleNanos_{0};
    std::atomic<std::int64_t> lateCycles_{0};
    std::atomic<std::int64_t> longestCycleNanos_{0};
    // Whether the process thread has taken the level of the engine's workers since the start.
    std::atomic<bool> threadRaised_{false};
};

} // namespace engine::devices
