/*
 * Runs the engine as a client of a JACK server: JACK's process callback drives each engine slice,
 * and the engine reads and writes the client's port buffers while it runs. Opening takes the
 * client, sizes the buffers to the server's period and registers ports for the buses; starting
 * activates the client and only then makes the connections. Input and output ports share one
 * table, outputs in its upper half, which the model thread fills and the audio thread reads. The
 * transport goes both ways: requests are passed to JACK, and playback changes when a later cycle
 * shows that JACK's state has changed. Changes to buses and connections act on the live client,
 * and without a client they do nothing.
 */
#include "engine/devices/jack/JackIoDevice.h"

#include "engine/devices/jack/JackLibrary.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/runtime/SliceScope.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/Thread.h"
#include "engine/core/runtime/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <string>

namespace engine::devices {

namespace {

// Taken from the steady clock, so a change of the system's time cannot make a running device look
// dead in isAlive.
std::int64_t steadyMillis() noexcept
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Only a bus of exactly two channels gets a suffix: a stereo bus "Main" yields "Main-L" at index 0
// and "Main-R" at index 1. The index is the place within the bus, not the device channel.
std::string portName(const AudioBusSettings& bus, std::size_t index)
{
    std::string name = bus.name.toUtf8();
    if (bus.channels.size() == 2)
        name += index == 0 ? "-L" : "-R";
    return name;
}

// JACK looks up and connects ports by their full name, "client:port".
std::string remoteName(const AudioConnectionSettings& connection)
{
    return connection.client.toUtf8() + ":" + connection.port.toUtf8();
}

// JACK ends a client's thread by cancelling it, asynchronously (at any instruction), once the server
// has let the client go; on a loaded machine that can be while a late cycle still runs the engine.
// A cancellation unwinding through the engine's noexcept slice ends the process ("terminate called
// without an active exception"), and one that did not would leave the slice half done. So the
// callbacks run `body` with cancellation held off: a cancellation that arrives meanwhile acts as
// they return into JACK's loop, and the deactivation that sent it waits for that.
template <class Body> auto withCancellationHeld(Body body)
{
    // The earlier state is put back, rather than cancellation simply enabled, so a thread that
    // already had it off keeps it off. The result is held in a variable across that step, so
    // `body` must return a value.
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    const auto result = body();
    pthread_setcancelstate(previous, nullptr);
    return result;
}

} // namespace

// Example: 3.75 quarters in 6/8 are 3.75 * 8 * 0.25 = 7.5 beats. Seven whole beats give bar 7 / 6
// + 1 = 2 and beat 7 % 6 + 1 = 2, the half beat gives tick 480, and the bar starts at tick 1 * 6 *
// 960 = 5760. The numerator divides, so it must not be 0; writePosition clamps it to at least 1.
JackBarBeatTick jackBarBeatTick(double quarters, std::int32_t numerator, std::int32_t denominator) noexcept
{
    const double beats = quarters * denominator * 0.25;
    const auto whole = std::int32_t(std::floor(beats));
    JackBarBeatTick result{};
    result.bar = whole / numerator + 1;
    result.beat = whole % numerator + 1;
    result.tick = std::int32_t((beats - whole) * 960);
    result.barStartTick = double(result.bar - 1) * numerator * 960;
    return result;
}

JackTransportFollower::Cycle JackTransportFollower::cycle(jack_transport_state_t state) noexcept
{
    Cycle result;
    // A start JACK ended without our answer (stopped while starting, or rolled at its sync
    // timeout) is over: the next start asks the application again.
    if (state != JackTransportStarting)
        startRequested_ = false;
    // Only a change of state acts, so a transport that keeps rolling for many cycles starts
    // playback once.
    if (state != last_) {
        if (state == JackTransportRolling) {
            // When JACK went through Starting, the sync callback has already announced the start;
            // announcing it here as well would post it twice.
            result.starting = last_ != JackTransportStarting;
            result.start = true;
        } else if (state == JackTransportStopped) {
            result.stop = true;
        }
    }
    last_ = state;
    return result;
}

// JACK repeats this question while it is Starting and holds its transport until the answer is
// true. The first call of a start normally answers false, and a later one answers true once
// setReady has run.
bool JackTransportFollower::sync(jack_transport_state_t state, bool& starting) noexcept
{
    starting = false;
    // Outside Starting there is nothing to wait for, so the answer is yes at once.
    if (state != JackTransportStarting)
        return true;
    if (!startRequested_) {
        // Cleared before the caller announces the start, so a `ready` left from an earlier start
        // cannot answer for this one, and an answer given after the announcement is not lost.
        ready_.store(false, std::memory_order_release);
        starting = true;
        startRequested_ = true;
    }
    const bool ready = ready_.load(std::memory_order_acquire);
    // The request is answered, so the next Starting call counts as a new start and is announced
    // again.
    if (ready)
        startRequested_ = false;
    return ready;
}

JackIoDevice::JackIoDevice(JackClientSource& source, engine::Engine& engine, DeviceSettings settings,
                           std::unique_ptr<DeviceHost> host, bool transportMaster)
    : AudioHostApiIoDevice(engine, std::move(settings), std::move(host)), source_(source),
      transportMaster_(transportMaster)
{
}

// Stopping comes before closing, so the client is deactivated before its ports are unregistered.
// The source is told in each case, even when close already did so or when a shutdown left no
// client to close; it must therefore accept a repeated deviceClosed.
JackIoDevice::~JackIoDevice()
{
    if (activated_)
        stop();
    if (client_)
        close();
    source_.deviceClosed(*this);
}

// Keeps a copy, because the timebase callback reads it outside this call. A null context leaves
// the last one in force.
void JackIoDevice::setBlockContext(const engine::BlockContext* context)
{
    if (context) {
        blockContext_ = *context;
        hasBlockContext_ = true;
    }
}

// If no client can be had, it throws before any member has changed. Otherwise `client_` must be
// set before the buses are added, since registering a port without it does nothing. The process
// callback is set last, while the client is still inactive.
void JackIoDevice::open()
{
    jack_client_t* client = source_.openClient();
    if (!client)
        throw base::core::IOException(base::core::String("Could not connect to Jack"));
    client_ = client;
    source_.deviceOpened(*this);
    sampleRate_ = jack().getSampleRate(client_);
    bufferSize_ = std::int32_t(jack().getBufferSize(client_));
    silentInput_.assign(std::size_t(bufferSize_), 0.0f);
    scratchOutput_.assign(std::size_t(bufferSize_), 0.0f);
    ActiveDeviceSettings active;
    active.sampleRate = std::int32_t(sampleRate_);
    active.internalBufferSize = bufferSize_;
    active.externalBufferSize = bufferSize_;
    host().deviceOpened(active);
    for (const AudioBusSettings& bus : settings().inputBuses)
        busAdded(Direction::input, bus);
    for (const AudioBusSettings& bus : settings().outputBuses)
        busAdded(Direction::output, bus);
    jack().setProcessCallback(client_, &JackIoDevice::processCallback, this);
}

void JackIoDevice::start(std::int64_t)
{
    // Counts as a cycle, so the device passes for alive until aliveMillis have gone by without a
    // real one.
    lastCycleMillis_.store(steadyMillis(), std::memory_order_relaxed);
    // Each activation may bring a new process thread, which has to take the workers' level itself.
    threadRaised_.store(false, std::memory_order_relaxed);
    const int result = jack().activate(client_);
    if (result != 0)
        throw base::core::IOException(
            base::core::String::fromUtf8(("jack_activate returned: " + std::to_string(result)).c_str()));
    activated_ = true;
    // The 0 makes the registration unconditional: it takes the timebase over from another client
    // that holds it. A failure here or with the sync callback is only reported, and the device
    // runs on.
    if (transportMaster_ &&
        jack().setTimebaseCallback(client_, 0, &JackIoDevice::timebaseCallback, this) != 0)
        base::core::standardError->writeLine("Could not register as JACK transport master");
    if (jack().setSyncCallback(client_, &JackIoDevice::syncCallback, this) != 0)
        base::core::standardError->writeLine("Could not set JACK sync callback");
    // JACK connects ports of active clients only, so this has to follow the activation.
    reconnectAll();
}

// Deactivating drops the client's connections but keeps its ports registered, so a later start
// only has to reconnect. Without a client, just the flag is cleared.
void JackIoDevice::stop()
{
    if (client_) {
        jack().setSyncCallback(client_, nullptr, nullptr);
        if (transportMaster_)
            jack().releaseTimebase(client_);
        jack().deactivate(client_);
    }
    activated_ = false;
}

// The ports are unregistered while `client_` is still set, as busRemoved does nothing without it.
// The client is handed back to its source rather than closed here, and a second call returns at
// once. It does not deactivate, so a running device is stopped first.
void JackIoDevice::close()
{
    if (!client_)
        return;
    for (const AudioBusSettings& bus : settings().inputBuses)
        busRemoved(Direction::input, bus);
    for (const AudioBusSettings& bus : settings().outputBuses)
        busRemoved(Direction::output, bus);
    source_.deviceClosed(*this);
    client_ = nullptr;
    host().deviceClosed();
}

void JackIoDevice::restartOnNewBufferSize()
{
    // Only the engine's current device may restart, since the calls below act on whichever device
    // the engine holds. A repeated notice ends at the next check, once the size has been taken
    // over.
    if (!client_ || engine().device() != this)
        return;
    if (std::int32_t(jack().getBufferSize(client_)) == bufferSize_)
        return;
    // Read beforehand, because stopping the device clears the flag.
    const bool wasRunning = activated_;
    try {
        engine().stopDevice();
        close();
        engine().attachAudioDevice();
        if (wasRunning)
            engine().startDevice();
    } catch (const base::core::Exception& e) {
        printExceptionThrown(e.getMessage());
    }
}

// The engine is told last, when the device already reads as closed and inactive. With `client_`
// null, a later stop or close makes no call on the dead client.
void JackIoDevice::clientShutDown()
{
    // The server has gone: the client's ports went with it, so nothing is unregistered.
    client_ = nullptr;
    activated_ = false;
    ports_.fill(nullptr);
    engine().deviceLost();
}

bool JackIoDevice::isInputPhysical(std::int32_t channel) const
{
    return channel >= 0 && channel < channels && inputPhysical_[std::size_t(channel)];
}

std::int32_t JackIoDevice::inputLatency(std::int32_t channel) const
{
    // Asked of the server each time: it recomputes latencies on its own thread after a graph change,
    // so a figure kept from the moment of connecting can be stale (often 0).
    if (!client_ || channel < 0 || channel >= channels || !inputPhysical_[std::size_t(channel)])
        return 0;
    jack_port_t* port = ports_[std::size_t(channel)];
    return port ? std::int32_t(jack().portGetTotalLatency(client_, port)) : 0;
}

// Zero stands for no client, no output channel or no port registered for it.
std::int32_t JackIoDevice::outputLatency() const
{
    // Read on the audio thread too (a recording's compensation): the channel was taken from the
    // settings on the model thread.
    const std::int32_t channel = outputLatencyChannel_.load(std::memory_order_relaxed);
    if (!client_ || channel < 0 || channel >= channels)
        return 0;
    jack_port_t* port = ports_[std::size_t(channels + channel)];
    return port ? std::int32_t(jack().portGetTotalLatency(client_, port)) : 0;
}

void JackIoDevice::rememberOutputLatencyChannel()
{
    const auto& buses = settings().outputBuses;
    // -1 marks that there is no output channel to ask about; outputLatency then reports 0.
    outputLatencyChannel_.store(buses.empty() || buses[0].channels.empty() ? -1 : buses[0].channels[0],
                                std::memory_order_relaxed);
}

bool JackIoDevice::isAlive()
{
    return client_ && steadyMillis() - lastCycleMillis_.load(std::memory_order_relaxed) <= aliveMillis;
}

// `base` selects the half of the port table: 0 for inputs, `channels` (256) for outputs, so output
// channel 3 lies in slot 259. A negative channel gets no port. If JACK refuses a port, the slot
// stays null and is treated as having no port.
void JackIoDevice::registerBus(const AudioBusSettings& bus, std::int32_t base, unsigned long flags)
{
    if (!client_)
        return;
    for (std::size_t i = 0; i < bus.channels.size(); ++i) {
        const std::int32_t channel = bus.channels[i];
        if (channel < 0)
            continue;
        const std::string name = portName(bus, i);
        ports_[std::size_t(base + channel)] = jack().portRegister(client_, name.c_str(), portType, flags, 0);
    }
}

void JackIoDevice::unregisterBus(const AudioBusSettings& bus, std::int32_t base)
{
    if (!client_)
        return;
    for (const std::int32_t channel : bus.channels) {
        if (channel < 0)
            continue;
        jack_port_t*& entry = ports_[std::size_t(base + channel)];
        if (jack_port_t* port = entry) {
            // The slot is emptied before the port goes, so a cycle that looks it up from here on
            // finds none.
            entry = nullptr;
            jack().portUnregister(client_, port);
        }
    }
}

// Renames the ports in place, so their connections survive. The bus must already carry its new
// name and still have the channels it was registered with.
void JackIoDevice::renameBus(const AudioBusSettings& bus, std::int32_t base)
{
    if (!client_)
        return;
    for (std::size_t i = 0; i < bus.channels.size(); ++i) {
        const std::int32_t channel = bus.channels[i];
        if (channel < 0)
            continue;
        if (jack_port_t* port = ports_[std::size_t(base + channel)])
            jack().portSetName(port, portName(bus, i).c_str());
    }
}

void JackIoDevice::busAdded(Direction direction, const AudioBusSettings& bus)
{
    if (direction == Direction::input) {
        registerBus(bus, 0, JackPortIsInput);
        return;
    }
    if (!client_)
        return;
    registerBus(bus, channels, JackPortIsOutput);
    rememberOutputLatencyChannel();
}

// The output latency channel is read again from the settings, as the removed bus may have been the
// first one.
void JackIoDevice::busRemoved(Direction direction, const AudioBusSettings& bus)
{
    if (direction == Direction::input) {
        unregisterBus(bus, 0);
        return;
    }
    if (!client_)
        return;
    unregisterBus(bus, channels);
    rememberOutputLatencyChannel();
}

void JackIoDevice::busRenamed(Direction direction, const AudioBusSettings& bus)
{
    renameBus(bus, direction == Direction::input ? 0 : channels);
}

// `index` refers to the settings, which must already hold the new connection. Before activation
// nothing is done, because start connects them all.
void JackIoDevice::connectionAdded(Direction direction, std::size_t index)
{
    if (!activated_ || index >= settings().connections(direction).size())
        return;
    if (direction == Direction::input)
        connectInput(index);
    else
        connectOutput(index);
}

// Each step depends on the one before: no own port, no remote port of that name or a refused
// connection all end as failed. JACK connects from source to destination, so the remote port comes
// first here and second in connectOutput.
void JackIoDevice::connectInput(std::size_t index)
{
    const AudioConnectionSettings& connection = settings().inputConnections[index];
    const std::int32_t c = connection.channel;
    jack_port_t* own = c >= 0 && c < channels ? ports_[std::size_t(c)] : nullptr;
    const std::string remote = remoteName(connection);
    jack_port_t* other = own ? jack().portByName(client_, remote.c_str()) : nullptr;
    const int result = other ? jack().connect(client_, remote.c_str(), jack().portName(own)) : -1;
    // EEXIST means the ports were connected already, which counts as success. Either value implies
    // that `other` was found, so its flags can be read.
    if (result == 0 || result == EEXIST) {
        const bool physical = (jack().portFlags(other) & JackPortIsPhysical) != 0;
        host().connectionStateChanged(Direction::input, index,
                                      physical ? ConnectionState::physical : ConnectionState::software);
        // Decides whether inputLatency reports a figure: an input fed by another program's port
        // counts as having none.
        inputPhysical_[std::size_t(c)] = physical;
        return;
    }
    host().connectionStateChanged(Direction::input, index, ConnectionState::failed);
    if (c >= 0 && c < channels)
        inputPhysical_[std::size_t(c)] = false;
}

void JackIoDevice::connectOutput(std::size_t index)
{
    const AudioConnectionSettings& connection = settings().outputConnections[index];
    const std::int32_t c = connection.channel;
    jack_port_t* own = c >= 0 && c < channels ? ports_[std::size_t(channels + c)] : nullptr;
    const std::string remote = remoteName(connection);
    jack_port_t* other = own ? jack().portByName(client_, remote.c_str()) : nullptr;
    const int result = other ? jack().connect(client_, jack().portName(own), remote.c_str()) : -1;
    if (result == 0 || result == EEXIST) {
        const bool physical = (jack().portFlags(other) & JackPortIsPhysical) != 0;
        host().connectionStateChanged(Direction::output, index,
                                      physical ? ConnectionState::physical : ConnectionState::software);
        return;
    }
    host().connectionStateChanged(Direction::output, index, ConnectionState::failed);
}

// Takes the connection itself rather than an index, so it need not still be in the settings.
// JACK's result is ignored, as the ports may be apart already.
void JackIoDevice::connectionRemoved(Direction direction, const AudioConnectionSettings& connection)
{
    if (!activated_)
        return;
    const std::int32_t c = connection.channel;
    if (c < 0 || c >= channels)
        return;
    if (direction == Direction::input) {
        if (jack_port_t* own = ports_[std::size_t(c)])
            jack().disconnect(client_, remoteName(connection).c_str(), jack().portName(own));
        inputPhysical_[std::size_t(c)] = false;
        return;
    }
    if (jack_port_t* own = ports_[std::size_t(channels + c)]) {
        jack().disconnect(client_, jack().portName(own), remoteName(connection).c_str());
    }
}

void JackIoDevice::reconnectAll()
{
    if (!activated_)
        return;
    for (std::size_t i = 0; i < settings().inputConnections.size(); ++i)
        connectInput(i);
    for (std::size_t i = 0; i < settings().outputConnections.size(); ++i)
        connectOutput(i);
}

// While the device is not activated only the flag changes, and the next start acts on it.
void JackIoDevice::setTransportMaster(bool master)
{
    if (client_ && activated_ && master != transportMaster_) {
        if (master)
            jack().setTimebaseCallback(client_, 0, &JackIoDevice::timebaseCallback, this);
        else
            jack().releaseTimebase(client_);
    }
    transportMaster_ = master;
}

// Only asks JACK. Playback starts later, in the process callback that first sees the transport
// rolling.
void JackIoDevice::requestTransportStart(engine::TransportRequestTarget&)
{
    if (!client_)
        return;
    jack().transportStart(client_);
}

void JackIoDevice::stopTransport(engine::TransportPlayback&) noexcept
{
    if (client_)
        jack().transportStop(client_);
}

// Called when the engine is ready to play; it lets the next sync call answer yes.
void JackIoDevice::startTransport(engine::TransportPlayback&) noexcept
{
    follower_.setReady();
}

void JackIoDevice::silenceOutputs(jack_nframes_t frames) noexcept
{
    for (std::int32_t c = 0; c < channels; ++c) {
        if (jack_port_t* port = ports_[std::size_t(channels + c)])
            std::memset(jack().portGetBuffer(port, frames), 0, sizeof(float) * frames);
    }
}

int JackIoDevice::processCallback(jack_nframes_t frames, void* self)
{
    return withCancellationHeld([&] { return static_cast<JackIoDevice*>(self)->timedProcess(frames); });
}

int JackIoDevice::timedProcess(jack_nframes_t frames) noexcept
{
    const auto begin = std::chrono::steady_clock::now();
    const int result = process(frames);
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin);
    cycles_.fetch_add(1, std::memory_order_relaxed);
    cycleNanos_.fetch_add(nanos.count(), std::memory_order_relaxed);
    // Compares time with frames / rate, multiplied out. Example: 256 frames at 48000 Hz last about
    // 5.33 ms, so a cycle of 6 ms gives 2.88e11 against 2.56e11 and counts as late.
    if (double(nanos.count()) * sampleRate_ > 1e9 * double(frames))
        lateCycles_.fetch_add(1, std::memory_order_relaxed);
    std::int64_t longest = longestCycleNanos_.load(std::memory_order_relaxed);
    // takeLongestCycleNanos may reset the value from another thread in between. A failed exchange
    // reloads `longest`, and the loop ends once the stored value is at least as long or this one
    // is in.
    while (nanos.count() > longest &&
           !longestCycleNanos_.compare_exchange_weak(longest, nanos.count(), std::memory_order_relaxed)) {
    }
    return result;
}

int JackIoDevice::process(jack_nframes_t frames) noexcept
{
    // The engine's workers run at its pool's real-time level, above the one JACK gives its client
    // threads: a worker woken onto this thread's processor would preempt the thread whose slice it
    // works for, which then holds up the cycle. Once per start, the thread takes the workers'
    // real-time level; where the system refuses it, or the workers run at no real-time level, it
    // keeps JACK's.
    if (!threadRaised_.exchange(true, std::memory_order_relaxed))
        base::core::tryApplyRealTimePriority(engine().services().workerPool().threads().priorityLevel());
    engine::SliceScope scope;
    // Stamped before any early return, so cycles that only write silence still keep the device
    // alive.
    lastCycleMillis_.store(steadyMillis(), std::memory_order_relaxed);
    jack_position_t position;
    const jack_transport_state_t state = jack().transportQuery(client_, &position);
    const JackTransportFollower::Cycle cycle = follower_.cycle(state);
    // The transport is looked up only in a cycle that starts or stops it, and may be absent.
    // Acting before the slice lets this same cycle already play or stop.
    if (engine::TransportSync* transport = cycle.start || cycle.stop ? engine().transportSync() : nullptr) {
        if (cycle.starting)
            transport->announceStarting();
        if (cycle.start)
            transport->startPlaybackAndReport();
        if (cycle.stop)
            transport->stopPlaybackAndReport();
    }
    if (std::int32_t(frames) != bufferSize_) {
        // The server changed its period: the ports hold `frames` floats, the engine's buffers
        // another count. Silence rather than a read or write past a port's buffer.
        silenceOutputs(frames);
        resizedCycles_.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    try {
        engine().process(bufferSize_);
    } catch (...) {
        // The engine takes no slice of this block size: nothing reaches the ports.
        silenceOutputs(frames);
    }
    return 0;
}

// The announcement follows the follower's call, which has by then cleared the old `ready`; the
// engine's answer comes through startTransport and is seen by a later call.
int JackIoDevice::syncCallback(jack_transport_state_t state, jack_position_t*, void* self)
{
    return withCancellationHeld([&] {
        auto& device = *static_cast<JackIoDevice*>(self);
        bool starting = false;
        const bool ready = device.follower_.sync(state, starting);
        if (starting) {
            if (engine::TransportSync* transport = device.engine().transportSync())
                transport->announceStarting();
        }
        return ready ? 1 : 0;
    });
}

void JackIoDevice::timebaseCallback(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int,
                                    void* self)
{
    withCancellationHeld([&] {
        static_cast<JackIoDevice*>(self)->writePosition(*position);
        // The value is unused; withCancellationHeld needs one to return.
        return 0;
    });
}

void JackIoDevice::writePosition(jack_position_t& position) const noexcept
{
    // Before the first slice context the position is left untouched, so its BBT fields are not
    // marked valid.
    if (!hasBlockContext_)
        return;
    // A signature of 0 would otherwise divide by zero in jackBarBeatTick.
    const std::int32_t numerator = std::max(1, blockContext_.numerator);
    const std::int32_t denominator = std::max(1, blockContext_.denominator);
    const JackBarBeatTick bbt = jackBarBeatTick(blockContext_.beatPosition, numerator, denominator);
    position.valid = JackPositionBBT;
    position.bar = bbt.bar;
    position.beat = bbt.beat;
    position.tick = bbt.tick;
    position.bar_start_tick = bbt.barStartTick;
    position.beats_per_bar = float(numerator);
    position.beat_type = float(denominator);
    position.ticks_per_beat = 960.0;
    position.beats_per_minute = blockContext_.tempo;
}

void JackIoDevice::readInputs(engine::AudioBuffer* buffer, const std::int32_t* channelList,
                              std::int32_t count, std::int32_t frames, std::int32_t offset)
{
    // A slice may cover part of the period: with 256 frames, offset 128 and 128 frames pass, while
    // 129 would run past the port's buffer. A refused call leaves the buffer as it was.
    if (!buffer || frames <= 0 || offset < 0 || offset + frames > bufferSize_ || frames > buffer->frames)
        return;
    // Both sides start as silence, so a single channel read into a stereo buffer leaves the right
    // side silent.
    const float* sources[2] = {silentInput_.data(), silentInput_.data()};
    for (std::int32_t i = 0; i < std::min(count, 2); ++i) {
        const std::int32_t c = channelList[i];
        jack_port_t* port = c >= 0 && c < channels ? ports_[std::size_t(c)] : nullptr;
        // The port's buffer is asked for in each call, since JACK may move it between cycles. The
        // silent buffer needs no offset, being zero throughout.
        sources[i] =
            port ? static_cast<const float*>(jack().portGetBuffer(port, jack_nframes_t(bufferSize_))) + offset
                 : silentInput_.data();
    }
    // Set before writing, because a buffer may arrive with stride 0, one value for all frames.
    // Samples are interleaved: frame 3 of a stereo buffer goes to positions 6 and 7.
    buffer->stride = buffer->channels;
    float* out = buffer->data();
    if (buffer->channels == 1) {
        std::memcpy(out, sources[0], sizeof(float) * std::size_t(frames));
        return;
    }
    for (std::int32_t f = 0; f < frames; ++f) {
        out[f * buffer->stride] = sources[0][f];
        out[f * buffer->stride + 1] = sources[1][f];
    }
}

// Overwrites the port's frames rather than adding to them, so the last writer to a channel in a
// slice wins. At most two channels are written.
void JackIoDevice::writeOutputs(const engine::AudioBuffer* buffer, const std::int32_t* channelList,
                                std::int32_t count, std::int32_t frames, std::int32_t offset)
{
    if (!buffer || frames <= 0 || offset < 0 || offset + frames > bufferSize_)
        return;
    const std::int32_t n = std::min({count, buffer->channels, 2});
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t c = channelList[i];
        jack_port_t* port = c >= 0 && c < channels ? ports_[std::size_t(channels + c)] : nullptr;
        // A channel without a port is written to the scratch buffer, so the copy below needs no
        // case of its own.
        float* destination =
            port ? static_cast<float*>(jack().portGetBuffer(port, jack_nframes_t(bufferSize_))) + offset
                 : scratchOutput_.data();
        const float* source = buffer->data();
        // Stride 0 means the buffer holds one frame that stands for the whole slice, so each
        // channel's single value is spread over all frames.
        if (buffer->stride == 0) {
            std::fill(destination, destination + frames, source[i]);
        } else {
            for (std::int32_t f = 0; f < frames; ++f)
                destination[f] = source[f * buffer->stride + i];
        }
    }
}

} // namespace engine::devices
