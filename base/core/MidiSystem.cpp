/*
 * Finds MIDI ports by name, opens them by index and carries messages between them and their users.
 * MidiInput and MidiOutput share openPort, which turns a name into an index of the system's
 * current list and stores the opened port; a null port_ means closed. The default system chains
 * the lists of its parts, and an index is resolved by walking the same chain. In the loopback one
 * mutex guards the list of sinks and is held through each delivery, which is what lets closing an
 * input wait for callbacks.
 */
#include "base/core/MidiSystem.h"

#include "base/core/Environment.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StandardStreams.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace base::core {

namespace {

void printFailure(const std::string& prefix, const Exception& failure)
{
    standardError->writeLine(String::fromUtf8((prefix + failure.getMessage().toUtf8()).c_str()));
}

// One input and one output of the same name: what the output sends arrives at every open input
// on the sending thread, system-exclusive data in buffers of at most sysexBufferBytes bytes.
class LoopbackSystem final : public MidiSystem, public std::enable_shared_from_this<LoopbackSystem>
{
public:
    std::vector<String> inputNames() override { return {String(loopbackName)}; }
    std::vector<String> outputNames() override { return {String(loopbackName)}; }

    std::unique_ptr<InputPort> openInput(std::int32_t device, InputSink& sink) override
    {
        if (device != 0)
            throw IOException("no such MIDI input");
        std::lock_guard<std::mutex> lock(mutex_);
        // A sink opened twice is listed twice and gets each message twice; each Input takes one
        // entry out again.
        sinks_.push_back(&sink);
        // The port shares ownership of the system, so its mutex and sink list outlive the port.
        // shared_from_this needs the system to be held by a shared_ptr already, as createLoopback
        // does.
        return std::make_unique<Input>(shared_from_this(), sink);
    }

    std::unique_ptr<OutputPort> openOutput(std::int32_t device) override
    {
        if (device != 0)
            throw IOException("no such MIDI output");
        return std::make_unique<Output>(shared_from_this());
    }

private:
    class Input final : public InputPort
    {
    public:
        Input(std::shared_ptr<LoopbackSystem> system, InputSink& sink)
            : system_(std::move(system)), sink_(sink)
        {
        }
        ~Input() override
        {
            // Under the lock that every delivery holds: no callback runs once this returns.
            std::lock_guard<std::mutex> lock(system_->mutex_);
            auto& sinks = system_->sinks_;
            // The entry is there because openInput adds it before making the Input. With
            // duplicates it doesn't matter which one goes, as the pointers are equal.
            sinks.erase(std::find(sinks.begin(), sinks.end(), &sink_));
        }

    private:
        std::shared_ptr<LoopbackSystem> system_;
        InputSink& sink_;
    };

    class Output final : public OutputPort
    {
    public:
        explicit Output(std::shared_ptr<LoopbackSystem> system) : system_(std::move(system)) {}
        void sendShort(std::uint32_t packed) override
        {
            // Held while the sinks run, and not recursive: a sink must not send, open or close on
            // this same loopback from its callback, or the thread would block on itself.
            std::lock_guard<std::mutex> lock(system_->mutex_);
            for (InputSink* sink : system_->sinks_)
                sink->shortMessage(packed);
        }
        void sendLong(const std::uint8_t* data, std::size_t length, std::function<void()> done) override
        {
            {
                std::lock_guard<std::mutex> lock(system_->mutex_);
                // Cuts the message into buffers: 2500 bytes reach each sink as 1024, 1024 and 452.
                // Each buffer goes to all sinks before the next one is cut, and a length of 0
                // calls no sink.
                for (std::size_t at = 0; at < length; at += sysexBufferBytes) {
                    const auto count =
                        static_cast<std::int32_t>(std::min<std::size_t>(sysexBufferBytes, length - at));
                    for (InputSink* sink : system_->sinks_)
                        sink->systemExclusive(data + at, count);
                }
            }
            // Outside the lock, so done may itself send or close on this system. The sinks have
            // returned by now, so the bytes are no longer read here.
            if (done)
                done();
        }

    private:
        std::shared_ptr<LoopbackSystem> system_;
    };

    std::mutex mutex_;
    std::vector<InputSink*> sinks_;
};

// The ports of several systems, one after the other in each list.
class CombinedSystem final : public MidiSystem
{
public:
    explicit CombinedSystem(std::vector<std::shared_ptr<MidiSystem>> parts) : parts_(std::move(parts)) {}

    std::vector<String> inputNames() override { return names(&MidiSystem::inputNames); }
    std::vector<String> outputNames() override { return names(&MidiSystem::outputNames); }

    std::unique_ptr<InputPort> openInput(std::int32_t device, InputSink& sink) override
    {
        // Turns the index in the joined list into one within a part. With parts of 3 and 1 inputs,
        // index 3 is not below 3, becomes 0 and opens the first input of the second part. The
        // counts are asked anew, so the index must come from a current list.
        for (const auto& part : parts_) {
            const auto count = static_cast<std::int32_t>(part->inputNames().size());
            if (device < count)
                return part->openInput(device, sink);
            device -= count;
        }
        throw IOException("no such MIDI input");
    }

    std::unique_ptr<OutputPort> openOutput(std::int32_t device) override
    {
        for (const auto& part : parts_) {
            const auto count = static_cast<std::int32_t>(part->outputNames().size());
            if (device < count)
                return part->openOutput(device);
            device -= count;
        }
        throw IOException("no such MIDI output");
    }

private:
    // Joins one list of all parts, inputs or outputs as the member pointer says; the call through
    // it still reaches each part's override. The order of parts must stay the one openInput and
    // openOutput walk, or names and indexes would no longer match.
    std::vector<String> names(std::vector<String> (MidiSystem::*list)())
    {
        std::vector<String> all;
        for (const auto& part : parts_) {
            std::vector<String> some = ((*part).*list)();
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }

    std::vector<std::shared_ptr<MidiSystem>> parts_;
};

// Opens port by name unless it is open: false without a word when no port has the name, false
// after printing the failure when opening fails.
template <typename Port, typename Open>
bool openPort(std::unique_ptr<Port>& port, MidiSystem& system, std::vector<String> (MidiSystem::*names)(),
              const String& name, const char* failurePrefix, Open&& open)
{
    // A port already open is kept and counts as success, so a repeated open neither lists nor
    // opens again.
    if (port)
        return true;
    const std::int32_t device = findMidiDevice((system.*names)(), name);
    if (device < 0)
        return false;
    try {
        // When open throws, the assignment never happens and port stays null, so the wrapper
        // remains closed and can try again later.
        port = open(device);
    } catch (const Exception& failure) {
        printFailure(failurePrefix, failure);
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<MidiSystem> MidiSystem::createLoopback()
{
    return std::make_shared<LoopbackSystem>();
}

std::shared_ptr<MidiSystem> MidiSystem::openDefault()
{
    std::vector<std::shared_ptr<MidiSystem>> parts;
    // Null when there is no sequencer. With no loopback either, the combined system has no parts:
    // its lists are empty and opening throws.
    if (std::shared_ptr<MidiSystem> alsa = openAlsaSequencer())
        parts.push_back(std::move(alsa));
    if (getEnvironmentVariable("TENVOL_MIDI_LOOPBACK") == String("1"))
        parts.push_back(createLoopback());
    return std::make_shared<CombinedSystem>(std::move(parts));
}

std::int32_t findMidiDevice(const std::vector<String>& names, const String& name)
{
    // The first match wins, so of two ports with the same name the second can't be reached by
    // name.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<std::int32_t>(i);
    return -1;
}

MidiInput::MidiInput(std::shared_ptr<MidiSystem> system, const String& name)
    : system_(std::move(system)), name_(name)
{
}

MidiInput::~MidiInput()
{
    close();
}

bool MidiInput::open()
{
    // The object hands itself over as the sink, so the port must be closed before the callbacks'
    // object goes away.
    return openPort(port_, *system_, &MidiSystem::inputNames, name_, "Error in MidiInput::open : ",
                    [&](std::int32_t device) { return system_->openInput(device, *this); });
}

void MidiInput::close()
{
    // Moved out first: the port's destructor waits for a running callback, which may ask isOpen.
    std::unique_ptr<MidiSystem::InputPort> port = std::move(port_);
    port.reset();
}

MidiOutput::MidiOutput(std::shared_ptr<MidiSystem> system, const String& name)
    : system_(std::move(system)), name_(name)
{
}

MidiOutput::~MidiOutput()
{
    close();
}

bool MidiOutput::open()
{
    return openPort(port_, *system_, &MidiSystem::outputNames, name_, "Error in MidiOutput::open : ",
                    [&](std::int32_t device) { return system_->openOutput(device); });
}

void MidiOutput::close()
{
    port_.reset();
}

void MidiOutput::sendShortMessage(std::uint32_t packed)
{
    if (!port_)
        return;
    try {
        port_->sendShort(packed);
    } catch (const Exception& failure) {
        printFailure("Error in MidiOutput::sendShortMessage : ", failure);
    }
}

void MidiOutput::sendLongMessage(const std::uint8_t* data, std::size_t length, std::function<void()> done)
{
    // A caller may hold its buffer until done runs, so a closed output must still call it.
    if (!port_) {
        if (done)
            done();
        return;
    }
    try {
        // done now belongs to the port, which runs it even when the send fails; calling it in the
        // handler too would run it twice.
        port_->sendLong(data, length, std::move(done));
    } catch (const Exception& failure) {
        printFailure("Error in MidiOutput::midiOutLongMsg : ", failure);
    }
}

} // namespace base::core
