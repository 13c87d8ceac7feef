/*
 * Plays the engine's output through a WASAPI render client, paced by the endpoint's buffer event.
 * Opening activates a client, settles format and period and sizes a double buffer; starting queues
 * one silent period and launches two threads. On each event one thread copies a finished half to
 * the endpoint, flips the half index and wakes the other, which runs the engine to fill the next
 * half. An atomic flag and a semaphore order their access to the halves. Stopping joins both
 * threads, and must come before closing, because the threads use the clients that closing
 * releases.
 */
#include "engine/devices/wasapi/WindowsAudioIoDevice.h"

#include "engine/devices/wasapi/WasapiErrors.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/runtime/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace engine::devices {

using namespace base::core;

namespace {

constexpr WasapiResult noThirdInterface = std::int32_t(0x80004002);

// Compares all bytes of the two records, which is enough because a GUID is a plain 16-byte value.
bool sameGuid(const Guid& a, const Guid& b)
{
    return std::memcmp(&a, &b, sizeof(Guid)) == 0;
}

// Builds a two-channel format record. `validBits` and `subFormat` take effect only with the
// extensible tag; for the plain tags the caller's values are ignored and those fields keep their
// defaults.
WasapiFormat candidate(std::uint32_t rate, std::uint16_t tag, std::uint16_t bits, std::uint16_t validBits,
                       const Guid& subFormat)
{
    WasapiFormat format;
    format.formatTag = tag;
    format.channels = 2;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    // Bytes per frame, from which the byte rate follows: 24 bits give 2 * 24 / 8 = 6, and at 48000
    // Hz 288000 bytes per second. The samples are therefore packed to their container size.
    format.blockAlign = std::uint16_t(2 * bits / 8);
    format.avgBytesPerSec = rate * format.blockAlign;
    if (tag == wasapiFormatExtensible) {
        // The extension adds 22 bytes to the 18-byte base record: 2 for the valid bits, 4 for the
        // channel mask and 16 for the sub-format. The mask 3 has two bits set, one for each
        // channel.
        format.cbSize = 22;
        format.validBitsPerSample = validBits;
        format.channelMask = 3;
        format.subFormat = subFormat;
    }
    return format;
}

// Copies what the record holds: 18 bytes plus cbSize, at most the whole record.
WasapiFormat copied(const WasapiFormat& source)
{
    WasapiFormat format;
    // The source may be a short record, so its own size sets the length: cbSize 0 copies 18 bytes
    // and 22 copies 40. Fields beyond that length keep their defaults, and a larger cbSize cannot
    // write past the local record.
    const std::size_t bytes = std::min<std::size_t>(18 + source.cbSize, sizeof(WasapiFormat));
    std::memcpy(&format, &source, bytes);
    return format;
}

} // namespace

// Waits for the endpoint's buffer event and hands over one period each time.
class WindowsAudioIoDevice::CallbackThread final : public Thread
{
public:
    CallbackThread(WindowsAudioIoDevice& device, WasapiEvent& bufferEvent)
        : Thread("WASAPI callback", 0), device_(device), bufferEvent_(bufferEvent)
    {
    }
    // Joins here and not in a base class, since run() uses the members of this class and they must
    // outlive it. Joining only waits: stopEvent has to be set, or the loop ended by itself,
    // beforehand.
    ~CallbackThread() override { join(); }
    void run() override
    {
        device_.runGuarded([this] {
            for (;;) {
                // Index 0 is the buffer event; another value means stop was requested or the wait
                // did not end on the buffer event, and the loop ends.
                if (WasapiEvent::waitAny(bufferEvent_, stopEvent) != 0)
                    return;
                const auto begin = std::chrono::steady_clock::now();
                const bool goOn = device_.renderPeriod();
                const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - begin);
                // Counted for each event that renderPeriod returned from, also when it had no room
                // to write or ended the thread. An exception skips both counters. Relaxed order is
                // enough because they are statistics and guard no other data.
                device_.handOvers_.fetch_add(1, std::memory_order_relaxed);
                device_.handOverNanos_.fetch_add(nanos.count(), std::memory_order_relaxed);
                if (!goOn)
                    return;
            }
        });
    }

    WasapiEvent stopEvent{WasapiEvent::Kind::manualReset};

private:
    WindowsAudioIoDevice& device_;
    WasapiEvent& bufferEvent_;
};

// Runs the engine once per period handed over.
class WindowsAudioIoDevice::ProcessThread final : public Thread
{
public:
    explicit ProcessThread(WindowsAudioIoDevice& device) : Thread("WASAPI process", 0), device_(device) {}
    ~ProcessThread() override { join(); }
    void run() override
    {
        device_.runGuarded([this] {
            // The semaphore keeps a count, so a wake-up sent while the engine is still running, or
            // before this thread has begun to wait, is not lost.
            while (WasapiEvent::waitAny(semaphore, stopEvent) == 0) {
                device_.engine().process(device_.period_);
                // Publishes the half only after the engine has returned. The release order pairs
                // with the exchange in renderPeriod, so the callback thread sees the complete
                // samples once it sees the flag.
                device_.halfFilled_.store(true, std::memory_order_release);
            }
        });
    }

    WasapiEvent semaphore{WasapiEvent::Kind::semaphore};
    WasapiEvent stopEvent{WasapiEvent::Kind::manualReset};

private:
    WindowsAudioIoDevice& device_;
};

// Only stores its arguments; the endpoint is first looked up in open(). `exclusive` is a wish that
// open() drops when the client has the third interface.
WindowsAudioIoDevice::WindowsAudioIoDevice(engine::Engine& engine, DeviceSettings settings,
                                           std::unique_ptr<DeviceHost> host, bool exclusive,
                                           EndpointLookup findEndpoint)
    : AudioHostApiIoDevice(engine, std::move(settings), std::move(host)), exclusive_(exclusive),
      findEndpoint_(std::move(findEndpoint))
{
}

// Takes the device down in dependency order: threads first, then the clients they use. The last
// release also covers an open() that threw after activation, where a client is held although open_
// is false.
WindowsAudioIoDevice::~WindowsAudioIoDevice()
{
    if (running_) {
        try {
            stop();
        } catch (const Exception&) {
            // The stream is gone either way; the threads are joined below.
        }
    }
    if (open_)
        close();
    callbackThread_.reset();
    processThread_.reset();
    releaseClients();
}

// The order is the preference, as negotiateFormat takes the first format accepted: 32-bit float,
// then integer formats from 32-bit containers down to 16. Each extensible form is followed by a
// plain one of the same container size.
std::array<WasapiFormat, 10> WindowsAudioIoDevice::candidateFormats(std::uint32_t rate)
{
    return {candidate(rate, wasapiFormatExtensible, 32, 32, wasapiSubtypeIeeeFloat),
            candidate(rate, wasapiFormatIeeeFloat, 32, 0, {}),
            candidate(rate, wasapiFormatExtensible, 32, 32, wasapiSubtypePcm),
            candidate(rate, wasapiFormatPcm, 32, 0, {}),
            candidate(rate, wasapiFormatExtensible, 32, 24, wasapiSubtypePcm),
            candidate(rate, wasapiFormatPcm, 32, 0, {}),
            candidate(rate, wasapiFormatExtensible, 24, 24, wasapiSubtypePcm),
            candidate(rate, wasapiFormatPcm, 24, 0, {}),
            candidate(rate, wasapiFormatExtensible, 16, 16, wasapiSubtypePcm),
            candidate(rate, wasapiFormatPcm, 16, 0, {})};
}

void WindowsAudioIoDevice::formatDescription(StringBuilder& text, const WasapiFormat& format)
{
    char line[64];
    std::snprintf(line, sizeof line, "wFormatTag: 0x%04x\n", unsigned(format.formatTag));
    text << line;
    const auto field = [&text](const char* name, std::int64_t value) {
        text << name;
        text.appendInt64(value);
        text << "\n";
    };
    field("nChannels: ", format.channels);
    field("nSamplesPerSec: ", format.samplesPerSec);
    field("nAvgBytesPerSec: ", format.avgBytesPerSec);
    field("nBlockAlign: ", format.blockAlign);
    field("wBitsPerSample: ", format.bitsPerSample);
    field("cbSize: ", format.cbSize);
    if (format.formatTag != wasapiFormatExtensible)
        return;
    std::snprintf(line, sizeof line, "dwChannelMask: 0x%08x\n", unsigned(format.channelMask));
    text << line;
    // In the extensible record these two names share one 16-bit field, so both lines print the
    // same value.
    field("wSamplesPerBlock: ", format.validBitsPerSample);
    field("wValidBitsPerSample: ", format.validBitsPerSample);
    text << "SubFormat: " << guidToString(format.subFormat);
}

std::int64_t WindowsAudioIoDevice::exclusiveBufferDuration(std::int32_t requestedPeriod, std::int32_t rate,
                                                           std::int64_t minimumDevicePeriod)
{
    // Converts frames to 100 ns units, rounded to nearest: 480 frames at 48000 Hz give 100000,
    // which is 10 ms. The rate must not be zero.
    if (requestedPeriod > 0)
        return std::int64_t(double(requestedPeriod) * 1e7 / rate + 0.5);
    std::int64_t frames = std::int64_t(double(minimumDevicePeriod) * rate * 1e-7);
    // Rounds up to a multiple of 8 frames. A minimum of 30000 units at 48000 Hz is 144 frames,
    // already a multiple; adding 128 gives 272 frames, or 56667 units.
    frames = (frames + 7) / 8 * 8;
    return std::int64_t(double(frames + 128) * 1e7 / rate + 0.5);
}

// Gives the duration open() passes to initialize. Shared mode passes 0 and leaves the size to the
// system. The device minimum is queried only when no period was requested, since
// exclusiveBufferDuration ignores it otherwise.
std::int64_t WindowsAudioIoDevice::bufferDuration()
{
    if (!exclusive_)
        return 0;
    std::int64_t minimum = 0;
    if (period_ <= 0) {
        std::int64_t defaultPeriod = 0;
        if (const WasapiResult result = audioClient_->getDevicePeriod(defaultPeriod, minimum); result < 0)
            throwWasapiError("IAudioClient::GetDevicePeriod", result, __LINE__);
    }
    return exclusiveBufferDuration(period_, sampleRate_, minimum);
}

// Without the third interface the candidates are tried first. Shared mode falls back to the
// endpoint's mix format, so the rate and channel count may differ from the request; exclusive mode
// has no fallback and throws. Reads exclusive_ and sampleRate_, which open() must set before the
// call.
WasapiFormat WindowsAudioIoDevice::negotiateFormat()
{
    const WasapiShareMode mode = exclusive_ ? WasapiShareMode::exclusive : WasapiShareMode::shared;
    if (audioClient_->version() < 3) {
        for (const WasapiFormat& format : candidateFormats(std::uint32_t(sampleRate_))) {
            // Must equal wasapiOk, not merely be non-negative: WASAPI also answers with a positive
            // success code when it supports only a similar format.
            if (audioClient_->isFormatSupported(mode, format, nullptr) == wasapiOk)
                return format;
        }
    }
    if (exclusive_)
        throw IOException(String("Couldn't find compatible format with AudioClient."));
    WasapiFormat mix;
    if (const WasapiResult result = audioClient_->getMixFormat(mix); result < 0)
        throwWasapiError("IAudioClient::GetMixFormat", result, __LINE__);
    const WasapiFormat format = copied(mix);
    std::optional<WasapiFormat> closest;
    if (audioClient_->isFormatSupported(WasapiShareMode::shared, format, &closest) != wasapiOk) {
        StringBuilder text("Couldn't find compatible format with AudioClient.\n\nGetMixFormat returned:\n");
        formatDescription(text, format);
        if (closest) {
            text << "\n\nIsFormatSupported returned closest match:\n";
            formatDescription(text, *closest);
        }
        throw IOException(text.toString());
    }
    return format;
}

// Runs the steps in the order WASAPI demands: activate, choose a format, initialize, then register
// the event and fetch the services. A failing step throws before open_ is set; a client already
// activated stays held until the next open(), or the destructor, releases it.
void WindowsAudioIoDevice::open()
{
    const std::shared_ptr<WasapiEndpoint> endpoint =
        findEndpoint_ ? findEndpoint_(settings().identifier) : nullptr;
    if (!endpoint)
        throw IOException(String("Could not aquire MMDevice for output device."));
    releaseClients();
    if (const WasapiResult result = endpoint->activate(audioClient_); result == wasapiDeviceInvalidated) {
        StringBuilder text("Output device ");
        text << settings().name << " unavailable.";
        throw IOException(text.toString());
    } else if (result < 0) {
        throwWasapiError("Activate", result, __LINE__);
    }
    if (!audioClient_)
        throw IOException(String("Could not aquire AudioClient for output device."));
    const bool third = audioClient_->version() >= 3;
    // The third interface is used here for shared streams only, so this must be cleared before
    // negotiateFormat and periodFor look at it.
    if (third)
        exclusive_ = false;
    sampleRate_ = std::int32_t(settings().sampleRate);
    period_ = settings().blockSize;
    format_ = negotiateFormat();
    // The chosen format decides the real rate: a request for 44100 Hz that ends with a 48000 Hz
    // mix format continues at 48000, and later conversions between time and frames depend on that.
    sampleRate_ = std::int32_t(format_.samplesPerSec);
    const bool isPcm =
        format_.formatTag == wasapiFormatPcm ||
        (format_.formatTag == wasapiFormatExtensible && sameGuid(format_.subFormat, wasapiSubtypePcm));
    const bool isFloat =
        format_.formatTag == wasapiFormatIeeeFloat ||
        (format_.formatTag == wasapiFormatExtensible && sameGuid(format_.subFormat, wasapiSubtypeIeeeFloat));
    // Chosen by container size, not by valid bits: 24 valid bits in a 32-bit container are written
    // as pcm32. Other combinations, such as 64-bit float, give none and are refused below.
    kind_ = isFloat && format_.bitsPerSample == 32 ? SampleKind::float32
            : isPcm && format_.bitsPerSample == 16 ? SampleKind::pcm16
            : isPcm && format_.bitsPerSample == 24 ? SampleKind::pcm24
            : isPcm && format_.bitsPerSample == 32 ? SampleKind::pcm32
                                                   : SampleKind::none;
    if (kind_ == SampleKind::none || format_.channels == 0) {
        // A stream this device cannot write would only play silence: refused.
        StringBuilder text("Unsupported sample format:\n");
        formatDescription(text, format_);
        throw IOException(text.toString());
    }

    if (third) {
        // Without a requested block size the engine's default shared period is used. If either
        // query fails, period_ keeps its value and initialization decides.
        if (period_ <= 0) {
            WasapiFormat mix;
            WasapiEnginePeriod periods;
            if (audioClient_->getMixFormat(mix) >= 0 &&
                audioClient_->getSharedModeEnginePeriod(mix, periods) >= 0)
                period_ = std::int32_t(periods.defaultPeriod);
        }
        const WasapiResult result = audioClient_->initializeSharedAudioStream(
            wasapiStreamFlagEventCallback, std::uint32_t(period_), format_);
        if (result == wasapiInvalidDevicePeriod) {
            StringBuilder text("WASAPI error calling IAudioClient::InitializeSharedAudioStream\n"
                               "Invalid device period\n\n");
            formatDescription(text, format_);
            throw IOException(text.toString());
        }
        if (result < 0)
            throwWasapiError("IAudioClient::InitializeSharedAudioStream", result, __LINE__);
    } else {
        const WasapiShareMode mode = exclusive_ ? WasapiShareMode::exclusive : WasapiShareMode::shared;
        std::int64_t duration = bufferDuration();
        WasapiResult result =
            audioClient_->initialize(mode, wasapiStreamFlagEventCallback, duration, duration, format_);
        // The device demands an aligned buffer size. After this error getBufferSize reports the
        // next aligned frame count, so the duration is recomputed from it: 448 frames at 48000 Hz
        // give 93333 units.
        if (result == wasapiBufferSizeNotAligned) {
            std::uint32_t frames = 0;
            if (const WasapiResult sized = audioClient_->getBufferSize(frames); sized < 0)
                throwWasapiError("IAudioClient::GetBufferSize", sized, __LINE__);
            // The retry needs a new client, because the failed one cannot be initialized again.
            // The old one is released before the endpoint is activated a second time.
            audioClient_.reset();
            duration = std::int64_t(1e7 / sampleRate_ * frames + 0.5);
            if (const WasapiResult activated = endpoint->activate(audioClient_);
                activated < 0 || !audioClient_)
                throwWasapiError("Activate", activated < 0 ? activated : wasapiFail, __LINE__);
            result =
                audioClient_->initialize(mode, wasapiStreamFlagEventCallback, duration, duration, format_);
        }
        if (result < 0)
            throwWasapiError("IAudioClient::Initialize", result, __LINE__);
    }

    std::shared_ptr<WasapiSessionControl> session;
    if (const WasapiResult result = audioClient_->getSessionControl(session); result < 0 || !session)
        throwWasapiError("GetService", result < 0 ? result : wasapiFail, __LINE__);
    session->setDisplayName(String(sessionName));
    // Auto-reset lets each signal release one wait, which matches one period per event. With the
    // event-callback flag the handle has to be registered before the stream starts.
    bufferEvent_ = std::make_unique<WasapiEvent>(WasapiEvent::Kind::autoReset);
    if (const WasapiResult result = audioClient_->setEventHandle(bufferEvent_.get()); result < 0)
        throwWasapiError("IAudioClient::SetEventHandle", result, __LINE__);
    if (const WasapiResult result = audioClient_->getBufferSize(bufferSize_); result < 0)
        throwWasapiError("IAudioClient::GetBufferSize", result, __LINE__);
    // Without the third interface the actual buffer size sets the period, whatever was requested:
    // 960 frames give 480 per event in shared mode and 960 in exclusive mode. With it, the period
    // passed at initialization stands.
    if (!third)
        period_ = periodFor(bufferSize_, exclusive_);
    // For 480 frames of 8 bytes a half is 3840 bytes and the whole buffer 7680. The size holds
    // until the next open(), so the threads can use the buffer without allocating.
    halfBytes_ = std::size_t(period_) * format_.blockAlign;
    doubleBuffer_.assign(2 * halfBytes_, 0);
    currentHalf_.store(0, std::memory_order_relaxed);
    if (const WasapiResult result = audioClient_->getRenderClient(renderClient_);
        result < 0 || !renderClient_)
        throwWasapiError("GetService", result < 0 ? result : wasapiFail, __LINE__);

    open_ = true;
    ActiveDeviceSettings active;
    active.sampleRate = sampleRate_;
    active.internalBufferSize = period_;
    active.externalBufferSize = period_;
    std::int64_t latency = 0;
    // Latency comes in 100 ns units and is turned into frames. A failed query reports 0 and does
    // not fail the open.
    active.outputLatency = audioClient_->getStreamLatency(latency) >= 0
                               ? std::int32_t(double(sampleRate_) * double(latency) * 1e-7)
                               : 0;
    host().deviceOpened(active);
}

void WindowsAudioIoDevice::start(std::int64_t)
{
    if (!audioClient_)
        throw IOException(String("No outputAudioClient set."));
    // Set before the first call that can fail, so that stop() still does its work after a start()
    // that threw halfway.
    running_ = true;
    std::uint8_t* data = nullptr;
    // Fills one period with silence before the stream starts, so the endpoint has data to play
    // until the first event is answered.
    if (const WasapiResult result = renderClient_->getBuffer(std::uint32_t(period_), data); result < 0)
        throwWasapiError("IAudioRenderClient::GetBuffer", result, __LINE__);
    std::memset(data, 0, std::size_t(period_) * format_.blockAlign);
    if (const WasapiResult result = renderClient_->releaseBuffer(std::uint32_t(period_), 0); result < 0)
        throwWasapiError("IAudioRenderClient::ReleaseBuffer", result, __LINE__);
    if (const WasapiResult result = audioClient_->start(); result < 0)
        throwWasapiError("IAudioClient::Start", result, __LINE__);
    currentHalf_.store(0, std::memory_order_relaxed);
    halfFilled_.store(true, std::memory_order_relaxed); // the first half handed over is silence
    // Both thread objects must exist before either thread starts: the first buffer event can reach
    // renderPeriod at once, and that uses the semaphore inside processThread_.
    callbackThread_ = std::make_unique<CallbackThread>(*this, *bufferEvent_);
    processThread_ = std::make_unique<ProcessThread>(*this);
    callbackThread_->start();
    processThread_->start();
}

void WindowsAudioIoDevice::stop()
{
    // The engine stops every device before it lets it go, also one whose open failed: a device
    // that is not running has nothing to stop.
    if (!running_)
        return;
    if (!audioClient_)
        throw IOException(String("No outputAudioClient set."));
    // The result is kept and thrown only at the end, so both threads are joined and running_ is
    // cleared even when the client fails to stop.
    const WasapiResult stopped = audioClient_->stop();
    // The callback thread goes first because it signals the process thread's semaphore; the
    // process thread's object must stay alive until that user is gone. The pointers are null if
    // start() threw before creating them.
    if (callbackThread_) {
        callbackThread_->stopEvent.set();
        callbackThread_->join();
    }
    if (processThread_) {
        processThread_->stopEvent.set();
        processThread_->join();
    }
    callbackThread_.reset();
    processThread_.reset();
    running_ = false;
    if (stopped < 0)
        throwWasapiError("IAudioClient::Stop", stopped, __LINE__);
}

// Does not end the threads: stop() has to run first, since renderPeriod uses both clients. A
// second call changes nothing.
void WindowsAudioIoDevice::close()
{
    if (open_ && audioClient_)
        releaseClients();
    open_ = false;
}

void WindowsAudioIoDevice::releaseClients()
{
    // The render client is a service of the audio client, so it is let go first. Both resets are
    // harmless on empty pointers.
    renderClient_.reset();
    audioClient_.reset();
}

bool WindowsAudioIoDevice::renderPeriod()
{
    // Shared mode may still have queued frames, so the free space is checked first. Exclusive mode
    // skips this, as each event there offers the whole buffer.
    if (!exclusive_) {
        std::uint32_t padding = 0;
        const WasapiResult result = audioClient_->getCurrentPadding(padding);
        if (result == wasapiDeviceInvalidated) {
            reportUnavailable();
            return false;
        }
        // A failed query is treated as an empty queue; getBuffer then reports the real error, if
        // there is one.
        if (result < 0)
            padding = 0;
        // With a 960-frame buffer, a 480-frame period and 600 frames queued, only 360 are free.
        // The event is passed over, and the finished half and its flag stay untouched for the next
        // one.
        if (bufferSize_ - padding < std::uint32_t(period_))
            return true;
    }
    std::uint8_t* data = nullptr;
    const WasapiResult result = renderClient_->getBuffer(std::uint32_t(period_), data);
    if (result == wasapiDeviceInvalidated) {
        reportUnavailable();
        return false;
    }
    if (result == wasapiBufferTooLarge)
        throw IOException(String("AUDCLNT_E_BUFFER_TOO_LARGE"));
    if (result < 0)
        throwWasapiError("IAudioRenderClient::GetBuffer", result, __LINE__);
    // Acquire: the process thread's writes to the half it marked filled are visible. A half still
    // being filled is never read: the missed period plays silence and counts as one overload.
    const bool filled = halfFilled_.exchange(false, std::memory_order_acq_rel);
    const std::int32_t half = currentHalf_.load(std::memory_order_relaxed);
    if (filled)
        std::memcpy(data, doubleBuffer_.data() + std::size_t(half) * halfBytes_, halfBytes_);
    else
        std::memset(data, 0, halfBytes_);
    // Flipped before the semaphore is signalled, so the process thread finds its new half on
    // waking. After a missed period the index stays, because the process thread is still writing
    // to that half.
    if (filled)
        currentHalf_.store(1 - half, std::memory_order_relaxed);
    if (const WasapiResult released = renderClient_->releaseBuffer(std::uint32_t(period_), 0); released < 0)
        throwWasapiError("IAudioRenderClient::ReleaseBuffer", released, __LINE__);
    // A missed period sends no wake-up: the process thread is still busy with the previous one,
    // and another signal would queue an extra engine run.
    if (!filled || !processThread_->semaphore.set())
        engine().reportOverload();
    return true;
}

void WindowsAudioIoDevice::reportUnavailable()
{
    // Shares its flag with reportThreadFailure, so the atomic exchange lets one report through
    // even if both threads fail together.
    if (!failureReported_.exchange(true))
        host().backendDied(String("Device made unavailable"));
}

template <typename Loop> void WindowsAudioIoDevice::runGuarded(Loop loop) noexcept
{
    // The same texts for both threads.
    try {
        loop();
    } catch (const Exception& e) {
        reportThreadFailure(IOException(String("Exception thrown in WASAPI callback thread"), &e));
    } catch (...) {
        reportThreadFailure(IOException(String("Unknown exception thrown in WASAPI callback thread.")));
    }
}

void WindowsAudioIoDevice::reportThreadFailure(const Exception& failure)
{
    if (failureReported_.exchange(true))
        return;
    // Joins the outer text and its direct cause with a colon, so the host sees which call failed
    // and not just that a thread ended.
    StringBuilder reason(failure.getMessage());
    if (const SmartPtr<Exception>& cause = failure.getCause())
        reason << ": " << cause->getMessage();
    host().backendDied(reason.toString());
}

void WindowsAudioIoDevice::readInputs(engine::AudioBuffer* buffer, const std::int32_t*, std::int32_t,
                                      std::int32_t, std::int32_t)
{
    if (!buffer)
        return;
    // Stride 0 marks a buffer with one value per channel that holds for all frames, so eight zeros
    // are silence for up to eight channels at any block length. The buffer must have room for
    // eight floats.
    buffer->stride = 0;
    std::memset(buffer->data(), 0, 8 * sizeof(float));
}

void WindowsAudioIoDevice::writeOutputs(const engine::AudioBuffer* buffer, const std::int32_t* channels,
                                        std::int32_t, std::int32_t frames, std::int32_t offset)
{
    // Rejects blocks that would leave the current half, and calls before open() has sized the
    // buffer. With a period of 480, offset 384 and 128 frames reach 512 and are dropped.
    if (doubleBuffer_.empty() || !buffer || frames <= 0 || offset < 0 || offset + frames > period_)
        return;
    namespace ops = engine::AudiobufferOperations;
    // Stable for the whole engine run: the callback thread flips the index only after this half
    // has been marked filled.
    const std::int32_t half = currentHalf_.load(std::memory_order_relaxed);
    // With 3840-byte halves and 8-byte frames, half 1 at offset 128 starts at byte 3840 + 1024 =
    // 4864.
    std::uint8_t* destination =
        doubleBuffer_.data() + std::size_t(half) * halfBytes_ + std::size_t(offset) * format_.blockAlign;
    const auto count = std::uint32_t(frames);
    const std::uint32_t stride = format_.channels;
    // The bulk converters below get the channel map unchecked, so each entry is tested first; one
    // entry out of range sends the whole block to the slower per-sample path.
    for (std::int32_t j = 0; j < buffer->channels; ++j) {
        if (channels[j] < 0 || channels[j] >= std::int32_t(stride)) {
            // A bus names a channel the endpoint lacks: only the channels it has are written.
            writeChannelsInRange(buffer, channels, destination, frames);
            return;
        }
    }
    switch (kind_) {
    case SampleKind::float32:
        ops::copyToInterleaved(buffer, reinterpret_cast<float*>(destination), count, stride, channels);
        break;
    case SampleKind::pcm16:
        ops::copyToInt16Interleaved(buffer, reinterpret_cast<std::int16_t*>(destination), count, stride,
                                    channels);
        break;
    case SampleKind::pcm24:
        ops::copyToInt24Interleaved(buffer, destination, count, stride, channels);
        break;
    case SampleKind::pcm32:
        ops::copyToInt32Interleaved(buffer, reinterpret_cast<std::int32_t*>(destination), count, stride,
                                    channels);
        break;
    case SampleKind::none:
        break;
    }
}

void WindowsAudioIoDevice::writeChannelsInRange(const engine::AudioBuffer* buffer,
                                                const std::int32_t* channels, std::uint8_t* destination,
                                                std::int32_t frames) noexcept
{
    const std::int32_t stride = format_.channels;
    const float* data = buffer->data();
    // Truncates toward zero and clamps to the integer range. For 16 bits 0.5 gives 16384, while
    // 1.0 gives 32768 and is clamped to 32767. NaN is caught first and becomes the lowest value,
    // since clamping would let it through to an undefined integer conversion.
    const auto toInteger = [](float x, double scale, double low, double high) {
        if (x != x)
            return std::int64_t(low);
        return std::int64_t(std::clamp(std::trunc(double(x) * scale), low, high));
    };
    for (std::int32_t j = 0; j < buffer->channels; ++j) {
        const std::int32_t c = channels[j];
        if (c < 0 || c >= stride)
            continue;
        for (std::int32_t f = 0; f < frames; ++f) {
            // With stride 0 each channel has a single value, repeated for all frames; otherwise
            // the samples are interleaved, one stride per frame.
            const float x = buffer->stride == 0 ? data[j] : data[f * buffer->stride + j];
            // For channel 1 of frame 2 in 16-bit stereo this is sample 5, at byte 10. Samples are
            // stored with memcpy or byte by byte, so the address needs no alignment.
            std::uint8_t* sample = destination + std::size_t(f * stride + c) * (format_.bitsPerSample / 8);
            switch (kind_) {
            case SampleKind::float32: {
                // NaN fails every comparison, including with itself, so it is replaced by -1
                // before the clamp, in line with the integer formats.
                const float value = x != x ? -1.0f : std::clamp(x, -1.0f, 1.0f);
                std::memcpy(sample, &value, 4);
                break;
            }
            case SampleKind::pcm16: {
                const auto value = std::int16_t(toInteger(x, 32768.0, -32768.0, 32767.0));
                std::memcpy(sample, &value, 2);
                break;
            }
            case SampleKind::pcm24: {
                const auto value = std::int32_t(toInteger(x, 8388608.0, -8388608.0, 8388607.0));
                // Stores the low three bytes, least significant first: 0.5 becomes 4194304, or
                // 0x400000, and is written as 00 00 40.
                sample[0] = std::uint8_t(value);
                sample[1] = std::uint8_t(value >> 8);
                sample[2] = std::uint8_t(value >> 16);
                break;
            }
            case SampleKind::pcm32: {
                // The scale is held in double because float cannot represent 2147483647 exactly;
                // the upper clamp would otherwise round up and overflow the integer.
                const auto value = std::int32_t(toInteger(x, 2147483648.0, -2147483648.0, 2147483647.0));
                std::memcpy(sample, &value, 4);
                break;
            }
            case SampleKind::none:
                return;
            }
        }
    }
}

} // namespace engine::devices
