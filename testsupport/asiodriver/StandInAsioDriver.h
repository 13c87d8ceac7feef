#pragma once
// The stand-in ASIO driver library (tenvol-asio-standin): one driver of any class identifier,
// whose buffer switches run on a timer thread once started (or one by one through
// standInAsioSwitchSymbol when `timer` is off). Tests reach its settings and what it saw through
// standInAsioStateSymbol, fetched from the same library the host loaded. Defaults: two inputs and
// two outputs of type 18 (32-bit little endian), rates 44100 to 96000 (176400 and 192000 refused),
// current rate 44100, buffer sizes 64 to 2048, preferred 256.
#include "engine/devices/asio/AsioDriver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace testsupport {

struct StandInAsioState
{
    // The driver calls a test can make fail, each answering failCodes[call] when it is not 0.
    enum Call : std::int32_t {
        getChannels,
        getLatencies,
        getBufferSize,
        getSampleRate,
        setSampleRate,
        getChannelInfo,
        createBuffers,
        start,
        stop,
        outputReady,
        controlPanel,
        callCount,
    };
    static constexpr std::int32_t maxChannels = 8;

    // Settings, written by the test while no driver runs.
    bool initFails = false; // init answers false with the error message "Stand-in refuses to start"
    bool timer = true;      // buffer switches on a timer thread after start
    std::array<std::int32_t, callCount> failCodes{};
    std::int32_t inputs = 2;
    std::int32_t outputs = 2;
    std::array<std::int32_t, maxChannels> inputTypes{18, 18, 18, 18, 18, 18, 18, 18};
    std::array<std::int32_t, maxChannels> outputTypes{18, 18, 18, 18, 18, 18, 18, 18};
    std::int32_t minimumSize = 64, maximumSize = 2048, preferredSize = 256, granularity = -1;
    std::int32_t inputLatency = 300, outputLatency = 400;
    double rate = 44100;
    double highestRate = 96000; // canSampleRate refuses above

    // The settings above back to their defaults and the counts to 0. No driver may run.
    void reset()
    {
        initFails = false;
        timer = true;
        failCodes.fill(0);
        inputs = outputs = 2;
        inputTypes.fill(18);
        outputTypes.fill(18);
        minimumSize = 64, maximumSize = 2048, preferredSize = 256, granularity = -1;
        inputLatency = 300, outputLatency = 400;
        rate = 44100;
        highestRate = 96000;
        created = released = controlPanels = switches = outputReadies = 0;
    }

    // What the driver saw.
    std::atomic<std::int32_t> created{0};
    std::atomic<std::int32_t> released{0};
    std::atomic<std::int32_t> controlPanels{0};
    std::atomic<std::int32_t> switches{0};
    std::atomic<std::int32_t> outputReadies{0};
    std::int32_t bufferSize = 0; // of the latest createBuffers
    const engine::devices::AsioCallbacks* callbacks = nullptr;
    // Each output channel's bytes of the half the latest switch handed over, read back after it.
    std::vector<std::vector<std::uint8_t>> lastOutputs;
};

// The state: StandInAsioState* ().
inline constexpr const char* standInAsioStateSymbol = "tenvolAsioStandInState";
// One buffer switch of half `index` on the calling thread (fills the inputs, calls the host, reads
// the outputs back): void (std::int32_t index); nothing without buffers.
inline constexpr const char* standInAsioSwitchSymbol = "tenvolAsioStandInSwitch";
// The value of input channel `channel` at frame `frame` of every half: a float exactly
// representable in the 32-bit and float types.
inline float standInAsioInput(std::int32_t channel, std::int32_t frame)
{
    return float((channel + 1) * 1000 + frame % 1000) / 65536.0f;
}

} // namespace testsupport
