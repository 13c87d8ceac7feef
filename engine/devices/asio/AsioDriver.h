#pragma once

#include <cstdint>

namespace engine::devices {

// Our own declaration of the driver layer the ASIO device talks to. A driver lives in a shared
// library of its own, listed in the registry store (HKEY_LOCAL_MACHINE "software\asio", one key per
// driver, its "clsid" registered under HKEY_CLASSES_ROOT "clsid\{...}\InprocServer32" with the
// library's path); the library's entry point asioCreateDriverSymbol creates the driver for a class
// identifier. Host and drivers are built by the same compiler from this header: the virtual calls
// below are the whole contract.

// Result codes of the driver calls.
using AsioError = std::int32_t;
inline constexpr AsioError asioOk = 0;
inline constexpr AsioError asioSuccess = 0x3f4847a0; // an alternative success code some drivers answer
inline constexpr AsioError asioNotPresent = -1000;
inline constexpr AsioError asioHardwareMalfunction = -999;
inline constexpr AsioError asioInvalidParameter = -998;
inline constexpr AsioError asioInvalidMode = -997;
inline constexpr AsioError asioNotAdvancing = -996;
inline constexpr AsioError asioNoClock = -995;
inline constexpr AsioError asioNoMemory = -994;

// Whether a driver call succeeded.
constexpr bool asioSucceeded(AsioError code) noexcept
{
    return code == asioOk || code == asioSuccess;
}

// One buffer pair the host asks for: the driver fills both halves.
struct AsioBufferInfo
{
    std::int32_t isInput;       // 1 for an input channel, 0 for an output
    std::int32_t channelNumber; // 0-based within inputs or outputs
    void* buffers[2];           // the two halves, filled by createBuffers
};

// What a driver tells about one channel; type is one of the sample type codes of
// AsioSampleConverter.
struct AsioChannelInfo
{
    std::int32_t channel; // asked for
    std::int32_t isInput; // asked for
    std::int32_t isActive;
    std::int32_t channelGroup;
    std::int32_t type;
    char name[32];
};

// Selectors of the message callback.
inline constexpr std::int32_t asioSelectorSupported = 1;
inline constexpr std::int32_t asioEngineVersion = 2;
inline constexpr std::int32_t asioResetRequest = 3;
inline constexpr std::int32_t asioBufferSizeChange = 4;
inline constexpr std::int32_t asioSupportsTimeInfo = 7;
inline constexpr std::int32_t asioOverload = 15;

// The host's callbacks, handed to createBuffers; the driver calls them on its own thread.
// bufferSwitch: the driver's half `index` (0 or 1) is due: the host reads its inputs and fills its
// outputs. message: answers a selector (table above). bufferSwitchTimeInfo: bufferSwitch with a
// time record, answered with none.
struct AsioCallbacks
{
    void (*bufferSwitch)(std::int32_t index, std::int32_t directProcess);
    void (*sampleRateDidChange)(double rate);
    std::int32_t (*message)(std::int32_t selector, std::int32_t value, void* data, double* optional);
    void* (*bufferSwitchTimeInfo)(void* time, std::int32_t index, std::int32_t directProcess);
};

// A created driver. Every call is made on the host's model thread; only the callbacks run on the
// driver's thread.
class AsioDriver
{
public:
    // Gives the driver up: it stops, disposes its buffers and deletes itself.
    virtual void release() = 0;
    // Prepares the driver; false with the reason in getErrorMessage.
    virtual bool init(void* system) = 0;
    virtual void getDriverName(char name[32]) = 0;
    virtual std::int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char text[124]) = 0;
    virtual AsioError start() = 0;
    virtual AsioError stop() = 0;
    virtual AsioError getChannels(std::int32_t* inputs, std::int32_t* outputs) = 0;
    virtual AsioError getLatencies(std::int32_t* input, std::int32_t* output) = 0; // frames
    virtual AsioError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                                    std::int32_t* granularity) = 0;
    virtual AsioError canSampleRate(double rate) = 0;
    virtual AsioError getSampleRate(double* rate) = 0;
    virtual AsioError setSampleRate(double rate) = 0;
    virtual AsioError getChannelInfo(AsioChannelInfo* info) = 0;
    // Frames per half: size.
    virtual AsioError createBuffers(AsioBufferInfo* infos, std::int32_t count, std::int32_t size,
                                    const AsioCallbacks* callbacks) = 0;
    virtual AsioError disposeBuffers() = 0;
    virtual AsioError controlPanel() = 0;
    // The host has filled the outputs of the latest half.
    virtual AsioError outputReady() = 0;

protected:
    ~AsioDriver() = default;
};

// The entry point of a driver library: AsioDriver* (const std::uint8_t classId[16]), none when the
// library has no driver of that class.
inline constexpr const char* asioCreateDriverSymbol = "tenvolAsioCreateDriver";
using AsioCreateDriver = AsioDriver* (*)(const std::uint8_t* classId);

} // namespace engine::devices
