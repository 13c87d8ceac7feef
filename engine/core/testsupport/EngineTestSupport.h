/*
 * Lets a test drive the engine without audio hardware or real time and look at the result
 * afterwards. The test delivers a block itself, the root's process records the context of each
 * slice and then calls the body, and the device notes each output write. The root's two counters
 * are atomic and may be read from another thread; the vectors, flags and body have no lock, so set
 * them before processing starts and read them when it has stopped.
 */
#pragma once
// Test doubles of the engine's tests: a recording root node, a device driven by hand, and a clock
// that the test sets.

#include "base/core/Exception.h"
#include "engine/core/graph/EngineNode.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/runtime/devices/IoDevice.h"
#include "signal/dispatch/FloatMode.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace engine::testsupport {

// A root node that keeps what every slice looked like and runs an optional body.
class RecordingRoot : public EngineNode
{
public:
    struct Slice
    {
        std::int32_t frames;
        std::int32_t offset;
        std::int64_t sampleCounter;
        std::int64_t sliceCounter;
        bool meterUpdate;
        std::uint32_t floatMode;
    };

    const Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const Outport*) override {}
    void applyAttribute(std::int32_t, Arguments*) override {}
    // Relaxed order is enough for a bare count that publishes no other data.
    void beginBlock() override { beginBlocks.fetch_add(1, std::memory_order_relaxed); }
    ProcessFunction getProcessFunction() override
    {
        return ProcessFunction::of<&RecordingRoot::process>(this);
    }

    void process(const BlockContext& context)
    {
        // The float mode is read here, inside the slice, so it is the one the slice ran under.
        // Turn keepSlices off where the growing vector would disturb a test, for example by
        // allocating.
        if (keepSlices)
            slices.push_back({context.frames, context.offset, context.sampleCounter, context.sliceCounter,
                              context.meterUpdate, simd::floatMode()});
        if (body)
            body(context);
        // Comes last and with release order: a thread that reads this count with acquire order
        // also sees the records and the body's effects of the slices counted.
        processed.fetch_add(1, std::memory_order_release);
    }

    bool keepSlices = true;
    std::vector<Slice> slices;
    std::function<void(const BlockContext&)> body;
    std::atomic<std::int64_t> beginBlocks{0};
    std::atomic<std::int64_t> processed{0};
};

// A device whose blocks the test delivers itself (engine.process on the test's thread).
class ManualDevice final : public IoDevice
{
public:
    // Keeps the buffer's address, not its samples, and only the first channel number; count tells
    // how many channels there were.
    struct Write
    {
        const AudioBuffer* buffer;
        std::int32_t first;
        std::int32_t count;
        std::int32_t frames;
        std::int32_t offset;
    };

    ManualDevice(double rate, std::int32_t block, std::int32_t outputs = 2)
        : rate_(rate), block_(block), outputs_(outputs)
    {
    }

    void open() override { open_ = true; }
    void start(std::int64_t) override
    {
        // Thrown before started is set, so a refused start leaves that flag false and the open
        // state untouched.
        if (failStart)
            throw base::core::IOException(base::core::String("Device is busy"));
        started = true;
    }
    void stop() override { started = false; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    double sampleRate() const override { return rate_; }
    std::int32_t blockSize() const override { return block_; }
    std::int32_t inputLatency(std::int32_t) const override { return 0; }
    std::int32_t outputLatency() const override { return latency; }
    void readInputs(AudioBuffer*, const std::int32_t*, std::int32_t, std::int32_t, std::int32_t) override {}
    void writeOutputs(const AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                      std::int32_t frames, std::int32_t offset) override
    {
        writes.push_back({buffer, channels[0], count, frames, offset});
    }
    std::int32_t inputChannelCount() const override { return 0; }
    std::int32_t outputChannelCount() const override { return outputs_; }
    bool isAlive() override
    {
        // Counted so that a test can check whether the device was asked at all, besides setting
        // the answer through alive.
        ++aliveQuestions;
        return alive;
    }

    bool failStart = false;
    bool started = false;
    bool alive = true;
    int aliveQuestions = 0;
    std::int32_t latency = 0;
    std::vector<Write> writes;

private:
    double rate_;
    std::int32_t block_;
    std::int32_t outputs_;
    bool open_ = false;
};

// The engine's clocks, set by the test.
struct FakeClock
{
    // The two clocks are separate: storing to one does not move the other. Being static, they keep
    // their values from test to test within one program, so a test should store its own start
    // value or compare differences.
    static inline std::atomic<std::int64_t> millis{1'000'000};
    static inline std::atomic<std::uint64_t> micros{5'000'000};

    static std::int64_t readMillis() noexcept { return millis.load(); }
    static std::uint64_t readMicros() noexcept { return micros.load(); }
    static Engine::Clock clock() { return {&readMillis, &readMicros}; }
};

} // namespace engine::testsupport
