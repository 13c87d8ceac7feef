/*
 * Lets audio output code run against simulated WASAPI endpoints. A test describes endpoints to the
 * provider, which also serves as the enumerator, and the code under test finds one, activates a
 * client, initializes it, sets an event and starts it. From then on getBuffer and releaseBuffer
 * queue bytes while a clock thread moves them, one period at a time, to the played list and sets
 * the event. Initialization has to come before start, because the clock's period is worked out
 * from the frame count and format stored there. The client's mutex guards the queue shared by
 * writer and clock, and the test can inject faults through atomics on the endpoint while a stream
 * runs.
 */
#pragma once
// A stand-in endpoint provider: scripted endpoints whose render clock runs on a timer and keeps
// every byte it plays. Install it with base::core::installWasapiProvider.

#include "base/core/WasapiEndpoints.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace base::testsupport {

using namespace base::core;

// What one endpoint offers. Formats are accepted by tag and bits (and sub-format for the
// extensible tag); the mix format is always accepted in shared mode.
struct WasapiStandInEndpointSpec
{
    String id;
    String name;
    String parentName;
    String parentIdentifier;
    String parentVendor;
    std::uint32_t state = wasapiStateActive;
    WasapiDataFlow flow = WasapiDataFlow::render;
    int version = 1;
    // Has to stay declared above accepted, whose default copies it. Changing mix on a finished
    // spec leaves the old format in accepted, so exclusive mode would still take the old one. The
    // sizes agree with each other: 2 channels of 4 bytes make a blockAlign of 8, and 48000 frames
    // of 8 bytes make 384000 bytes a second.
    WasapiFormat mix = [] {
        WasapiFormat format;
        format.formatTag = wasapiFormatExtensible;
        format.channels = 2;
        format.samplesPerSec = 48000;
        format.blockAlign = 8;
        format.avgBytesPerSec = 48000 * 8;
        format.bitsPerSample = 32;
        format.cbSize = 22;
        format.validBitsPerSample = 32;
        format.channelMask = 3;
        format.subFormat = wasapiSubtypeIeeeFloat;
        return format;
    }();
    // Which candidates answer yes: extensible float 32 by default.
    std::vector<WasapiFormat> accepted = {mix};
    // 10 ms, with a minimum of 3 ms. The client merely reports these two; its clock runs from the
    // buffer size chosen at initialization.
    std::int64_t defaultPeriod = 100000; // 100 ns units
    std::int64_t minimumPeriod = 30000;
    WasapiEnginePeriod enginePeriod{480, 48, 128, 4800};
    // Shared streams tick at half of this, so 960 frames at 48000 Hz give a tick of 480 frames, or
    // 10 ms, which matches defaultPeriod. Change the two together if a test relies on that.
    std::uint32_t sharedBufferFrames = 960;
    std::int64_t streamLatency = 100000;
    // Exclusive streams whose buffer is not this many frames are refused as not aligned, with
    // this size as the buffer's (0: any size is taken).
    std::uint32_t alignedFrames = 0;
    // The endpoint's name is stored as a value of another type than text.
    bool nameIsNotText = false;
    // Whether the clock keeps what it plays (benchmarks switch it off to time the device alone).
    bool keepPlayed = true;
};

// Channels and sample rate count too, and the sub-format bytes are compared whatever the tag, so a
// non-extensible candidate must carry the same subFormat as the accepted entry. Block size, byte
// rate, cbSize and channel mask are left out, so a difference in those alone still matches.
inline bool sameWasapiFormat(const WasapiFormat& a, const WasapiFormat& b)
{
    return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec &&
           a.bitsPerSample == b.bitsPerSample && a.validBitsPerSample == b.validBitsPerSample &&
           std::memcmp(&a.subFormat, &b.subFormat, sizeof(Guid)) == 0;
}

// The render stream of one endpoint: the clock consumes one period each tick, keeps what it
// played and signals the event.
class WasapiStandInClient final : public WasapiAudioClient,
                                  public WasapiRenderClient,
                                  public WasapiSessionControl,
                                  public std::enable_shared_from_this<WasapiStandInClient>
{
public:
    // The spec is copied, so later edits to the endpoint's spec do not reach this stream. The two
    // fault flags are references into the endpoint, which lets a test raise a fault in mid-stream
    // but also means that the endpoint must outlive the client.
    WasapiStandInClient(const WasapiStandInEndpointSpec& spec, const std::atomic<bool>& unplugged,
                        const std::atomic<std::int32_t>& bufferFailure)
        : spec_(spec), unplugged_(unplugged), bufferFailure_(bufferFailure)
    {
    }
    ~WasapiStandInClient() override { stop(); }

    int version() const override { return spec_.version; }
    WasapiResult getMixFormat(WasapiFormat& format) override
    {
        format = spec_.mix;
        return wasapiOk;
    }
    WasapiResult isFormatSupported(WasapiShareMode mode, const WasapiFormat& format,
                                   std::optional<WasapiFormat>* closest) override
    {
        // The accepted list is tried first and applies to both modes; the mix format is an extra
        // for shared mode alone.
        for (const WasapiFormat& accepted : spec_.accepted)
            if (sameWasapiFormat(accepted, format))
                return wasapiOk;
        if (mode == WasapiShareMode::shared && sameWasapiFormat(spec_.mix, format))
            return wasapiOk;
        // A closest match is offered in shared mode when the caller passed somewhere to put it.
        // With the default spec, 44100 Hz in shared mode gives wasapiFalse and the 48000 Hz mix;
        // with a null closest, or in exclusive mode, the same request is unsupported.
        if (mode == WasapiShareMode::shared && closest) {
            *closest = spec_.mix;
            return wasapiFalse;
        }
        return wasapiUnsupportedFormat;
    }
    WasapiResult getDevicePeriod(std::int64_t& defaultPeriod, std::int64_t& minimumPeriod) override
    {
        defaultPeriod = spec_.defaultPeriod;
        minimumPeriod = spec_.minimumPeriod;
        return wasapiOk;
    }
    // Stores the format without checking it against the accepted ones, and ignores the two unnamed
    // arguments. The mode and duration are recorded even when the call is then refused, so a test
    // sees the last attempt.
    WasapiResult initialize(WasapiShareMode mode, std::uint32_t, std::int64_t duration, std::int64_t,
                            const WasapiFormat& format) override
    {
        format_ = format;
        initializedMode = mode;
        initializedDuration = duration;
        if (mode == WasapiShareMode::exclusive) {
            // Duration is in 100 ns units, and the 0.5 rounds to the nearest frame: 100000 at
            // 48000 Hz gives 480 frames, 30000 gives 144.
            bufferFrames_ = std::uint32_t(double(duration) * format.samplesPerSec * 1e-7 + 0.5);
            if (spec_.alignedFrames != 0 && bufferFrames_ != spec_.alignedFrames) {
                // The wanted size is kept despite the refusal, so that getBufferSize can tell the
                // caller what to ask for. With alignedFrames 512, a request of 480 frames is
                // refused; a retry with duration 106667 rounds to 512 and passes.
                bufferFrames_ = spec_.alignedFrames;
                return wasapiBufferSizeNotAligned;
            }
            // An exclusive stream plays its whole buffer each tick, a shared one half of it.
            tickFrames_ = bufferFrames_;
        } else {
            bufferFrames_ = spec_.sharedBufferFrames;
            tickFrames_ = bufferFrames_ / 2;
        }
        return wasapiOk;
    }
    // Needs a version 3 client. The buffer holds two periods, so 128 frames give a buffer of 256
    // and a tick of about 2.67 ms. initializedMode and initializedDuration stay untouched: a
    // duration still at -1 shows that initialize was not called.
    WasapiResult initializeSharedAudioStream(std::uint32_t, std::uint32_t periodFrames,
                                             const WasapiFormat& format) override
    {
        if (spec_.version < 3)
            return std::int32_t(0x80004002);
        format_ = format;
        tickFrames_ = periodFrames;
        bufferFrames_ = 2 * periodFrames;
        return wasapiOk;
    }
    WasapiResult getBufferSize(std::uint32_t& frames) override
    {
        frames = bufferFrames_;
        return wasapiOk;
    }
    WasapiResult getStreamLatency(std::int64_t& latency) override
    {
        latency = spec_.streamLatency;
        return wasapiOk;
    }
    WasapiResult getCurrentPadding(std::uint32_t& frames) override
    {
        // The fault flag is read on every call, so a stream that is already running starts failing
        // as soon as the test sets it.
        if (unplugged_)
            return wasapiDeviceInvalidated;
        std::lock_guard<std::mutex> lock(mutex_);
        frames = padding_;
        return wasapiOk;
    }
    WasapiResult setEventHandle(WasapiEvent* event) override
    {
        // The event is borrowed, not owned. Set it before start, since the store takes no lock,
        // and keep it alive until stop has returned, because the clock thread uses it until then.
        event_ = event;
        return wasapiOk;
    }
    WasapiResult start() override
    {
        // A thread that is still joinable means that no stop came since the last start. Assigning
        // a new thread over it would terminate the program, so the call is refused.
        if (clock_.joinable())
            return std::int32_t(0x88890005);
        // Set before the thread exists; otherwise the clock could find it false and end at once.
        running_ = true;
        clock_ = std::thread([this] { tick(); });
        return wasapiOk;
    }
    WasapiResult stop() override
    {
        {
            // Changing the flag under the lock keeps the clock from missing the wake-up between
            // testing its predicate and going to sleep. The lock is released before the join
            // because the clock needs it to finish.
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
        }
        wake_.notify_all();
        // A stop without a running clock does nothing here, so the destructor may follow an
        // explicit stop. Frames still queued are kept, and a later start goes on with them.
        if (clock_.joinable())
            clock_.join();
        return wasapiOk;
    }
    WasapiResult getRenderClient(std::shared_ptr<WasapiRenderClient>& client) override
    {
        // The returned pointer shares ownership with the client itself, so holding just the render
        // client keeps the stream and its clock alive. This works because activate creates the
        // client with make_shared; shared_from_this throws on an object without such an owner.
        client =
            std::shared_ptr<WasapiRenderClient>(shared_from_this(), static_cast<WasapiRenderClient*>(this));
        return wasapiOk;
    }
    WasapiResult getSessionControl(std::shared_ptr<WasapiSessionControl>& control) override
    {
        control = std::shared_ptr<WasapiSessionControl>(shared_from_this(),
                                                        static_cast<WasapiSessionControl*>(this));
        return wasapiOk;
    }
    WasapiResult setClientProperties() override { return spec_.version >= 2 ? wasapiOk : wasapiFail; }
    WasapiResult getSharedModeEnginePeriod(const WasapiFormat&, WasapiEnginePeriod& period) override
    {
        period = spec_.enginePeriod;
        return spec_.version >= 3 ? wasapiOk : wasapiFail;
    }

    WasapiResult getBuffer(std::uint32_t frames, std::uint8_t*& data) override
    {
        // Being unplugged takes precedence over an injected buffer failure, and neither leaves
        // anything changed.
        if (unplugged_)
            return wasapiDeviceInvalidated;
        if (bufferFailure_ != 0)
            return bufferFailure_;
        std::lock_guard<std::mutex> lock(mutex_);
        // Only free space can be asked for: with a buffer of 960 frames and 480 still queued, 480
        // more succeed and 481 are refused.
        if (padding_ + frames > bufferFrames_)
            return wasapiBufferTooLarge;
        // The filler makes bytes that the caller forgets to write show up in the played data
        // instead of passing as silence. The pointer handed out is good until the next getBuffer,
        // which may reallocate.
        scratch_.assign(std::size_t(frames) * format_.blockAlign, 0xAB);
        data = scratch_.data();
        return wasapiOk;
    }
    WasapiResult releaseBuffer(std::uint32_t frames, std::uint32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Takes the first frames of the last getBuffer, so frames must not exceed what was asked
        // for there. While keepPlayed is on, queued_ holds exactly padding_ times blockAlign
        // bytes, which the clock relies on when it removes them.
        if (spec_.keepPlayed)
            queued_.insert(queued_.end(), scratch_.begin(),
                           scratch_.begin() + std::ptrdiff_t(frames) * format_.blockAlign);
        padding_ += frames;
        return wasapiOk;
    }
    WasapiResult setDisplayName(const String& name) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        displayName = name;
        return wasapiOk;
    }

    // The bytes played so far, in order.
    std::vector<std::uint8_t> played()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return played_;
    }
    std::uint32_t tickFrames() const { return tickFrames_; }
    const WasapiFormat& format() const { return format_; }

    // Clock ticks so far; each signals the event once.
    std::atomic<int> ticks{0};
    // When the last tick signalled the event (steady clock, nanoseconds).
    std::atomic<std::int64_t> lastTickNanos{0};
    WasapiShareMode initializedMode = WasapiShareMode::shared;
    std::int64_t initializedDuration = -1;
    String displayName;

private:
    void tick()
    {
        // 480 frames at 48000 Hz make 10 ms. A zero rate or a zero tick has no usable period,
        // hence the need to initialize first.
        const auto step = std::chrono::nanoseconds(std::int64_t(1e9 * tickFrames_ / format_.samplesPerSec));
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        while (running_) {
            // Deadlines advance from the previous deadline and not from the current time, so a
            // late wake-up does not add up to drift; after a delay the following ticks catch up.
            next += step;
            wake_.wait_until(lock, next, [this] { return !running_; });
            if (!running_)
                break;
            // When less than a period is queued, just that much is played. With 300 frames waiting
            // and a tick of 480, 300 are moved and no silence is added, so the played bytes show
            // no gap for an underrun.
            const std::uint32_t frames = std::min(padding_, tickFrames_);
            if (spec_.keepPlayed) {
                const std::size_t bytes = std::size_t(frames) * format_.blockAlign;
                played_.insert(played_.end(), queued_.begin(), queued_.begin() + std::ptrdiff_t(bytes));
                queued_.erase(queued_.begin(), queued_.begin() + std::ptrdiff_t(bytes));
            }
            padding_ -= frames;
            // Count and time are stored before the event is set, so a thread woken by it already
            // sees this tick's values.
            ticks.fetch_add(1);
            lastTickNanos.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
            // Signalled outside the lock, as a device's clock would: the woken thread's first
            // buffer call does not wait for this one.
            if (event_) {
                // A stop may come in while the lock is free; the loop tests running_ again once it
                // is retaken.
                lock.unlock();
                event_->set();
                lock.lock();
            }
        }
    }

    WasapiStandInEndpointSpec spec_;
    const std::atomic<bool>& unplugged_;
    const std::atomic<std::int32_t>& bufferFailure_;
    WasapiFormat format_{};
    std::uint32_t bufferFrames_ = 0;
    std::uint32_t tickFrames_ = 0;
    WasapiEvent* event_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    std::thread clock_;
    std::uint32_t padding_ = 0;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> queued_;
    std::vector<std::uint8_t> played_;
};

class WasapiStandInStore final : public WasapiPropertyStore
{
public:
    explicit WasapiStandInStore(const WasapiStandInEndpointSpec& spec) : spec_(spec) {}
    WasapiResult getValue(const WasapiPropertyKey& key, WasapiPropertyValue& value) override
    {
        // Keys are told apart by id alone; the rest of the key is not looked at. An id outside
        // these four fails and leaves value unchanged.
        const String* text = key.id == 14    ? &spec_.name
                             : key.id == 2   ? &spec_.parentName
                             : key.id == 256 ? &spec_.parentIdentifier
                             : key.id == 9   ? &spec_.parentVendor
                                             : nullptr;
        if (!text)
            return wasapiFail;
        // An empty string still succeeds, with kind empty. nameIsNotText then overrides the kind
        // for the name, while the text is filled in regardless, so a reader has to check kind
        // first.
        value.kind = text->isEmpty() ? WasapiPropertyValue::Kind::empty : WasapiPropertyValue::Kind::text;
        if (key.id == 14 && spec_.nameIsNotText)
            value.kind = WasapiPropertyValue::Kind::other;
        value.text = *text;
        return wasapiOk;
    }

private:
    WasapiStandInEndpointSpec spec_;
};

// One scripted device. Its spec is public and read afresh by each query, so a test can change the
// state or name between calls; property stores and clients keep the copy they were made with.
class WasapiStandInEndpoint final : public WasapiEndpoint
{
public:
    explicit WasapiStandInEndpoint(WasapiStandInEndpointSpec spec) : spec(std::move(spec)) {}
    WasapiResult getId(String& id) override
    {
        id = spec.id;
        return wasapiOk;
    }
    WasapiResult getState(std::uint32_t& state) override
    {
        state = spec.state;
        return wasapiOk;
    }
    WasapiResult getDataFlow(WasapiDataFlow& flow) override
    {
        flow = spec.flow;
        return wasapiOk;
    }
    WasapiResult openPropertyStore(std::shared_ptr<WasapiPropertyStore>& store) override
    {
        store = std::make_shared<WasapiStandInStore>(spec);
        return wasapiOk;
    }
    WasapiResult activate(std::shared_ptr<WasapiAudioClient>& client) override
    {
        if (unplugged)
            return wasapiDeviceInvalidated;
        // Each activation makes a separate client with its own buffer and clock, and lastClient
        // then refers to the newest. Clients made earlier keep running for as long as someone
        // holds them.
        auto made = std::make_shared<WasapiStandInClient>(spec, unplugged, bufferFailure);
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = made;
        client = made;
        return wasapiOk;
    }
    // The client activated last (none when it is gone).
    std::shared_ptr<WasapiStandInClient> lastClient()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_.lock();
    }

    WasapiStandInEndpointSpec spec;
    // Faults: the endpoint gone (device invalidated), or the result every GetBuffer answers.
    std::atomic<bool> unplugged{false};
    // Zero means no fault. Any other value is returned by getBuffer as it stands until the test
    // resets it.
    std::atomic<std::int32_t> bufferFailure{0};

private:
    std::mutex mutex_;
    // Weak, so that the test's view does not keep a stream running after the code under test has
    // let go of it.
    std::weak_ptr<WasapiStandInClient> last_;
};

// The provider and its one enumerator: endpoints in the order added, defaults by id, and the
// registered notification clients, which the test calls through notify.
class WasapiStandIn final : public WasapiProvider,
                            public WasapiEnumerator,
                            public std::enable_shared_from_this<WasapiStandIn>
{
public:
    // The list and the caller share the endpoint, so the test can alter it or unplug it later. The
    // list has no lock of its own; add endpoints before other threads start to enumerate.
    std::shared_ptr<WasapiStandInEndpoint> add(WasapiStandInEndpointSpec spec)
    {
        auto endpoint = std::make_shared<WasapiStandInEndpoint>(std::move(spec));
        endpoints_.push_back(endpoint);
        return endpoint;
    }

    WasapiResult createEnumerator(std::shared_ptr<WasapiEnumerator>& enumerator) override
    {
        enumerator =
            std::shared_ptr<WasapiEnumerator>(shared_from_this(), static_cast<WasapiEnumerator*>(this));
        return wasapiOk;
    }
    WasapiResult enumAudioEndpoints(WasapiDataFlow flow, std::uint32_t mask,
                                    std::vector<std::shared_ptr<WasapiEndpoint>>& endpoints) override
    {
        endpoints.clear();
        // Unplugging alone does not hide an endpoint: it is listed for as long as its spec.state
        // shares a bit with the mask.
        for (const auto& endpoint : endpoints_)
            if (endpoint->spec.flow == flow && (endpoint->spec.state & mask) != 0)
                endpoints.push_back(endpoint);
        return wasapiOk;
    }
    WasapiResult getDefaultAudioEndpoint(WasapiDataFlow flow, WasapiRole,
                                         std::shared_ptr<WasapiEndpoint>& endpoint) override
    {
        // The role is ignored, so all roles share one default per direction. An empty id means
        // that there is no default, and an id that no endpoint has ends as not found too.
        const String& id = flow == WasapiDataFlow::render ? defaultRender : defaultCapture;
        if (id.isEmpty())
            return wasapiNotFound;
        return getDevice(id, endpoint);
    }
    WasapiResult getDevice(const String& id, std::shared_ptr<WasapiEndpoint>& endpoint) override
    {
        for (const auto& candidate : endpoints_)
            if (candidate->spec.id == id) {
                endpoint = candidate;
                return wasapiOk;
            }
        return wasapiNotFound;
    }
    WasapiResult registerNotificationClient(WasapiNotificationClient* client) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Clients are borrowed and duplicates are kept: one registered twice is called twice for
        // each notification, and a single unregister removes both entries.
        clients_.push_back(client);
        return wasapiOk;
    }
    WasapiResult unregisterNotificationClient(WasapiNotificationClient* client) override
    {
        // Waits for a notification in progress, so once this returns the client is no longer
        // called and may be destroyed.
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
        return wasapiOk;
    }
    // Calls every registered client from a thread of the provider's own.
    template <typename Call> void notify(Call call)
    {
        // The join makes the calls finish before notify returns, so a test can check their effect
        // straight away. The lock is held throughout, so a client must not register or unregister
        // from inside its callback, which would deadlock. The callable is copied and called as
        // const; results have to leave it through references.
        std::thread([this, call] {
            std::lock_guard<std::mutex> lock(mutex_);
            for (WasapiNotificationClient* client : clients_)
                call(*client);
        }).join();
    }
    std::size_t registeredClients()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return clients_.size();
    }

    String defaultRender;
    String defaultCapture;

private:
    std::vector<std::shared_ptr<WasapiStandInEndpoint>> endpoints_;
    std::mutex mutex_;
    std::vector<WasapiNotificationClient*> clients_;
};

} // namespace base::testsupport
