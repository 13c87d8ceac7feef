// The stand-in ASIO driver: see StandInAsioDriver.h. It drives no hardware: its buffers are its
// own memory and its clock a sleeping thread.
#include "testsupport/asiodriver/StandInAsioDriver.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace engine::devices;
using testsupport::StandInAsioState;

// One state per loaded library, shared by every driver instance and handed to the test by
// tenvolAsioStandInState(). Its settings are plain fields without a lock, so they have to be set
// while no driver runs.
StandInAsioState state;

class StandInDriver;
// The driver that created buffers last, which is the one tenvolAsioStandInSwitch() reaches.
// createBuffers() sets it and release() clears it.
std::atomic<StandInDriver*> current{nullptr};

// A host creates buffers, then starts; the timer thread then hands over halves 0 and 1 in turn.
// Calls that a test can make fail ask failure() first, so a configured code comes back before the
// call has any effect. Whatever takes buffers away joins the timer thread first.
class StandInDriver final : public AsioDriver
{
public:
    StandInDriver() { state.created.fetch_add(1); }

    // Ends the object's life: the thread is joined and the buffers dropped before `delete this`,
    // and the host must not use the pointer afterwards.
    void release() override
    {
        stopTimer();
        disposeBuffers();
        // The exchange needs a variable it can overwrite. It clears `current` only while that
        // still names this driver, so a newer driver's entry survives.
        StandInDriver* self = this;
        current.compare_exchange_strong(self, nullptr);
        state.released.fetch_add(1);
        delete this;
    }
    bool init(void*) override { return !state.initFails; }
    void getDriverName(char name[32]) override { std::snprintf(name, 32, "Stand-in ASIO"); }
    std::int32_t getDriverVersion() override { return 1; }
    void getErrorMessage(char text[124]) override
    {
        std::snprintf(text, 124, "%s", state.initFails ? "Stand-in refuses to start" : "No error");
    }
    AsioError start() override
    {
        if (const AsioError code = failure(StandInAsioState::start))
            return code;
        // Starting requires createBuffers() first.
        if (buffers_.empty())
            return asioInvalidMode;
        // With the timer off, start only reports success, and switches come one at a time through
        // tenvolAsioStandInSwitch().
        if (state.timer) {
            // Set before the thread exists, because run() tests it first and would otherwise
            // return at once.
            running_.store(true);
            thread_ = std::thread([this] { run(); });
        }
        return asioOk;
    }
    AsioError stop() override
    {
        // A configured failure leaves the timer running; disposeBuffers() and release() still end
        // it, since they call stopTimer() themselves.
        if (const AsioError code = failure(StandInAsioState::stop))
            return code;
        stopTimer();
        return asioOk;
    }
    AsioError getChannels(std::int32_t* inputs, std::int32_t* outputs) override
    {
        if (const AsioError code = failure(StandInAsioState::getChannels))
            return code;
        *inputs = state.inputs;
        *outputs = state.outputs;
        return asioOk;
    }
    AsioError getLatencies(std::int32_t* input, std::int32_t* output) override
    {
        if (const AsioError code = failure(StandInAsioState::getLatencies))
            return code;
        *input = state.inputLatency;
        *output = state.outputLatency;
        return asioOk;
    }
    AsioError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                            std::int32_t* granularity) override
    {
        if (const AsioError code = failure(StandInAsioState::getBufferSize))
            return code;
        *minimum = state.minimumSize;
        *maximum = state.maximumSize;
        *preferred = state.preferredSize;
        *granularity = state.granularity;
        return asioOk;
    }
    AsioError canSampleRate(double rate) override
    {
        return rate > 0 && rate <= state.highestRate ? asioOk : asioNoClock;
    }
    AsioError getSampleRate(double* rate) override
    {
        if (const AsioError code = failure(StandInAsioState::getSampleRate))
            return code;
        *rate = state.rate;
        return asioOk;
    }
    AsioError setSampleRate(double rate) override
    {
        if (const AsioError code = failure(StandInAsioState::setSampleRate))
            return code;
        if (canSampleRate(rate) != asioOk)
            return asioNoClock;
        // A running timer keeps its pace, as run() works out the period once when it begins.
        state.rate = rate;
        return asioOk;
    }
    AsioError getChannelInfo(AsioChannelInfo* info) override
    {
        if (const AsioError code = failure(StandInAsioState::getChannelInfo))
            return code;
        const std::int32_t count = info->isInput ? state.inputs : state.outputs;
        // The type arrays hold maxChannels entries, so that limit applies even when a test sets a
        // higher channel count.
        if (info->channel < 0 || info->channel >= count || info->channel >= StandInAsioState::maxChannels)
            return asioInvalidParameter;
        info->isActive = 1;
        info->channelGroup = 0;
        info->type = info->isInput ? state.inputTypes[std::size_t(info->channel)]
                                   : state.outputTypes[std::size_t(info->channel)];
        // Names count from 1: input channel 0 is "In 1".
        std::snprintf(info->name, sizeof info->name, "%s %d", info->isInput ? "In" : "Out",
                      info->channel + 1);
        return asioOk;
    }
    AsioError createBuffers(AsioBufferInfo* infos, std::int32_t count, std::int32_t size,
                            const AsioCallbacks* callbacks) override
    {
        if (const AsioError code = failure(StandInAsioState::createBuffers))
            return code;
        if (size < state.minimumSize || size > state.maximumSize)
            return asioInvalidMode;
        // Joins the timer thread and drops the former set before buffers_ is filled again.
        disposeBuffers();
        for (std::int32_t i = 0; i < count; ++i) {
            AsioBufferInfo& info = infos[i];
            const std::int32_t channels = info.isInput ? state.inputs : state.outputs;
            if (info.channelNumber < 0 || info.channelNumber >= channels) {
                // One bad channel discards the entries already made, so a failed call leaves no
                // buffers.
                disposeBuffers();
                return asioInvalidParameter;
            }
            Buffer buffer;
            buffer.isInput = info.isInput != 0;
            buffer.channel = info.channelNumber;
            // Eight bytes a sample cover every type; the host writes only its type's width.
            for (auto& half : buffer.halves)
                half.assign(std::size_t(size) * 8, 0xA5); // not silence: the host clears outputs
            // These point into the vectors' heap storage. Moving the Buffer into buffers_, or
            // buffers_ growing, moves the vectors but not that storage, so the host's pointers
            // hold until disposeBuffers().
            info.buffers[0] = buffer.halves[0].data();
            info.buffers[1] = buffer.halves[1].data();
            buffers_.push_back(std::move(buffer));
        }
        size_ = size;
        state.bufferSize = size;
        state.callbacks = callbacks;
        // One empty entry per output lets bufferSwitch() index by channel; an output without a
        // buffer stays empty.
        state.lastOutputs.assign(std::size_t(state.outputs), {});
        callbacks_ = callbacks;
        // Published last, when buffers, size and callbacks are all in place.
        current.store(this);
        return asioOk;
    }
    AsioError disposeBuffers() override
    {
        stopTimer();
        buffers_.clear();
        callbacks_ = nullptr;
        return asioOk;
    }
    AsioError controlPanel() override
    {
        if (const AsioError code = failure(StandInAsioState::controlPanel))
            return code;
        state.controlPanels.fetch_add(1);
        return asioOk;
    }
    AsioError outputReady() override
    {
        if (const AsioError code = failure(StandInAsioState::outputReady))
            return code;
        state.outputReadies.fetch_add(1);
        return asioOk;
    }

    // One switch of half `index`: inputs filled, the host called, the outputs read back.
    void bufferSwitch(std::int32_t index)
    {
        // disposeBuffers() leaves `current` set, so a switch can arrive when there is nothing to
        // hand over.
        if (!callbacks_ || buffers_.empty())
            return;
        for (Buffer& buffer : buffers_) {
            if (!buffer.isInput)
                continue;
            const std::int32_t type = state.inputTypes[std::size_t(buffer.channel)];
            std::uint8_t* half = buffer.halves[std::size_t(index)].data();
            for (std::int32_t f = 0; f < size_; ++f) {
                const float value = testsupport::standInAsioInput(buffer.channel, f);
                // Channel 0, frame 0 is 1000/65536; scaled by 2^31 for type 18 it becomes
                // 32768000. For types other than 18 and 19 the half is left as it was.
                if (type == 18) {
                    const auto v = std::int32_t(value * 2147483648.0f);
                    std::memcpy(half + 4 * f, &v, 4);
                } else if (type == 19) {
                    std::memcpy(half + 4 * f, &value, 4);
                }
            }
        }
        // The outputs are copied as soon as this returns, so the host must have written them
        // within the call.
        callbacks_->bufferSwitch(index, 1);
        for (Buffer& buffer : buffers_) {
            if (!buffer.isInput)
                state.lastOutputs[std::size_t(buffer.channel)] = buffer.halves[std::size_t(index)];
        }
        // Counted last, so a raised count means that lastOutputs already holds this switch's half.
        state.switches.fetch_add(1);
    }

private:
    struct Buffer
    {
        bool isInput = false;
        std::int32_t channel = 0;
        std::vector<std::uint8_t> halves[2];
    };

    static AsioError failure(StandInAsioState::Call call) { return state.failCodes[std::size_t(call)]; }

    void run()
    {
        // With 256 frames at 44100 Hz this is about 5.8 ms.
        const auto period = std::chrono::duration<double>(double(size_) / state.rate);
        auto next = std::chrono::steady_clock::now();
        std::int32_t index = 0;
        while (running_.load()) {
            bufferSwitch(index);
            index = 1 - index;
            // Counted from the previous deadline rather than from now, so time spent in the
            // callback does not add up. After a long callback the sleep returns at once until the
            // switches have caught up.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    // The thread sees the flag after its current switch and sleep, so the join can take about one
    // period. Calling it again does nothing. It must not be reached from the host's callback on
    // the timer thread, which cannot join itself.
    void stopTimer()
    {
        running_.store(false);
        if (thread_.joinable())
            thread_.join();
    }

    std::vector<Buffer> buffers_;
    std::int32_t size_ = 0;
    const AsioCallbacks* callbacks_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace

extern "C" {

// The class identifier is ignored and each call makes a new driver, which the caller ends with
// release().
__attribute__((visibility("default"))) AsioDriver* tenvolAsioCreateDriver(const std::uint8_t*)
{
    return new StandInDriver();
}

__attribute__((visibility("default"))) StandInAsioState* tenvolAsioStandInState()
{
    return &state;
}

__attribute__((visibility("default"))) void tenvolAsioStandInSwitch(std::int32_t index)
{
    // Runs on the caller's thread, so it belongs to runs with `timer` off; otherwise two threads
    // would work on the same halves.
    if (StandInDriver* driver = current.load())
        driver->bufferSwitch(index);
}

} // extern "C"
