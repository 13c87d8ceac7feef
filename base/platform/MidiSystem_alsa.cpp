// The ALSA sequencer back end of the MIDI port layer. Every port of another client that others
// may subscribe to for reading is an input, for writing an output, listed by its port name. An
// open input or output is a sequencer client and port of its own connected to that port; an input
// reads its events on a thread of its own until it is closed.
#include "base/core/MidiSystem.h"

#include "base/core/Exception.h"

#ifdef TENVOL_HAVE_ALSA

#include <alsa/asoundlib.h>

#include <algorithm>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace base::core {

namespace {

[[noreturn]] void fail(int code)
{
    throw IOException(String::fromUtf8(snd_strerror(code)));
}

// Passes a non-negative result through, so that a call returning an id can be wrapped directly; a
// negative one is thrown.
int check(int code)
{
    if (code < 0)
        fail(code);
    return code;
}

struct Address
{
    int client;
    int port;
};

// One sequencer handle, closed with the object.
class Sequencer
{
public:
    explicit Sequencer(int mode)
    {
        check(snd_seq_open(&seq_, "default", mode, 0));
        snd_seq_set_client_name(seq_, "Tenvol Studio");
    }
    ~Sequencer() { snd_seq_close(seq_); }
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;
    snd_seq_t* get() const noexcept { return seq_; }

private:
    snd_seq_t* seq_ = nullptr;
};

// A MIDI byte parser of the sequencer library.
class Parser
{
public:
    Parser()
    {
        check(snd_midi_event_new(MidiSystem::sysexBufferBytes, &parser_));
        // Every decoded message then carries its own status byte, with no running status; deliver
        // relies on this when it drops anything whose first byte is below 0x80.
        snd_midi_event_no_status(parser_, 1);
    }
    ~Parser() { snd_midi_event_free(parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    snd_midi_event_t* get() const noexcept { return parser_; }

private:
    snd_midi_event_t* parser_ = nullptr;
};

// One thread runs for the object's life: it waits in poll for sequencer events or the stop pipe,
// and calls the sink from that thread. The sink is held by reference and must outlive the input.
class AlsaInput final : public MidiSystem::InputPort
{
public:
    AlsaInput(Address source, MidiSystem::InputSink& sink) : sink_(sink)
    {
        // The capabilities are seen from the other side: the source writes into this port, so it
        // needs the write pair although the program reads from it.
        const int port = check(snd_seq_create_simple_port(
            seq_.get(), "Tenvol Studio input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));
        check(snd_seq_connect_from(seq_.get(), port, source.client, source.port));
        if (::pipe(stop_) != 0)
            throw IOException("Could not create the MIDI input's stop pipe");
        thread_ = std::thread([this] { run(); });
    }

    ~AlsaInput() override
    {
        // The byte makes the pipe readable and so ends the wait in poll, which has no timeout; the
        // descriptors are closed after the join because run polls them until then.
        const char byte = 0;
        (void)!::write(stop_[1], &byte, 1);
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

private:
    void run()
    {
        const int count = snd_seq_poll_descriptors_count(seq_.get(), POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        fds[0] = {stop_[0], POLLIN, 0};
        snd_seq_poll_descriptors(seq_.get(), fds.data() + 1, static_cast<unsigned>(count), POLLIN);
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            snd_seq_event_t* event = nullptr;
            // Drains everything that has arrived: one read may bring several events into the
            // library's own buffer, where poll does not see them. Asking for pending events first
            // keeps the input call from blocking.
            while (snd_seq_event_input_pending(seq_.get(), 1) > 0 &&
                   snd_seq_event_input(seq_.get(), &event) >= 0)
                deliver(*event);
        }
    }

    void deliver(const snd_seq_event_t& event)
    {
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            const auto* data = static_cast<const std::uint8_t*>(event.data.ext.ptr);
            // A message may be spread over several events, so the bytes gather in sysex_ across
            // calls: F0 7E 7F in one event and 06 01 F7 in the next reach the sink as one call
            // with 6 bytes. A message longer than the buffer goes out in pieces, which also keeps
            // the index in range.
            for (unsigned i = 0; i < event.data.ext.len; ++i) {
                sysex_[sysexCount_++] = data[i];
                if (sysexCount_ == MidiSystem::sysexBufferBytes || data[i] == 0xF7) {
                    sink_.systemExclusive(sysex_, sysexCount_);
                    sysexCount_ = 0;
                }
            }
            return;
        }
        std::uint8_t bytes[16] = {};
        const long length = snd_midi_event_decode(parser_.get(), bytes, sizeof bytes, &event);
        // Packed with the status in the lowest byte: 90 3C 64 becomes 0x643C90. Bytes the message
        // does not use are zero because the array was cleared.
        if (length > 0 && length <= 3 && bytes[0] >= 0x80)
            sink_.shortMessage(bytes[0] | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16);
    }

    MidiSystem::InputSink& sink_;
    Sequencer seq_{SND_SEQ_OPEN_INPUT};
    Parser parser_;
    int stop_[2] = {-1, -1};
    std::uint8_t sysex_[MidiSystem::sysexBufferBytes] = {};
    std::int32_t sysexCount_ = 0;
    std::thread thread_;
};

class AlsaOutput final : public MidiSystem::OutputPort
{
public:
    explicit AlsaOutput(Address destination)
    {
        port_ = check(snd_seq_create_simple_port(
            seq_.get(), "Tenvol Studio output", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));
        check(snd_seq_connect_to(seq_.get(), port_, destination.client, destination.port));
        // Room for the longest system-exclusive message the service sends in one event.
        snd_seq_set_output_buffer_size(seq_.get(), 32768);
    }

    void sendShort(std::uint32_t packed) override
    {
        const std::uint8_t bytes[3] = {std::uint8_t(packed), std::uint8_t(packed >> 8),
                                       std::uint8_t(packed >> 16)};
        const std::uint8_t status = bytes[0];
        // The length follows from the status: 0xF8 gives 1, 0xC5 gives 2 since 0xC5 & 0xE0 is 0xC0
        // (true for 0xC0 to 0xDF), and 0x90 or 0xF2 gives 3.
        const long length = status >= 0xF4                                                ? 1
                            : (status & 0xE0) == 0xC0 || status == 0xF1 || status == 0xF3 ? 2
                                                                                          : 3;
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        // Forgets what an earlier message left in the encoder, so a missing status byte is not
        // filled in from running status and ends in the exception below.
        snd_midi_event_reset_encode(parser_.get());
        if (snd_midi_event_encode(parser_.get(), bytes, length, &event) <= 0 ||
            event.type == SND_SEQ_EVENT_NONE)
            throw IOException("not a complete MIDI message");
        send(event);
    }

    void sendLong(const std::uint8_t* data, std::size_t length, std::function<void()> done) override
    {
        // The sequencer copies the bytes before the send returns.
        struct Done
        {
            std::function<void()>& done;
            // Runs on return and on an exception alike, so the caller hears of the end also when
            // the send fails. Destructors are noexcept by default, so done must not throw.
            ~Done()
            {
                if (done)
                    done();
            }
        } finish{done};
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        // The event only points at data, so the bytes must stay valid until send returns; the cast
        // is needed because the event holds a non-const pointer.
        snd_seq_ev_set_sysex(&event, static_cast<unsigned>(length), const_cast<std::uint8_t*>(data));
        send(event);
    }

private:
    void send(snd_seq_event_t& event)
    {
        snd_seq_ev_set_source(&event, port_);
        // Addressed to the port's subscribers, so the connection made in the constructor decides
        // where the event goes; direct delivery then bypasses the sequencer's queues.
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        check(snd_seq_event_output_direct(seq_.get(), &event));
    }

    Sequencer seq_{SND_SEQ_OPEN_OUTPUT};
    Parser parser_;
    int port_ = -1;
};

class AlsaSystem final : public MidiSystem
{
public:
    std::vector<String> inputNames() override
    {
        return names(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    }
    std::vector<String> outputNames() override
    {
        return names(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    }

    std::unique_ptr<InputPort> openInput(std::int32_t device, InputSink& sink) override
    {
        return std::make_unique<AlsaInput>(
            address(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, device), sink);
    }
    std::unique_ptr<OutputPort> openOutput(std::int32_t device) override
    {
        return std::make_unique<AlsaOutput>(
            address(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, device));
    }

private:
    struct Port
    {
        Address address;
        String name;
    };

    std::vector<Port> ports(unsigned capabilities)
    {
        // Enumerations share seq_, so they run one at a time; names and address call this without
        // holding the lock, which is not recursive.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Port> found;
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        const int self = snd_seq_client_id(seq_.get());
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_.get(), client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            if (id == self || id == SND_SEQ_CLIENT_SYSTEM)
                continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_.get(), port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                // Both requested bits must be set, so a port that can be read but not subscribed
                // to is not listed as an input.
                if ((caps & capabilities) != capabilities || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
                    continue;
                const char* name = snd_seq_port_info_get_name(port);
                found.push_back(
                    {{id, snd_seq_port_info_get_port(port)}, name ? String::fromUtf8(name) : "ERROR"});
            }
        }
        return found;
    }

    std::vector<String> names(unsigned capabilities)
    {
        std::vector<String> names;
        for (const Port& port : ports(capabilities))
            names.push_back(port.name);
        return names;
    }

    Address address(unsigned capabilities, std::int32_t device)
    {
        // Enumerates again, so device counts the ports present at this moment, in the order in
        // which names would list them for the same capabilities.
        const std::vector<Port> all = ports(capabilities);
        if (device < 0 || std::size_t(device) >= all.size())
            throw IOException("no such MIDI port");
        return all[std::size_t(device)].address;
    }

    std::mutex mutex_;
    // Used for finding ports and never for events; each opened input or output has a handle of its
    // own.
    Sequencer seq_{SND_SEQ_OPEN_DUPLEX};
};

} // namespace

std::shared_ptr<MidiSystem> MidiSystem::openAlsaSequencer()
{
    // Without the sequencer device the library would only print its own complaint on opening.
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
        return nullptr;
    try {
        return std::make_shared<AlsaSystem>();
    } catch (const IOException&) {
        // A failed open counts as having no sequencer, so the caller gets null and not an
        // exception.
        return nullptr;
    }
}

} // namespace base::core

#else

namespace base::core {

// Built without ALSA, the answer is the same null as on a machine whose sequencer cannot be
// opened.
std::shared_ptr<MidiSystem> MidiSystem::openAlsaSequencer()
{
    return nullptr;
}

} // namespace base::core

#endif
