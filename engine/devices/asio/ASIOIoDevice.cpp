/*
 * Runs the engine from the buffer switches of the loaded ASIO driver. open() negotiates rate and
 * block size, creates the buffers and reports the result to the host; after start() the driver
 * calls bufferSwitch, which notes the current half and has the engine process one block, with
 * readInputs and writeOutputs converting samples in that half. The callbacks find their device
 * through current_, and do nothing to it once that is null. A reset request passes from the
 * message callback to the host, and restart() then closes the device and attaches it again on the
 * model thread.
 */
#include "engine/devices/asio/ASIOIoDevice.h"

#include "engine/devices/asio/AsioDriverRegistry.h"
#include "engine/devices/asio/AsioSampleConverter.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/runtime/Engine.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <cstring>

namespace engine::devices {

// The release store in the constructor pairs with the acquire load in current(), so a driver
// thread that sees the pointer also sees the fields written before it.
std::atomic<ASIOIoDevice*> ASIOIoDevice::current_{nullptr};

// driver_ is bound here for the life of the device, so the driver must stay loaded that long. With
// none loaded, registry.driver() yields the absent driver, whose getChannels fails, and
// construction throws. The parameter `settings` has already been moved from when the later members
// are set, hence this->settings().
ASIOIoDevice::ASIOIoDevice(engine::Engine& engine, DeviceSettings settings, std::unique_ptr<DeviceHost> host,
                           AsioDriverRegistry& registry)
    : AudioHostApiIoDevice(engine, std::move(settings), std::move(host)), registry_(registry),
      driver_(registry.driver()), identifier_(this->settings().identifier),
      rate_(this->settings().sampleRate), blockSize_(this->settings().blockSize)
{
    // Comes before the two registrations below: if it throws, the destructor does not run, and
    // nothing would undo them.
    check(driver_.getChannels(&inputs_, &outputs_), "ASIOGetChannels");
    current_.store(this, std::memory_order_release);
    registry_.setDeviceDriver(identifier_);
}

ASIOIoDevice::~ASIOIoDevice()
{
    // The driver stops its thread when it is released; only then is the device let go. A device
    // that a newer one replaced as the current device leaves the driver to it.
    if (current() == this) {
        if (registry_.hasDriver())
            registry_.removeCurrentDriver();
        registry_.clearDeviceDriver();
    }
    // Clears current_ only if it still holds this device, so a newer device stays registered. The
    // exchange overwrites its first argument on failure, hence the local copy.
    ASIOIoDevice* self = this;
    current_.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

// Turns a failed driver call into an IOException that names the call, for example "ASIOStart
// returned error code: Not present" for -1000. Both success codes pass.
void ASIOIoDevice::check(AsioError code, const char* call) const
{
    if (asioSucceeded(code))
        return;
    base::core::StringBuilder message;
    message << call << " returned error code: " << asioErrorText(code);
    throw base::core::IOException(message.toString());
}

void ASIOIoDevice::open()
{
    // A probe: only if the driver accepts this call does bufferSwitch repeat it after each block.
    postOutput_ = asioSucceeded(driver_.outputReady());
    callbacks_.bufferSwitch = &ASIOIoDevice::bufferSwitch;
    callbacks_.sampleRateDidChange = &ASIOIoDevice::sampleRateDidChange;
    callbacks_.message = &ASIOIoDevice::message;
    callbacks_.bufferSwitchTimeInfo = &ASIOIoDevice::bufferSwitchTimeInfo;
    if (rate_ > 0)
        check(driver_.setSampleRate(rate_), "ASIOSetSampleRate");
    if (blockSize_ == 0) {
        std::int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        check(driver_.getBufferSize(&minimum, &maximum, &preferred, &granularity), "ASIOGetBufferSize");
        blockSize_ = preferred;
    }
    // Inputs go first, so output channel c sits at inputs_ + c: with 2 inputs, output 1 is entry
    // 3. writeOutputs and the clearing loop below rely on this order.
    buffers_.clear();
    for (std::int32_t i = 0; i < inputs_; ++i)
        buffers_.push_back({1, i, {nullptr, nullptr}});
    for (std::int32_t j = 0; j < outputs_; ++j)
        buffers_.push_back({0, j, {nullptr, nullptr}});
    check(driver_.createBuffers(buffers_.data(), std::int32_t(buffers_.size()), blockSize_, &callbacks_),
          "ASIOCreateBuffers");
    channelInfos_.assign(buffers_.size(), AsioChannelInfo{});
    for (std::size_t k = 0; k < buffers_.size(); ++k) {
        channelInfos_[k].channel = buffers_[k].channelNumber;
        channelInfos_[k].isInput = buffers_[k].isInput;
        check(driver_.getChannelInfo(&channelInfos_[k]), "ASIOGetChannelInfo");
    }
    // Clears both halves of every output, so what they held before the engine's first block is not
    // played. The size in bytes depends on the sample type, so this has to follow the
    // getChannelInfo loop.
    for (std::size_t k = std::size_t(inputs_); k < buffers_.size(); ++k) {
        const std::size_t bytes =
            std::size_t(AsioSampleConverter::bytesPerSample(channelInfos_[k].type)) * std::size_t(blockSize_);
        for (void* half : buffers_[k].buffers) {
            if (half)
                std::memset(half, 0, bytes);
        }
    }
    check(driver_.getLatencies(&inputLatency_, &outputLatency_), "ASIOGetLatencies");
    // Set only after every check above has passed; until then bufferSwitch returns without running
    // the engine.
    open_ = true;
    // The driver's own figure replaces the requested rate, and supplies one where the settings
    // left it at 0. If the query fails, rate_ keeps its value.
    double actual = 0;
    if (asioSucceeded(driver_.getSampleRate(&actual)))
        rate_ = actual;
    ActiveDeviceSettings active;
    active.sampleRate = std::int32_t(rate_);
    active.internalBufferSize = blockSize_;
    active.externalBufferSize = blockSize_;
    active.inputLatency = inputLatency_;
    active.outputLatency = outputLatency_;
    host().deviceOpened(active);
}

void ASIOIoDevice::start(std::int64_t)
{
    check(driver_.start(), "ASIOStart");
    started_ = true;
}

void ASIOIoDevice::stop()
{
    if (!started_)
        return; // the engine asks also when it never started the device
    // Cleared before the call, so if the driver reports an error and check throws, a later stop()
    // returns early instead of asking again.
    started_ = false;
    check(driver_.stop(), "ASIOStop");
}

void ASIOIoDevice::close()
{
    // The entries of buffers_ point at halves the driver provided, so the driver disposes of them
    // before the list goes. rate_ and blockSize_ are kept: a plain reopen asks for the same
    // values, while restart() zeroes them.
    driver_.disposeBuffers();
    buffers_.clear();
    buffers_.shrink_to_fit();
    channelInfos_.clear();
    channelInfos_.shrink_to_fit();
    open_ = false;
}

void ASIOIoDevice::readInputs(engine::AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                              std::int32_t frames, std::int32_t offset)
{
    if (!buffer)
        return;
    // Without inputs the block is constant silence: with stride 0 every frame index lands on the
    // same floats, so only those few are cleared.
    if (inputs_ <= 0 || buffers_.empty()) {
        buffer->stride = 0;
        std::fill_n(buffer->data(), engine::AudioBuffer::constantFloats, 0.0f);
        return;
    }
    // The requested span must lie inside one half and fit the buffer. With a block of 256, offset
    // 192 allows 64 frames but not 65; a refused call leaves the buffer untouched.
    if (frames <= 0 || offset < 0 || offset + frames > blockSize_ || frames > buffer->frames)
        return;
    // Samples are interleaved: frame f of channel i is at f * stride + i, so in a stereo buffer
    // frame 3 of channel 1 is float 7.
    buffer->stride = buffer->channels;
    const std::int32_t half = half_.load(std::memory_order_relaxed);
    const std::int32_t n = std::min(count, buffer->channels);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t c = channels[i];
        float* destination = buffer->data() + i;
        if (c < 0 || c >= inputs_) {
            // A channel the driver does not have reads as silence, never as the buffer's last block.
            for (std::int32_t f = 0; f < frames; ++f)
                destination[std::size_t(f) * std::size_t(buffer->stride)] = 0.0f;
            continue;
        }
        AsioSampleConverter::toFloat(channelInfos_[std::size_t(c)].type,
                                     buffers_[std::size_t(c)].buffers[half], offset, destination,
                                     buffer->stride, frames);
    }
}

void ASIOIoDevice::writeOutputs(const engine::AudioBuffer* buffer, const std::int32_t* channels,
                                std::int32_t count, std::int32_t frames, std::int32_t offset)
{
    if (!buffer || buffers_.empty() || frames <= 0 || offset < 0 || offset + frames > blockSize_)
        return;
    const std::int32_t half = half_.load(std::memory_order_relaxed);
    const std::int32_t n = std::min(count, buffer->channels);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t c = channels[i];
        // A port mapped to no channel (-1), or to one the driver lacks, is skipped; the other
        // ports are still written.
        if (c < 0 || c >= outputs_)
            continue;
        const std::size_t k = std::size_t(inputs_ + c);
        AsioSampleConverter::fromFloat(channelInfos_[k].type, *buffer, i, buffers_[k].buffers[half], offset,
                                       frames);
    }
}

void ASIOIoDevice::restart()
{
    // Cleared first, so a request that arrives while the restart is running is passed on again
    // rather than swallowed.
    resetQueued_.store(false, std::memory_order_relaxed);
    if (!open_ || engine().device() != this)
        return;
    // Read before stopDevice, since stop() clears started_.
    const bool wasRunning = started_;
    try {
        engine().stopDevice();
        close();
        // The driver's own settings: its current rate, its preferred buffer size.
        rate_ = 0;
        // With both at 0, open() leaves the driver's rate alone and takes the preferred size.
        blockSize_ = 0;
        engine().attachAudioDevice();
        if (wasRunning)
            engine().startDevice();
    } catch (const base::core::Exception& e) {
        printExceptionThrown(e.getMessage());
    }
}

void ASIOIoDevice::requestReset() noexcept
{
    // exchange returns the earlier value, so of several concurrent requests only the first reaches
    // the host.
    if (resetQueued_.exchange(true, std::memory_order_relaxed))
        return; // one restart serves every request made before it runs
    try {
        host().requestReset();
    } catch (...) {
        // The host did not take the request, so the flag is dropped and the next one can try
        // again. Nothing may escape into the driver's callback.
        resetQueued_.store(false, std::memory_order_relaxed);
    }
}

void ASIOIoDevice::bufferSwitch(std::int32_t index, std::int32_t) noexcept
{
    ASIOIoDevice* device = current();
    if (!device || !device->open_)
        return;
    // Must precede process(), since readInputs and writeOutputs pick their half from it. The mask
    // keeps the value at 0 or 1, the valid indices of a buffer pair.
    device->half_.store(index & 1, std::memory_order_relaxed);
    device->engine().process(device->blockSize_);
    // Follows process(), because it tells the driver that the outputs of this half are filled.
    if (device->postOutput_)
        device->driver_.outputReady();
}

void* ASIOIoDevice::bufferSwitchTimeInfo(void*, std::int32_t index, std::int32_t directProcess) noexcept
{
    bufferSwitch(index, directProcess);
    return nullptr;
}

std::int32_t ASIOIoDevice::message(std::int32_t selector, std::int32_t, void*, double*) noexcept
{
    switch (selector) {
    case asioSelectorSupported:
        return 1;
    case asioEngineVersion:
        return 2;
    case asioResetRequest:
        base::core::standardOutput->writeLine(base::core::String("ASIO reset request"));
        if (ASIOIoDevice* device = current())
            device->requestReset();
        return 1;
    case asioBufferSizeChange:
    case asioSupportsTimeInfo:
        return 1;
    case asioOverload:
        // Counts the overload and passes it to the engine; with no current device it is ignored.
        if (ASIOIoDevice* device = current()) {
            device->overloads_.fetch_add(1, std::memory_order_relaxed);
            device->engine().reportOverload();
        }
        return 0;
    default:
        return 0;
    }
}

} // namespace engine::devices
