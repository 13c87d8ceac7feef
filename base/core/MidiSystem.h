#pragma once

#include "base/core/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace base::core {

// The machine's MIDI ports, listed by name in the system's order and opened by their place in
// that order. Two back ends: the ALSA sequencer where the machine has one, and a loopback port
// whose output arrives at its own input (for tests and for users without MIDI hardware).
// Failures are IOException with the system's text; the wrappers MidiInput and MidiOutput print
// them. Any thread may list; a port is opened, used and closed by one thread at a time.
class MidiSystem
{
public:
    // Input buffers of system-exclusive data: a longer message arrives as several, in order.
    static constexpr std::int32_t sysexBufferBytes = 1024;
    // The name of the loopback port, input and output alike.
    static constexpr const char* loopbackName = "Tenvol Loopback";

    // Receives what an open input delivers, on a thread of the port layer.
    class InputSink
    {
    public:
        virtual ~InputSink() = default;
        // A packed short message: status in bits 0-7, data 1 in bits 8-15, data 2 in bits 16-23.
        virtual void shortMessage(std::uint32_t packed) = 0;
        // One buffer of at most sysexBufferBytes bytes of a system-exclusive message.
        virtual void systemExclusive(const std::uint8_t* data, std::int32_t count) = 0;
    };

    // An open input; destroying it stops it, and no call of its sink runs once that returns.
    class InputPort
    {
    public:
        virtual ~InputPort() = default;
    };

    // An open output; destroying it closes it.
    class OutputPort
    {
    public:
        virtual ~OutputPort() = default;
        // A packed short message; a real-time byte is a message whose other bytes are 0.
        virtual void sendShort(std::uint32_t packed) = 0;
        // The bytes as one system-exclusive message. done runs (on any thread, possibly before
        // this returns) once the port reads the bytes no more; until then they must stay valid.
        // It runs also when the send fails.
        virtual void sendLong(const std::uint8_t* data, std::size_t length, std::function<void()> done) = 0;
    };

    virtual ~MidiSystem() = default;

    // The product names of the inputs and outputs in the system's order ("ERROR" for a port whose
    // name cannot be read).
    virtual std::vector<String> inputNames() = 0;
    virtual std::vector<String> outputNames() = 0;
    // Open the port at index device of the lists above.
    virtual std::unique_ptr<InputPort> openInput(std::int32_t device, InputSink& sink) = 0;
    virtual std::unique_ptr<OutputPort> openOutput(std::int32_t device) = 0;

    // The machine's ports: the ALSA sequencer's when there is one, then, with the environment
    // variable TENVOL_MIDI_LOOPBACK set to "1", the loopback port.
    static std::shared_ptr<MidiSystem> openDefault();
    // A loopback system of its own: one input and one output named loopbackName.
    static std::shared_ptr<MidiSystem> createLoopback();
    // The ALSA sequencer; null when the machine has none (no /dev/snd/seq, or it cannot be opened).
    static std::shared_ptr<MidiSystem> openAlsaSequencer();
};

// An input port found by its name, with the two receiving callbacks (MidiSystem::InputSink). The
// name stays for the object's life: every open opens the first port of that name. Closed at
// start; failures are printed as one line "Error in MidiInput::<operation> : " and the system's
// text on standard error and leave it closed. open and close on one thread.
class MidiInput : public MidiSystem::InputSink
{
public:
    MidiInput(std::shared_ptr<MidiSystem> system, const String& name);
    // Closes; a derived class closes in its own destructor, since the callbacks are its own.
    ~MidiInput() override;
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // False, without a word, when no port has the name; false after printing when it fails.
    bool open();
    // Stops the port; no callback runs once it returns. Nothing when closed.
    void close();
    bool isOpen() const noexcept { return port_ != nullptr; }
    const String& name() const noexcept { return name_; }

private:
    std::shared_ptr<MidiSystem> system_;
    String name_;
    std::unique_ptr<MidiSystem::InputPort> port_;
};

// An output port found by its name, as MidiInput. Sends to a closed output do nothing.
class MidiOutput
{
public:
    MidiOutput(std::shared_ptr<MidiSystem> system, const String& name);
    ~MidiOutput();
    MidiOutput(const MidiOutput&) = delete;
    MidiOutput& operator=(const MidiOutput&) = delete;

    bool open();
    void close();
    bool isOpen() const noexcept { return port_ != nullptr; }
    const String& name() const noexcept { return name_; }
    void sendShortMessage(std::uint32_t packed);
    // done runs once the bytes are no longer needed: after the send, or at once when closed.
    void sendLongMessage(const std::uint8_t* data, std::size_t length, std::function<void()> done);

private:
    std::shared_ptr<MidiSystem> system_;
    String name_;
    std::unique_ptr<MidiSystem::OutputPort> port_;
};

// The place of the first name equal to name, or -1.
std::int32_t findMidiDevice(const std::vector<String>& names, const String& name);

} // namespace base::core
